#include <gtest/gtest.h>

#include <set>

#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

constexpr px::Vec3 kStart{-1.85f, 3.55f, 0};   // startSquare of the layout

std::string fullGrid(int rows, int cols) {
  std::string t;
  for (int r = 0; r < rows; ++r) t += std::string(static_cast<std::size_t>(cols), 'a') + (r + 1 < rows ? "1" : "2");
  return t;
}

struct BoardCase {
  int rows, cols;
  float size, pitch;
  px::Vec2 firstCell;
};

using Board = GameFixture;

TEST_F(Board, CellSizePitchShiftAndFirstRowByGridSize) {
  const std::vector<BoardCase> cases = {
      {4, 4, 100, 0.8f, {kStart.x + 0.5f, kStart.y - 0.4f}},
      {3, 7, 85, 0.6f, {kStart.x, kStart.y - 0.6f}},
      {9, 9, 71, 0.48f, {kStart.x, kStart.y}},
      {5, 2, 100, 0.8f, {kStart.x + 1.5f, kStart.y - 0.16f}},
  };
  for (const BoardCase& c : cases) {
    const std::string rowcol = std::to_string(c.rows) + std::to_string(c.cols);
    levels({{1, rowcol, fullGrid(c.rows, c.cols), encodeLetters("abc"), "", "", "3"}});
    std::filesystem::remove(dir / "data" / db::kName);
    GameManager& gm = play(1);
    EXPECT_EQ(gm.squareSize, c.size) << rowcol;
    EXPECT_FLOAT_EQ(gm.squareDistance, c.pitch) << rowcol;
    // Cell by cell, 0.05 s apart.
    wait(0.07);
    EXPECT_EQ(gm.tblPanel->childCount(), 1u) << rowcol;
    wait(0.05 * c.rows * c.cols + 0.6);
    ASSERT_EQ(gm.tblPanel->childCount(), static_cast<std::size_t>(c.rows * c.cols)) << rowcol;
    const px::GameObject* first = gm.tblPanel->child(0);
    EXPECT_NEAR(first->position().x, c.firstCell.x, 1e-4) << rowcol;
    EXPECT_NEAR(first->position().y, c.firstCell.y, 1e-4) << rowcol;
    EXPECT_FLOAT_EQ(first->localScale().x, c.size) << rowcol;
    const px::GameObject* last = gm.tblPanel->child(gm.tblPanel->childCount() - 1);
    EXPECT_NEAR(last->position().x - first->position().x, c.pitch * static_cast<float>(c.cols - 1), 1e-4) << rowcol;
    EXPECT_NEAR(first->position().y - last->position().y, c.pitch * static_cast<float>(c.rows - 1), 1e-4) << rowcol;
  }
}

TEST_F(Board, RevealedCellsFlyInAndARedrawNeverDoublesTheBoard) {
  levels({{1, "33", "ab01c001def2", encodeLetters("abc"), "", "", "3"}});
  GameManager& gm = play(1);
  wait(0.12);
  // A word found while the first drawing is still placing cells.
  ASSERT_EQ(gm.CheckAnswer("acd", false), 1);
  wait(0.05);
  px::GameObject* a = gm.tblPanel->child(0);
  ASSERT_NE(a, nullptr);
  EXPECT_GT(distance(a->position().xy(), {0, -2}), 0.05f);
  EXPECT_LT(a->position().y, kStart.y - 1.f);
  wait(1);
  EXPECT_EQ(gm.tblPanel->childCount(), 6u);
  EXPECT_NEAR(a->position().y, kStart.y - 0.8f, 1e-4);
  EXPECT_EQ(a->child(0)->getComponent<px::Text>()->text, "a");
}

TEST_F(Board, WheelLayoutPointsAndShuffles) {
  levels({{1, "22", "ab1cd2", encodeLetters("abcde"), "", "", "5"}});
  GameManager& gm = play(1);
  ASSERT_EQ(gm.CirclePanel.size(), 6u);
  for (std::size_t k = 0; k < gm.CirclePanel.size(); ++k) EXPECT_EQ(gm.CirclePanel[k].name, "Circle_" + std::to_string(k + 3));
  px::GameObject* layout = engine->find("Circle_5(Clone)");
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(gm.circlePoints.size(), 5u);
  EXPECT_EQ(gm.circlePoints[0].get(), layout);
  // The buttons wait a second at the bottom, then fly to their points.
  wait(0.9);
  EXPECT_NEAR(gm.btnPanel->child(0)->position().y, -6.f, 1e-4);
  wait(1.0);
  const auto onPoints = [&] {
    std::set<px::GameObject*> used;
    for (std::size_t k = 0; k < 5; ++k) {
      px::GameObject* b = gm.btnPanel->child(k);
      EXPECT_LT(distance(b->position().xy(), gm.circlePoints[k]->position().xy()), 1e-3f) << k;
      used.insert(gm.circlePoints[k].get());
    }
    EXPECT_EQ(used.size(), 5u);
  };
  onPoints();
  for (int i = 0; i < 5; ++i) {
    gm.RandomCirclePoints();
    EXPECT_EQ(gm.circlePoints[0].get(), layout);
  }
  gm.startRoutine(gm.LoadBTNinNewPos(false));
  wait(0.7);
  onPoints();
  EXPECT_EQ(gm.btnPanel->child(0)->child(0)->getComponent<px::Text>()->text, "a");

  for (std::size_t n : {1u, 2u}) {
    gm.circlePoints.resize(n);
    const auto before = gm.circlePoints;
    gm.RandomCirclePoints();
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(gm.circlePoints[k].get(), before[k].get());
  }

  // Every layout has a point per letter.
  for (int n = 3; n <= 8; ++n) {
    px::GameObject& copy = engine->instantiate(gm.CirclePanel[static_cast<std::size_t>(n - 3)], nullptr);
    EXPECT_EQ(copy.activeDescendants().size(), static_cast<std::size_t>(n));
  }
}

TEST_F(Board, WheelSizeWithoutALayoutLeavesTheLettersWhereTheyAre) {
  for (const char* hardnes : {"2", "9", "-2147483648", "2147483647"}) {
    SCOPED_TRACE(hardnes);
    levels({{1, "22", "ab1cd2", encodeLetters("abcde"), "", "", hardnes}});
    std::filesystem::remove(dir / "data" / db::kName);
    px::log::Capture log;
    GameManager& gm = play(1);
    EXPECT_TRUE(log.contains(std::string("No wheel layout for ") + hardnes));
    EXPECT_TRUE(gm.circlePoints.empty());
    wait(2.0);
    EXPECT_EQ(gm.btnPanel->childCount(), 5u);
  }
}

}  // namespace
}  // namespace pellix::testing
