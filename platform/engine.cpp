#include "platform/engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/log.h"
#include "platform/widgets.h"

namespace px {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr float kDragThresholdPx = 10.f;

int ownSortingOrder(const GameObject& g, bool& has) {
  has = true;
  if (auto* i = g.getComponent<Image>()) return i->sortingOrder;
  if (auto* t = g.getComponent<Text>()) return t->sortingOrder;
  if (auto* p = g.getComponent<ProgressBar>()) return p->sortingOrder;
  if (auto* l = g.getComponent<Polyline>()) return l->sortingOrder;
  if (auto* ti = g.getComponent<TextInput>()) return ti->sortingOrder;
  has = false;
  return 0;
}

bool isRaycastTarget(const GameObject& g) {
  if (g.getComponent<Button>() || g.getComponent<TextInput>() || g.getComponent<DragArea>()) return true;
  if (auto* i = g.getComponent<Image>(); i && i->raycastTarget) return true;
  if (auto* t = g.getComponent<Text>(); t && t->raycastTarget) return true;
  return false;
}

}  // namespace

Engine::Engine()
    : start_(DateTime::systemNow()),
      audio_(std::make_unique<RecordingAudio>()),
      system_(std::make_unique<RecordingSystem>()),
      notifications_(std::make_unique<RecordingNotifications>()),
      life_(std::make_shared<const int>(0)) {
  tweens_.setEngine(*this);
  slots_.emplace_back();   // index 0 is never used, so key 0 is the null key
}

Engine::~Engine() {
  // Screens go first so onDestroy still finds a working engine.
  for (GameObject* r : std::vector<GameObject*>(roots_)) destroy(*r);
  flushDestroyed();
  scheduler_.sweep();
}

EngineLink::EngineLink(const Engine& e) : engine_(const_cast<Engine*>(&e)), life_(e.life_) {}

bool EngineLink::alive(ObjectKey key) const { return key != 0 && !life_.expired() && engine_->alive(key); }

void Engine::removeBackgroundWork(BackgroundWork* w) {
  background_.erase(std::remove(background_.begin(), background_.end(), w), background_.end());
}

// ---- objects ----

GameObject& Engine::createObject(std::string name, GameObject* parent) {
  std::uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.obj.reset(new GameObject());
  GameObject* g = slot.obj.get();
  g->engine_ = this;
  g->key_ = (static_cast<ObjectKey>(slot.generation) << 32) | index;
  g->name = std::move(name);
  g->sceneId_ = parent ? parent->sceneId_ : sceneId_;
  g->parent_ = parent;
  if (parent) parent->children_.push_back(g);
  else roots_.push_back(g);
  ++live_;
  return *g;
}

GameObject& Engine::instantiate(const Prefab& prefab, GameObject* parent) {
  ++batchDepth_;
  GameObject& root = createObject(prefab.name + "(Clone)", parent);
  if (prefab.build) prefab.build(root);
  endBatch();
  return root;
}

GameObject& Engine::instantiate(const Prefab& prefab, GameObject* parent, Vec3 worldPosition) {
  ++batchDepth_;
  GameObject& root = instantiate(prefab, parent);
  root.setPosition(worldPosition);
  root.setRotation(0);
  endBatch();
  return root;
}

void Engine::endBatch() {
  // Awake runs once the whole screen or copy is built, so components can find their siblings.
  if (--batchDepth_ != 0) return;
  auto batch = std::move(awakeBatch_);
  awakeBatch_.clear();
  for (Component* c : batch) {
    if (!c->awoken_ && alive(c->objectKey())) {
      c->awoken_ = true;
      c->awake();
    }
  }
}

void Engine::attachAwake(Component* c) {
  pendingStart_.emplace_back(c->objectKey(), c);
  if (batchDepth_ > 0) {
    awakeBatch_.push_back(c);
  } else {
    c->awoken_ = true;
    c->awake();
  }
}

void Engine::destroy(GameObject& obj) {
  if (obj.destroyed_) return;
  obj.destroyed_ = true;
  destroyQueue_.push_back(&obj);
}

void Engine::destroyChildren(GameObject& parent) {
  const std::vector<GameObject*> children = parent.children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    (*it)->setActive(false);
    destroy(**it);
  }
}

bool Engine::alive(ObjectKey key) const {
  const auto index = static_cast<std::uint32_t>(key & 0xffffffffu);
  const auto gen = static_cast<std::uint32_t>(key >> 32);
  return index != 0 && index < slots_.size() && slots_[index].obj && slots_[index].generation == gen;
}

GameObject* Engine::object(ObjectKey key) const {
  return alive(key) ? slots_[static_cast<std::uint32_t>(key & 0xffffffffu)].obj.get() : nullptr;
}

void Engine::detachRoot(GameObject* g) { roots_.erase(std::remove(roots_.begin(), roots_.end(), g), roots_.end()); }

GameObject* Engine::find(std::string_view name) {
  for (GameObject* r : roots_) {
    GameObject* found = nullptr;
    r->forEachActive([&](GameObject& g) {
      if (!found && g.name == name) found = &g;
    });
    if (found) return found;
  }
  return nullptr;
}

void Engine::dontDestroyOnLoad(GameObject& obj) {
  GameObject* root = &obj;
  if (root->parent_) root->setParent(nullptr, true);
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    g->sceneId_ = 0;
    for (GameObject* c : g->children_) stack.push_back(c);
  }
}

void Engine::releaseObject(GameObject* obj) {
  // Children first, last child first, so a parent's onDestroy still sees a consistent tree above it.
  while (!obj->children_.empty()) {
    GameObject* c = obj->children_.back();
    releaseObject(c);
  }
  for (auto& c : obj->components_) c->onDestroy();
  for (auto& c : obj->components_) cancelAllTimers(c.get());
  scheduler_.stopOwner(obj->key_);
  tweens_.killTarget(obj->key_);
  obj->detachFromParent();
  if (pressed_ == obj->key_) pressed_ = 0;
  if (focused_ == obj->key_) focused_ = 0;
  const auto index = static_cast<std::uint32_t>(obj->key_ & 0xffffffffu);
  Slot& slot = slots_[index];
  // A released slot's next object gets a new generation, so old keys to it go stale.
  if (++slot.generation == 0) ++slot.generation;
  slot.obj.reset();
  freeSlots_.push_back(index);
  --live_;
}

void Engine::flushDestroyed() {
  while (!destroyQueue_.empty()) {
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (GameObject* g : queue) {
      // Skip objects already released with a destroyed parent (their key went stale).
      bool stillHere = false;
      for (const Slot& s : slots_) {
        if (s.obj.get() == g) {
          stillHere = true;
          break;
        }
      }
      if (stillHere) releaseObject(g);
    }
  }
}

// ---- screens ----

void Engine::registerScene(std::string name, SceneBuilder build) {
  const std::string key = lower(name);
  scenes_[key] = SceneEntry{std::move(name), std::move(build)};
}

bool Engine::hasScene(std::string_view name) const { return scenes_.count(lower(name)) != 0; }

void Engine::loadScene(std::string_view name) {
  if (!hasScene(name)) {
    log::line("Screen not found: " + std::string(name));
    return;
  }
  pendingScene_ = lower(name);
}

void Engine::loadSceneNow(std::string_view name) {
  if (!hasScene(name)) {
    log::line("Screen not found: " + std::string(name));
    return;
  }
  unloadScene();
  buildScene(lower(name));
}

void Engine::unloadScene() {
  for (GameObject* r : std::vector<GameObject*>(roots_)) {
    if (r->sceneId_ != 0) destroy(*r);
  }
  flushDestroyed();
  scheduler_.sweep();
  pressed_ = dragTarget_ = focused_ = 0;
  dragging_ = false;
}

void Engine::buildScene(const std::string& key) {
  const SceneEntry& entry = scenes_.at(key);
  sceneId_ = nextSceneId_++;
  sceneName_ = entry.name;
  ++batchDepth_;
  entry.build(*this);
  endBatch();
  if (renderer_) renderer_->screenBuilt(*this);
}

// ---- frame ----

void Engine::advance(double seconds, double frame) {
  const auto frames = static_cast<long>(std::llround(seconds / frame));
  for (long i = 0; i < frames; ++i) step(frame);
}

void Engine::step(double dt) {
  dt = std::clamp(dt, 0.0, maxFrameDuration);
  ++frame_;
  time_ += dt;
  dt_ = dt;
  scheduler_.setClock(time_, frame_);
  tweens_.setFrame(frame_);

  input_.beginFrame();
  runPointer();
  for (BackgroundWork* w : std::vector<BackgroundWork*>(background_)) w->poll();
  runStarts();
  runContacts();
  runUpdates(dt);
  runTimers();
  scheduler_.resumeTimed(time_, frame_);
  tweens_.step(dt, frame_);
  if (renderer_) renderer_->render(*this);
  scheduler_.resumeEndOfFrame(frame_);
  flushDestroyed();
  scheduler_.sweep();
  settings_.flushInBackground();
  if (pendingScene_) {
    const std::string next = std::move(*pendingScene_);
    pendingScene_.reset();
    unloadScene();
    buildScene(next);
  }
}

double Engine::quietFor() const {
  if (tweens_.count() > 0 || pendingScene_ || !destroyQueue_.empty()) return 0;
  // An inactive component waits for its start as long as it stays inactive.
  for (const auto& [key, c] : pendingStart_) {
    if (alive(key) && c->awoken_ && c->isActiveAndEnabled()) return 0;
  }
  double due = scheduler_.nextWake();
  for (const Timer& t : timers_) {
    if (!t.cancelled) due = std::min(due, t.due);
  }
  return std::max(0.0, due - time_);
}

void Engine::runStarts() {
  if (pendingStart_.empty()) return;
  auto list = std::move(pendingStart_);
  pendingStart_.clear();
  std::vector<std::pair<ObjectKey, Component*>> later;
  for (auto& [key, c] : list) {
    if (!alive(key)) continue;
    if (!c->awoken_ || !c->isActiveAndEnabled()) {
      later.emplace_back(key, c);
      continue;
    }
    c->started_ = true;
    c->start();
  }
  // Components created by a start() wait for the next frame, and so do inactive ones.
  later.insert(later.end(), pendingStart_.begin(), pendingStart_.end());
  pendingStart_ = std::move(later);
}

void Engine::runUpdates(double dt) {
  updateScratch_.clear();
  for (GameObject* r : roots_) {
    r->forEachActive([&](GameObject& g) {
      for (auto& c : g.components_) {
        if (c->started_ && c->enabled) updateScratch_.push_back(c.get());
      }
    });
  }
  auto list = std::move(updateScratch_);
  const auto fdt = static_cast<float>(dt);
  for (Component* c : list) {
    if (c->isActiveAndEnabled()) c->update(fdt);
  }
  list.clear();
  updateScratch_ = std::move(list);
}

// ---- contacts ----

void Engine::registerTrigger(TriggerArea* t) { triggers_.push_back(t); }
void Engine::unregisterTrigger(TriggerArea* t) {
  triggers_.erase(std::remove(triggers_.begin(), triggers_.end(), t), triggers_.end());
}

void Engine::runContacts() {
  struct Shape {
    ObjectKey key;
    bool circle;
    Vec2 c;
    float r;
    Vec2 half;
  };
  std::vector<Shape> shapes;
  shapes.reserve(triggers_.size());
  for (TriggerArea* t : triggers_) {
    if (!t->isActiveAndEnabled()) continue;
    const GameObject& g = t->gameObject();
    const Vec3 p = g.position();
    const Vec3 s = g.lossyScale();
    Shape sh{g.key(), t->shape == TriggerArea::Shape::Circle, {p.x, p.y}, 0, {}};
    if (sh.circle) sh.r = t->radius * std::max(std::fabs(s.x), std::fabs(s.y));
    else sh.half = {std::fabs(t->box.x * s.x) / 2, std::fabs(t->box.y * s.y) / 2};
    shapes.push_back(sh);
  }
  auto overlap = [](const Shape& a, const Shape& b) {
    if (a.circle && b.circle) return distance(a.c, b.c) < a.r + b.r;
    if (!a.circle && !b.circle)
      return std::fabs(a.c.x - b.c.x) < a.half.x + b.half.x && std::fabs(a.c.y - b.c.y) < a.half.y + b.half.y;
    const Shape& circ = a.circle ? a : b;
    const Shape& box = a.circle ? b : a;
    const float cx = std::clamp(circ.c.x, box.c.x - box.half.x, box.c.x + box.half.x);
    const float cy = std::clamp(circ.c.y, box.c.y - box.half.y, box.c.y + box.half.y);
    return distance(circ.c, {cx, cy}) < circ.r;
  };
  std::vector<Contact> now;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (std::size_t j = i + 1; j < shapes.size(); ++j) {
      if (shapes[i].key == shapes[j].key || !overlap(shapes[i], shapes[j])) continue;
      now.push_back(Contact{std::min(shapes[i].key, shapes[j].key), std::max(shapes[i].key, shapes[j].key)});
    }
  }
  std::sort(now.begin(), now.end());
  std::vector<Contact> begun;
  std::set_difference(now.begin(), now.end(), contacts_.begin(), contacts_.end(), std::back_inserter(begun));
  contacts_ = std::move(now);
  // Delivered after the whole step; an object that went meanwhile gets nothing.
  for (const Contact& c : begun) {
    for (int side = 0; side < 2; ++side) {
      GameObject* self = object(side == 0 ? c.a : c.b);
      GameObject* other = object(side == 0 ? c.b : c.a);
      if (!self || !other) break;
      for (std::size_t k = 0; k < self->components_.size(); ++k) {
        Component* comp = self->components_[k].get();
        if (comp->enabled && alive(other->key())) comp->onTriggerEnter(*other);
      }
    }
  }
}

// ---- delayed and repeating calls ----

TimerId Engine::addTimer(Component* c, std::string name, double delay, double interval, std::function<void()> fn) {
  Timer t{nextTimer_++, c->objectKey(), c, std::move(name), time_ + std::max(0.0, delay), interval, std::move(fn)};
  timers_.push_back(std::move(t));
  return {timers_.back().id};
}

void Engine::cancelTimers(const Component* c, std::string_view name) {
  for (Timer& t : timers_) {
    if (t.comp == c && t.name == name) t.cancelled = true;
  }
}

void Engine::cancelAllTimers(const Component* c) {
  for (Timer& t : timers_) {
    if (t.comp == c) t.cancelled = true;
  }
}

bool Engine::hasTimer(const Component* c, std::string_view name) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.comp == c && t.name == name && !t.cancelled; });
}

void Engine::runTimers() {
  const std::size_t n = timers_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (timers_[i].cancelled) continue;
    if (!alive(timers_[i].owner)) {
      timers_[i].cancelled = true;
      continue;
    }
    if (time_ + 1e-9 < timers_[i].due) continue;
    if (timers_[i].interval > 0) timers_[i].due += timers_[i].interval;
    else timers_[i].cancelled = true;
    // The call may add timers (reallocating the list), so copy what it needs first.
    auto fn = timers_[i].fn;
    fn();
  }
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.cancelled; }),
                timers_.end());
}

// ---- pointer and keys ----

void Engine::collect(GameObject* obj, std::vector<GameObject*>& out, bool activeOnly) {
  if (activeOnly) obj->forEachActive([&](GameObject& g) { out.push_back(&g); });
}

void Engine::drawList(std::vector<GameObject*>& out) {
  out.clear();
  struct Item {
    GameObject* g;
    int order;
  };
  std::vector<Item> items;
  // Sorting order is inherited: a panel raised above others takes its children along.
  struct Frame {
    GameObject* g;
    int order;
  };
  std::vector<Frame> stack;
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) {
    if ((*it)->activeSelf()) stack.push_back({*it, 0});
  }
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    bool has = false;
    const int own = ownSortingOrder(*f.g, has);
    const int order = (has && own != 0) ? own : f.order;
    items.push_back({f.g, order});
    for (auto it = f.g->children_.rbegin(); it != f.g->children_.rend(); ++it) {
      if ((*it)->activeSelf()) stack.push_back({*it, order});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
  out.reserve(items.size());
  for (const Item& i : items) out.push_back(i.g);
}

bool Engine::screenRect(const GameObject& obj, Vec2& centre, Vec2& sizePx) const {
  const Vec3 p = obj.position();
  const Vec3 s = obj.lossyScale();
  const float ppu = camera_.pixelsPerUnit();
  centre = camera_.worldToScreen({p.x, p.y});
  sizePx = {std::fabs(obj.size.x * s.x) * ppu, std::fabs(obj.size.y * s.y) * ppu};
  return sizePx.x > 0 && sizePx.y > 0;
}

GameObject* Engine::hitTest(Vec2 screen) {
  drawList(scratch_);
  for (auto it = scratch_.rbegin(); it != scratch_.rend(); ++it) {
    GameObject* g = *it;
    if (!isRaycastTarget(*g)) continue;
    Vec2 c, sz;
    if (!screenRect(*g, c, sz)) continue;
    if (std::fabs(screen.x - c.x) <= sz.x / 2 && std::fabs(screen.y - c.y) <= sz.y / 2) return g;
  }
  return nullptr;
}

TextInput* Engine::focusedInput() const {
  GameObject* g = object(focused_);
  if (!g || !g->activeInHierarchy()) return nullptr;
  return g->getComponent<TextInput>();
}

void Engine::runPointer() {
  const Vec2 pos = input_.pointerPosition();
  if (input_.pointerDown()) {
    GameObject* hit = hitTest(pos);
    pressed_ = hit ? hit->key() : 0;
    pressPos_ = pos;
    dragging_ = false;
    dragTarget_ = 0;
    for (GameObject* g = hit; g; g = g->parent()) {
      if (g->getComponent<DragArea>()) {
        dragTarget_ = g->key();
        break;
      }
    }
    if (TextInput* old = focusedInput()) old->focused = false;
    focused_ = 0;
    if (hit && hit->getComponent<TextInput>()) {
      focused_ = hit->key();
      hit->getComponent<TextInput>()->focused = true;
    }
  }
  if (input_.pointerHeld() && dragTarget_) {
    GameObject* dg = object(dragTarget_);
    DragArea* da = dg ? dg->getComponent<DragArea>() : nullptr;
    if (da && !dragging_ && distance(pos, pressPos_) > kDragThresholdPx) {
      dragging_ = true;
      if (da->onBeginDrag) da->onBeginDrag(pressPos_, pos);
    } else if (da && dragging_ && da->onDrag) {
      da->onDrag(pressPos_, pos);
    }
  }
  if (input_.pointerUp()) {
    if (dragging_) {
      GameObject* dg = object(dragTarget_);
      if (DragArea* da = dg ? dg->getComponent<DragArea>() : nullptr; da && da->onEndDrag) da->onEndDrag(pressPos_, pos);
    } else if (GameObject* g = object(pressed_); g && g->activeInHierarchy() && hitTest(pos) == g) {
      if (Button* b = g->getComponent<Button>(); b && b->interactable && b->isActiveAndEnabled() && b->onClick) {
        auto fn = b->onClick;
        fn();
      }
    }
    pressed_ = 0;
    dragTarget_ = 0;
    dragging_ = false;
  }
  if (focusedInput()) {
    // Typed text, Backspaces and Enter in the order they came: a Backspace after a letter typed in
    // the same frame erases that letter, and Enter sends what was typed before it. The field takes
    // what it acts on, so the typed word or the focus ring do not act on it too; Enter only when
    // the field sends something, else it stays the menus'. A send may hide the field: whatever
    // came after it in the frame goes nowhere.
    const std::string& text = input_.textThisFrame();
    std::size_t typed = 0;
    input_.takeText();
    for (KeyPress& k : input_.keysThisFrame()) {
      TextInput* in = focusedInput();
      if (!in) break;
      if (k.key != Key::Backspace && !(k.key == Key::Enter && in->onSubmit)) continue;
      if (k.textAt > typed) in->type(text.substr(typed, k.textAt - typed));
      typed = std::max(typed, k.textAt);
      k.taken = true;
      if (k.key == Key::Backspace) {
        in->backspace();
      } else {
        auto fn = in->onSubmit;
        fn();
      }
    }
    if (TextInput* in = focusedInput(); in && typed < text.size()) in->type(text.substr(typed));
  }
}

}  // namespace px
