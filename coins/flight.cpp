#include "coins/flight.h"

#include "kit/sound_manager.h"
#include "platform/engine.h"

namespace pellix::coins {

CoinFlight bonusFlight(px::GameObject* parent) {
  CoinFlight f;
  f.parent = parent;
  return f;
}

CoinFlight payoutFlight(px::GameObject* parent, double delay, double flight, const char* sound, int value) {
  CoinFlight f;
  f.parent = parent;
  f.shrinkDuration = 1.5;
  f.shrinkDelay = delay;
  f.spinDelay = delay;
  f.targetOffsetX = -0.7f;
  f.flightDuration = flight;
  f.flightEase = px::Ease::InExpo;
  f.flightDelay = delay;
  f.landingSound = sound;
  f.value = value;
  return f;
}

void fly(px::Engine& engine, const px::Prefab& coin, const CoinFlight& f, px::ObjRef counter, px::ObjRef owner,
         std::function<void(int)> land) {
  if (!coin) return;
  px::GameObject& g = engine.instantiate(coin, f.parent, {0, 0, 0});
  g.setPosition({0, 0, 0});
  g.setLocalScale({0, 0, 0});
  px::TweenSystem& tw = engine.tweens();
  tw.scale(g, {2, 2, 0}, 0.5);
  tw.scale(g, {1, 1, 0}, f.shrinkDuration).setDelay(f.shrinkDelay);
  tw.rotate(g, 180, 1.0).setLoops(2, true).setDelay(f.spinDelay);
  const px::Vec3 target = counter ? counter->position() : px::Vec3{};
  px::ObjRef coinRef(&g);
  tw.move(g, {target.x + f.targetOffsetX, target.y, 0}, f.flightDuration)
      .setEase(f.flightEase)
      .setDelay(f.flightDelay)
      .onComplete([&engine, owner, coinRef, sound = f.landingSound, value = f.value, land = std::move(land)] {
        // A coin pays only on landing, and only while its screen is still up.
        if (!owner) return;
        SoundManager::Play(engine, sound);
        if (px::GameObject* c = coinRef.get()) engine.destroy(*c);
        if (land) land(value);
      });
}

}  // namespace pellix::coins
