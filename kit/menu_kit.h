#pragma once
// Small builders shared by the menu screens' layouts: pictures with a flat-colour fallback,
// texts and buttons bound by handler name.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix::menu {

// The menus' shared colours: white captions, dark text, cream panels.
inline const px::Color kWhite = px::Color::bytes(255, 255, 255);
inline const px::Color kDark = px::Color::bytes(43, 43, 43);
inline const px::Color kCream = px::Color::bytes(255, 246, 230);

// Whether a picture of that name is packaged (the renderer draws plain rectangles otherwise).
bool hasPicture(const std::string& name);

// The tint a picture is drawn with: the buttons and the ribbon a little deeper than drawn, so that
// their white captions read at 3:1 (the WCAG ratio for large text); white for every other picture.
px::Color pictureTint(const std::string& picture);

// An object with an image: the picture when packaged, else a rectangle of `fallback`.
px::GameObject& image(px::Engine& engine, px::GameObject* parent, const std::string& name, px::Vec3 pos,
                      px::Vec2 size, const std::string& picture, px::Color fallback);

px::Text& text(px::Engine& engine, px::GameObject* parent, const std::string& name, px::Vec3 pos, px::Vec2 size,
               const std::string& value, float fontSize, px::Color color = px::Color::bytes(255, 255, 255));

// An image with a button bound to `handler`; `icon` is drawn on it as a child when given.
px::GameObject& button(px::Engine& engine, px::GameObject* parent, const std::string& name, px::Vec3 pos,
                       px::Vec2 size, const std::string& picture, px::Color fallback, const std::string& handler,
                       std::function<void()> fn, const std::string& icon = "");

// Shows `plate` while `text` has something to show (a light backing that makes a text readable on
// any picture, without an empty plate in between).
class Backing : public px::Component {
 public:
  px::Ref<px::Text> text;
  px::ObjRef plate;
  void update(float dt) override;
};

// A veil over the whole screen, just under a panel that is not a full-screen modal of its own:
// while the panel shows, what is behind it is dimmed and takes no press and no focus.
class Dimmer : public px::Component {
 public:
  static constexpr float kAlpha = 0.45f;
  px::ObjRef panel;
  px::ObjRef veil;
  void update(float dt) override;
};
Dimmer& dimBehind(px::Engine& engine, px::GameObject& panel, int panelOrder);

// Marks a button as the screen's way back (or a panel's close): Escape presses it.
px::GameObject& asBack(px::GameObject& button);

// A full-screen background picture behind everything else.
px::GameObject& background(px::Engine& engine, const std::string& picture, px::Color fallback);

// An effect through the run's sound controller (silent while effects are off).
void playSound(px::Engine& engine, const std::string& type);
// The faded switch of the screen's transition controller; at once when the screen has none.
void fadeTo(px::Engine& engine, const std::string& screen);
// A switch at once.
void switchTo(px::Engine& engine, const std::string& screen);

// Screens that a layer leads to but a higher layer defines. The lower layer asks for the place;
// the app, which sees every layer, tells which screen it is (installPlace).
enum class Place : std::uint8_t { LevelMap, MatchMaking, Leaderboard, Profile, Home };
void installPlace(Place place, std::string screen);
// The screen of a place; "" (logged) while the app has installed none.
const std::string& screenOf(Place place);
void fadeTo(px::Engine& engine, Place place);
void switchTo(px::Engine& engine, Place place);

// The view's size in world units.
inline constexpr float kViewWidth = 5.625f;
inline constexpr float kViewHeight = 10.f;

}  // namespace pellix::menu

namespace pellix {

// What every screen's layout carries: the sound controller (only the run's first one stays)
// and the fade overlay with its transition controller.
void addSharedLayout(px::Engine& engine);

}  // namespace pellix
