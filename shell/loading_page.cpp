#include "shell/loading_page.h"

#include "kit/menu_kit.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "platform/log.h"
#include "platform/package.h"
#include "puzzle/db.h"
#include "shell/shell_screens.h"

namespace pellix {

namespace {
bool hasPicture(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(px::asset("pictures", name + ".png"), ec);
}

// A line of bold text of the loading screen.
void addLabel(px::Engine& engine, const std::string& name, px::Vec3 position, px::Vec2 size,
              const std::string& text, float fontSize, px::Color color) {
  menu::text(engine, nullptr, name, position, size, text, fontSize, color).bold = true;
}

constexpr px::Color kBlue{0, 0, 1, 1};
constexpr px::Color kYellow{1, 0.92156863f, 0.015686275f, 1};
}  // namespace

const std::array<LoadingPage::Reminder, 7>& LoadingPage::reminders() {
  static const std::array<Reminder, 7> table{{{2, "bell", kBlue},
                                              {5, "heart", kYellow},
                                              {12, "bell", kYellow},
                                              {20, "heart", kYellow},
                                              {30, "bell", kYellow},
                                              {45, "heart", kYellow},
                                              {60, "star", kYellow}}};
  return table;
}

void LoadingPage::start() {
  started_ = true;
  progressvalue = 0;
  startRoutine(NextScene());
  startRoutine(LoadStart());
  startRoutine(PrepareLevels());
  notifContent[0] = "یه سر بزن ، سکه رایگان بگیر !!";
  notifContent[1] = "مراحل جذاب Pellix منتظر تو هستن ، یه سر بزن !!";
  notifContent[2] = "دلتنگتیم !! بیا Pellixت رو پر از سکه کن ";
}

px::Routine LoadingPage::LoadStart() {
  // Float steps of 0.009 pass 1 only at the 112th, at 1.008; the bar clamps what it shows.
  while (progressvalue < 1.0f) {
    progressvalue += 0.009f;
    if (px::ProgressBar* bar = loadinSlider.get()) bar->value = progressvalue;
    co_await px::WaitSeconds{0.01};
  }
}

px::Routine LoadingPage::PrepareLevels() {
  // The first level start of a run (and of a fresh install, which copies the 3 MB file) would
  // otherwise check the database on its frame. Begun once the screen is up, so that neither the
  // first frames nor a run that ends at once wait for the disk.
  co_await px::WaitSeconds{kPrepareAfterSeconds};
  db::PrepareInBackground(engine().dataDir);
}

px::Routine LoadingPage::NextScene() {
  co_await px::WaitSeconds{kNextSceneSeconds};
  engine().loadScene(screens::kHome);
}

void LoadingPage::onDestroy() {
  if (!started_) return;   // the texts are only there once the screen has started
  planNotifications();
}

void LoadingPage::planNotifications() {
  px::Engine& engine = this->engine();
  std::vector<px::NotificationPlan> plans;
  for (const Reminder& r : reminders()) {
    px::NotificationPlan plan;
    const px::DateTime now = engine.now();
    plan.delaySeconds = now.addHours(24.0 * r.days) - now;
    plan.title = notifTitle;
    plan.text = notifContent[static_cast<std::size_t>(engine.random().range(0, 3))];
    plan.smallIcon = r.icon;
    plan.iconColor = r.color;
    plans.push_back(std::move(plan));
  }
  // The old ones withdrawn and the new ones kept in one write, not one a reminder.
  engine.notifications().replaceAll(plans);
}

void buildLoadingScreen(px::Engine& engine) {
  addSoundManager(engine);

  px::GameObject& bg = engine.createObject("Background");
  bg.setLocalPosition({0, 0, 10});
  bg.size = {5.625f, 10};
  auto& bgImage = bg.addComponent<px::Image>();
  if (hasPicture("loading_bg")) bgImage.picture = "loading_bg";
  else bgImage.color = px::Color::bytes(86, 64, 150);

  // The title art when it is there, else the name in large letters.
  if (hasPicture("loading_logo")) {
    px::GameObject& logo = engine.createObject("Logo");
    logo.setLocalPosition({0, 1.8f, 0});
    logo.size = {4.4f, 2.2f};
    auto& logoImage = logo.addComponent<px::Image>();
    logoImage.picture = "loading_logo";
    logoImage.preserveAspect = true;
  } else {
    addLabel(engine, "Title", {0, 1.8f, 0}, {5, 1.4f}, "Pellix", 120, px::Color::bytes(255, 214, 90));
  }

  px::GameObject& slider = engine.createObject("loadinSlider");
  slider.setLocalPosition({0, -2.6f, 0});
  slider.size = {4.0f, 0.32f};
  auto& bar = slider.addComponent<px::ProgressBar>();
  bar.fill = px::Color::bytes(255, 183, 0);
  bar.back = px::Color::bytes(255, 255, 255, 90);

  addLabel(engine, "LoadingText", {0, -3.2f, 0}, {5, 0.6f}, "در حال بارگذاری مرحله‌ها ...", 36,
           px::Color::bytes(255, 255, 255));
  // Large and bold enough to read white on the picture's pink.
  addLabel(engine, "Hint", {0, -4.62f, 0}, {5, 0.5f}, "با کشیدن انگشت روی حروف، کلمه بساز", 32,
           px::Color::bytes(255, 255, 255));

  px::GameObject& page = engine.createObject("LoadingPage");
  auto& controller = page.addComponent<LoadingPage>();
  controller.loadinSlider = &bar;

  addFadeOverlay(engine);
}

}  // namespace pellix
