#pragma once
// Objects in a 2D parent-and-child hierarchy, and the components that live on them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/math.h"
#include "platform/routine.h"

namespace px {

class Component;
class Engine;

// Generation-checked identity of an object within its engine: index in the low 32 bits,
// generation in the high.
using ObjectKey = std::uint64_t;

// Whether the object of that key still lives in that engine; a reference kept past its engine
// (a static of a controller, a test's next engine) reads as gone.
class EngineLink {
 public:
  EngineLink() = default;
  explicit EngineLink(const Engine& e);
  bool alive(ObjectKey key) const;
  Engine* engine() const { return life_.expired() ? nullptr : engine_; }

 private:
  Engine* engine_ = nullptr;
  std::weak_ptr<const void> life_;
};

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  ObjectKey key() const { return key_; }
  // The engine the object lives in.
  Engine& engine() const { return *engine_; }
  std::string name;
  std::string tag;

  // Own active flag, and whether it and all its parents are active.
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool on) { active_ = on; }
  bool destroyed() const { return destroyed_; }

  // Hierarchy.
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  std::size_t childCount() const { return children_.size(); }
  GameObject* child(std::size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  // Direct child by name (any active state), or nullptr.
  GameObject* findChild(std::string_view childName) const;
  // Keeps the world position when worldPositionStays, like a re-parent in the editor.
  void setParent(GameObject* newParent, bool worldPositionStays = true);
  // This object (when active in the hierarchy) and its active descendants, depth-first.
  std::vector<GameObject*> activeDescendants();
  void forEachActive(const std::function<void(GameObject&)>& fn);

  // Transform. Positions are (x, y, depth); rotation is about the axis facing the viewer, in degrees.
  Vec3 localPosition() const { return localPos_; }
  void setLocalPosition(Vec3 p) { localPos_ = p; }
  float localRotation() const { return localRot_; }
  void setLocalRotation(float degrees) { localRot_ = degrees; }
  Vec3 localScale() const { return localScale_; }
  void setLocalScale(Vec3 s) { localScale_ = s; }
  Vec3 position() const;              // world
  void setPosition(Vec3 world);
  float rotation() const;             // world
  void setRotation(float worldDegrees);
  Vec3 lossyScale() const;            // world scale, ignoring rotation
  // Size of the object's rectangle in local units before scale (images, buttons, texts, areas).
  Vec2 size{0, 0};

  // Components.
  template <class T, class... Args>
  T& addComponent(Args&&... args);
  template <class T>
  T* getComponent() const;
  template <class T>
  T* getComponentInChildren();
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Which screen the object belongs to; 0 for objects kept across screen changes.
  std::uint32_t sceneId() const { return sceneId_; }

 private:
  friend class Engine;
  GameObject() = default;
  void attachComponent(std::unique_ptr<Component> c);
  void detachFromParent();

  Engine* engine_ = nullptr;
  ObjectKey key_ = 0;
  bool active_ = true;
  bool destroyed_ = false;
  std::uint32_t sceneId_ = 0;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  Vec3 localPos_{0, 0, 0};
  float localRot_ = 0;
  Vec3 localScale_{1, 1, 1};
  std::vector<std::unique_ptr<Component>> components_;
};

struct TimerId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
};

// Base of controllers and widgets. The engine calls awake() when the component's object is
// created (after its whole screen or template copy is built), start() before its first frame,
// update() every frame while active, onTriggerEnter() on begin-contact and onDestroy() when
// the object goes.
class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *owner_; }
  ObjectKey objectKey() const { return owner_->key(); }
  // The engine of the component's object, from the moment the component is added.
  Engine& engine() const { return owner_->engine(); }
  bool enabled = true;
  bool isActiveAndEnabled() const { return enabled && owner_->activeInHierarchy(); }

  virtual void awake() {}
  virtual void start() {}
  virtual void update(float /*dt*/) {}
  virtual void onTriggerEnter(GameObject& /*other*/) {}
  virtual void onDestroy() {}

  // Timed routines owned by this component's object.
  RoutineId startRoutine(Routine r);
  void stopRoutine(RoutineId id);
  void stopAllRoutines();

  // Delayed and repeating calls by name; cancelling by name stops every call of that name.
  void invoke(std::string name, double delay, std::function<void()> fn);
  void invokeRepeating(std::string name, double delay, double interval, std::function<void()> fn);
  void cancelInvoke(std::string_view name);
  bool isInvoking(std::string_view name) const;

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* owner_ = nullptr;
  bool awoken_ = false;
  bool started_ = false;
};

// A component reference that knows when its object is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* c) : key_(c ? c->objectKey() : 0), ptr_(c), link_(c ? EngineLink(c->engine()) : EngineLink()) {}  // NOLINT: implicit by design
  T* get() const { return (ptr_ && link_.alive(key_)) ? ptr_ : nullptr; }
  // The engine of the referred component while it lives, else nullptr.
  Engine* engine() const { return get() ? link_.engine() : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return key_ == o.key_ && ptr_ == o.ptr_; }
  void reset() { *this = Ref(); }

 private:
  ObjectKey key_ = 0;
  T* ptr_ = nullptr;
  EngineLink link_;
};

// An object reference that knows when its object is gone.
class ObjRef {
 public:
  ObjRef() = default;
  ObjRef(GameObject* o) : key_(o ? o->key() : 0), ptr_(o), link_(o ? EngineLink(o->engine()) : EngineLink()) {}  // NOLINT: implicit by design
  GameObject* get() const { return (ptr_ && link_.alive(key_)) ? ptr_ : nullptr; }
  GameObject* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  ObjectKey key() const { return key_; }

 private:
  ObjectKey key_ = 0;
  GameObject* ptr_ = nullptr;
  EngineLink link_;
};

// The static `Instance` of a controller class, one per engine: taken when that engine has none or
// when its registered controller's screen has been left. A stale registration reads as empty,
// never dangles, and an engine never sees another engine's controller.
template <class T>
class Registration {
 public:
  // Returns true when c took its engine's registration.
  bool offer(T* c) {
    std::erase_if(refs_, [](const Ref<T>& r) { return !r.get(); });
    Engine& e = c->engine();
    for (const Ref<T>& r : refs_) {
      if (r.engine() == &e) return false;
    }
    refs_.emplace_back(c);
    return true;
  }
  T* get(const Engine& e) const {
    for (const Ref<T>& r : refs_) {
      if (T* t = r.get(); t && r.engine() == &e) return t;
    }
    return nullptr;
  }
  // Gives up the registration when c holds it.
  void clear(const T* c) {
    std::erase_if(refs_, [c](const Ref<T>& r) { return !r.get() || r.get() == c; });
  }
  // Forgets every engine's registration (a test's fresh start).
  void clear() { refs_.clear(); }

 private:
  std::vector<Ref<T>> refs_;
};

// Shows or hides the object behind a reference; a reference whose object is gone is left alone.
inline void setShown(const ObjRef& o, bool on) {
  if (GameObject* g = o.get()) g->setActive(on);
}
template <class T>
void setShown(const Ref<T>& widget, bool on) {
  if (T* w = widget.get()) w->gameObject().setActive(on);
}
// Whether the object behind a reference is there and set active.
inline bool isShown(const ObjRef& o) {
  GameObject* g = o.get();
  return g && g->activeSelf();
}
template <class T>
bool isShown(const Ref<T>& widget) {
  T* w = widget.get();
  return w && w->gameObject().activeSelf();
}

// A template of objects: copies are built by `build` under a root named name + "(Clone)".
struct Prefab {
  std::string name;
  std::function<void(GameObject& root)> build;
  explicit operator bool() const { return static_cast<bool>(build); }
};

template <class T, class... Args>
T& GameObject::addComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T& ref = *c;
  attachComponent(std::move(c));
  return ref;
}

template <class T>
T* GameObject::getComponent() const {
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
T* GameObject::getComponentInChildren() {
  if (auto* t = getComponent<T>()) return t;
  for (GameObject* ch : children_) {
    if (auto* t = ch->getComponentInChildren<T>()) return t;
  }
  return nullptr;
}

}  // namespace px
