// Board exchange with the opponent: the board-state strings of the two players and the two
// mini-boards of the online game screen (own progress, and the opponent's mirror).
#include "kit/sound_manager.h"
#include "online/board_state.h"
#include "online/online_match.h"
#include "platform/engine.h"
#include "platform/tween.h"
#include "platform/utf8.h"

namespace pellix {

namespace {

constexpr float kMiniPitch = 0.1f;
constexpr float kMiniScale = 1.1f;
const px::Color kLosingTint = px::Color::bytes(221, 86, 76);

void clearChildren(const px::ObjRef& panel) {
  if (px::GameObject* p = panel.get()) p->engine().destroyChildren(*p);
}

px::Vec3 miniCellPosition(const px::Vec3& anchor, int i, int j) {
  return {anchor.x + kMiniPitch * static_cast<float>(j), anchor.y - kMiniPitch * static_cast<float>(i), anchor.z};
}

// One cell of a mini-board, grown in when the board is first drawn, else at full size at once.
px::GameObject& placeMiniCell(const px::Prefab& t, px::GameObject& panel, const px::Vec3& place, bool grow) {
  px::Engine& engine = panel.engine();
  px::GameObject& g = engine.instantiate(t, &panel, place);
  g.setLocalScale({0, 0, 0});
  const px::Vec3 full{kMiniScale, kMiniScale, 1};
  if (grow) engine.tweens().scale(g, full, 0.5);
  else g.setLocalScale(full);
  return g;
}

}  // namespace

std::string OnlineMatch::getMyTblForServer(const StrGrid& grid) { return boardStateOf(grid); }

void OnlineMatch::convertOtherTblFromServer(const std::string& text) {
  if (GameSession* played = session()) applyBoardState(played->level.otherUserAnswer, text);
}

void OnlineMatch::DrawOnlineTables(bool firstTime) {
  DestroyMyTable();
  stopRoutine(myDrawRoutine_);
  myDrawRoutine_ = startRoutine(StartDrawMyTable(firstTime));
  DrawOtherTable(firstTime, "");
}

void OnlineMatch::DrawOtherTable(bool firstTime, const std::string& Othertbl) {
  GameSession* played = session();
  if (!played) return;
  bool staggered = firstTime;
  if (!firstTime) {
    if (!px::utf8::trim(Othertbl).empty() && Othertbl != getMyTblForServer(played->level.otherUserAnswer)) {
      staggered = true;
      SoundManager::Play(engine(), "Alert");
    }
    convertOtherTblFromServer(Othertbl);
  }
  stopRoutine(otherDrawRoutine_);
  DestroyOtherTable();
  otherDrawRoutine_ = startRoutine(StartDrawOtherTable(staggered));
}

px::Routine OnlineMatch::StartDrawMyTable(bool firstTime) {
  px::Engine& engine = this->engine();
  GameSession* played = session();
  if (!played) co_return;
  const int rows = played->level.rows, cols = played->level.cols;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      if (!(played = session())) co_return;
      const StrGrid& myAnswer = played->level.myAnswer;
      const ByteGrid& newAnswer = played->level.newAnswer;
      const auto ri = static_cast<std::size_t>(i), ci = static_cast<std::size_t>(j);
      if (ri >= myAnswer.size() || ci >= myAnswer[ri].size() || myAnswer[ri][ci].empty()) continue;
      if (firstTime) co_await px::WaitSeconds{0.05};
      if (!(played = session())) co_return;
      px::GameObject* panel = myTblPanel.get();
      px::GameObject* anchor = myStartSquare.get();
      if (!panel || !anchor || ri >= myAnswer.size()) co_return;
      const px::Vec3 place = miniCellPosition(anchor->position(), i, j);
      const px::Prefab& t = myAnswer[ri][ci] == "1" ? cellTemplateYellow : cellTemplateGreen;
      px::GameObject& g = placeMiniCell(t, *panel, place, firstTime);
      const std::uint8_t mark = ri < newAnswer.size() && ci < newAnswer[ri].size() ? newAnswer[ri][ci] : 0;
      if (mark == 1) {
        g.setPosition({0, -2, place.z});
        engine.tweens().move(g, place, 0.6).setEase(px::Ease::OutBack);
        engine.tweens().rotate(g, 180, 0.3).setLoops(2, true);
      } else if (mark == 2) {
        engine.tweens().rotate(g, 50, 0.3).setLoops(2, true);
      }
    }
  }
}

px::Routine OnlineMatch::StartDrawOtherTable(bool firstTime) {
  GameSession* played = session();
  if (!played) co_return;
  const int rows = played->level.rows, cols = played->level.cols;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      if (!(played = session())) co_return;
      const StrGrid& otherUserAnswer = played->level.otherUserAnswer;
      const auto ri = static_cast<std::size_t>(i), ci = static_cast<std::size_t>(j);
      if (ri >= otherUserAnswer.size() || ci >= otherUserAnswer[ri].size() || otherUserAnswer[ri][ci].empty()) continue;
      if (firstTime) co_await px::WaitSeconds{0.02};
      if (!(played = session())) co_return;
      px::GameObject* panel = otherTblPanel.get();
      px::GameObject* anchor = otherStartSquare.get();
      if (!panel || !anchor || ri >= otherUserAnswer.size()) co_return;
      const px::Prefab& t = otherUserAnswer[ri][ci] == "2" ? cellTemplateRed : cellTemplateYellow;
      placeMiniCell(t, *panel, miniCellPosition(anchor->position(), i, j), firstTime);
    }
  }
}

void OnlineMatch::DestroyMyTable() {
  if (session()) clearChildren(myTblPanel);
}

void OnlineMatch::DestroyOtherTable() {
  if (session()) clearChildren(otherTblPanel);
}

void OnlineMatch::SetRedOtherTable() {
  // A mirror still being built cell by cell is finished at once, so every cell takes the tint.
  stopRoutine(otherDrawRoutine_);
  DestroyOtherTable();
  otherDrawRoutine_ = startRoutine(StartDrawOtherTable(false));
  px::GameObject* panel = session() ? otherTblPanel.get() : nullptr;
  if (!panel) return;
  for (px::GameObject* cell : panel->children()) {
    if (!cell->activeSelf()) continue;
    if (auto* img = cell->getComponent<px::Image>()) img->color = kLosingTint;
  }
}

}  // namespace pellix
