#include "platform/object.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace px {
namespace {

Vec2 rotateDeg(Vec2 v, float deg) {
  const float r = deg * kPi / 180.f;
  const float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

}  // namespace

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_) {
    if (!o->active_) return false;
  }
  return true;
}

GameObject* GameObject::findChild(std::string_view childName) const {
  for (GameObject* c : children_) {
    if (c->name == childName) return c;
  }
  return nullptr;
}

void GameObject::detachFromParent() {
  if (parent_) {
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    parent_ = nullptr;
  } else {
    engine_->detachRoot(this);
  }
}

void GameObject::setParent(GameObject* newParent, bool worldPositionStays) {
  const Vec3 wp = position();
  const float wr = rotation();
  const Vec3 ws = lossyScale();
  detachFromParent();
  parent_ = newParent;
  if (newParent) {
    newParent->children_.push_back(this);
    sceneId_ = newParent->sceneId_;
  } else {
    engine_->attachRoot(this);
  }
  if (worldPositionStays) {
    setPosition(wp);
    setRotation(wr);
    const Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
}

std::vector<GameObject*> GameObject::activeDescendants() {
  std::vector<GameObject*> out;
  forEachActive([&](GameObject& g) { out.push_back(&g); });
  return out;
}

void GameObject::forEachActive(const std::function<void(GameObject&)>& fn) {
  if (!activeInHierarchy()) return;
  // Explicit stack so deep boards do not recurse; children visited in order.
  std::vector<GameObject*> stack{this};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    fn(*g);
    for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) {
      if ((*it)->active_) stack.push_back(*it);
    }
  }
}

Vec3 GameObject::position() const {
  if (!parent_) return localPos_;
  const Vec3 pp = parent_->position();
  const Vec3 ps = parent_->lossyScale();
  const Vec2 off = rotateDeg({localPos_.x * ps.x, localPos_.y * ps.y}, parent_->rotation());
  return {pp.x + off.x, pp.y + off.y, pp.z + localPos_.z};
}

void GameObject::setPosition(Vec3 world) {
  if (!parent_) {
    localPos_ = world;
    return;
  }
  const Vec3 pp = parent_->position();
  const Vec3 ps = parent_->lossyScale();
  const Vec2 d = rotateDeg({world.x - pp.x, world.y - pp.y}, -parent_->rotation());
  localPos_ = {ps.x == 0 ? 0 : d.x / ps.x, ps.y == 0 ? 0 : d.y / ps.y, world.z - pp.z};
}

float GameObject::rotation() const { return parent_ ? parent_->rotation() + localRot_ : localRot_; }

void GameObject::setRotation(float worldDegrees) {
  localRot_ = parent_ ? worldDegrees - parent_->rotation() : worldDegrees;
}

Vec3 GameObject::lossyScale() const {
  if (!parent_) return localScale_;
  const Vec3 ps = parent_->lossyScale();
  return {ps.x * localScale_.x, ps.y * localScale_.y, ps.z * localScale_.z};
}

void GameObject::attachComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  components_.push_back(std::move(c));
  engine_->attachAwake(raw);
}

RoutineId Component::startRoutine(Routine r) { return engine().scheduler().start(std::move(r), objectKey()); }
void Component::stopRoutine(RoutineId id) { engine().scheduler().stop(id); }
void Component::stopAllRoutines() { engine().scheduler().stopOwner(objectKey()); }

void Component::invoke(std::string name, double delay, std::function<void()> fn) {
  engine().addTimer(this, std::move(name), delay, -1, std::move(fn));
}
void Component::invokeRepeating(std::string name, double delay, double interval, std::function<void()> fn) {
  engine().addTimer(this, std::move(name), delay, interval, std::move(fn));
}
void Component::cancelInvoke(std::string_view name) { engine().cancelTimers(this, name); }
bool Component::isInvoking(std::string_view name) const { return engine().hasTimer(this, name); }

}  // namespace px
