#include "tools/levelgen/layout.h"

#include <algorithm>
#include <array>

namespace pellix::levels {
namespace {

constexpr int kRows = 9;
constexpr int kWidth = 40;  // room to grow either way before the grid is cut to its bounding box
constexpr std::uint8_t kAcross = 1;
constexpr std::uint8_t kDown = 2;

struct Canvas {
  std::array<std::array<char16_t, kWidth>, kRows> cell{};
  std::array<std::array<std::uint8_t, kWidth>, kRows> dir{};
  std::array<bool, kWidth> hasDown{};
  int minC = kWidth, maxC = -1, maxR = -1;

  char16_t At(int r, int c) const {
    return (r < 0 || r >= kRows || c < 0 || c >= kWidth) ? u'\0' : cell[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  }
  std::uint8_t DirAt(int r, int c) const { return dir[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }
};

struct Candidate {
  bool vertical;
  int row, col;
  int crossings;
  int area;
};

// No piece's text may stand again further along its row: the word check shows a piece's own
// cells, but a reading of the row string from its end would find the later copy, and a level
// must read the same both ways.
bool RowPiecesFindThemselves(const Canvas& cv, int r, const std::u16string& word, int startCol) {
  std::u16string row(kWidth, u'|');
  for (int c = kWidth - 1, q = 0; c >= 0; --c, ++q) {
    char16_t u = cv.At(r, c);
    const int i = startCol - c;
    if (i >= 0 && i < static_cast<int>(word.size())) u = word[static_cast<std::size_t>(i)];
    if (u != u'\0') row[static_cast<std::size_t>(q)] = u;
  }
  std::size_t q = 0;
  while (q < row.size()) {
    if (row[q] == u'|') { ++q; continue; }
    std::size_t end = q;
    while (end < row.size() && row[end] != u'|') ++end;
    if (end - q >= 2 && row.rfind(row.substr(q, end - q)) != q) return false;
    q = end;
  }
  return true;
}

std::optional<Candidate> Check(const Canvas& cv, const std::u16string& w, bool vertical, int row, int col,
                               const LayoutLimits& lim, bool first) {
  const int len = static_cast<int>(w.size());
  int crossings = 0;
  int minC = cv.minC;
  int maxC = cv.maxC;
  int maxR = cv.maxR;
  if (vertical) {
    if (row != 0 || col < 0 || col >= kWidth || len > kRows || cv.hasDown[static_cast<std::size_t>(col)]) return std::nullopt;
    if (cv.At(len, col) != u'\0') return std::nullopt;
    for (int i = 0; i < len; ++i) {
      const char16_t have = cv.At(i, col);
      if (have != u'\0') {
        if (have != w[static_cast<std::size_t>(i)]) return std::nullopt;
        ++crossings;
      } else if (cv.At(i, col - 1) != u'\0' || cv.At(i, col + 1) != u'\0') {
        return std::nullopt;
      }
    }
    minC = std::min(minC, col);
    maxC = std::max(maxC, col);
    maxR = std::max(maxR, len - 1);
  } else {
    const int last = col - len + 1;
    if (row < 0 || row >= kRows || last < 0 || col >= kWidth) return std::nullopt;
    if (cv.At(row, col + 1) != u'\0' || cv.At(row, last - 1) != u'\0') return std::nullopt;
    for (int i = 0; i < len; ++i) {
      const int c = col - i;
      const char16_t have = cv.At(row, c);
      if (have != u'\0') {
        if (have != w[static_cast<std::size_t>(i)] || cv.DirAt(row, c) != kDown) return std::nullopt;
        ++crossings;
      } else if (cv.At(row - 1, c) != u'\0' || cv.At(row + 1, c) != u'\0') {
        return std::nullopt;
      }
    }
    if (crossings == len) return std::nullopt;
    minC = std::min(minC, last);
    maxC = std::max(maxC, col);
    maxR = std::max(maxR, row);
    if (!RowPiecesFindThemselves(cv, row, w, col)) return std::nullopt;
  }
  if (!first && crossings == 0) return std::nullopt;
  const int width = maxC - minC + 1;
  if (width > lim.maxCols || maxR + 1 > lim.maxRows) return std::nullopt;
  return Candidate{vertical, row, col, crossings, width * (maxR + 1)};
}

void Place(Canvas& cv, const std::u16string& w, const Candidate& p) {
  const int len = static_cast<int>(w.size());
  for (int i = 0; i < len; ++i) {
    const int r = p.vertical ? i : p.row;
    const int c = p.vertical ? p.col : p.col - i;
    cv.cell[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = w[static_cast<std::size_t>(i)];
    cv.dir[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] |= p.vertical ? kDown : kAcross;
    cv.minC = std::min(cv.minC, c);
    cv.maxC = std::max(cv.maxC, c);
    cv.maxR = std::max(cv.maxR, r);
  }
  if (p.vertical) cv.hasDown[static_cast<std::size_t>(p.col)] = true;
}

int Area(const Canvas& cv) { return cv.maxC < cv.minC ? 0 : (cv.maxC - cv.minC + 1) * (cv.maxR + 1); }

std::optional<Layout> Attempt(const std::vector<LayoutWord>& cand, const LayoutLimits& lim, Rng& rng, int attempt) {
  const std::size_t n = cand.size();
  std::vector<double> pref(n);
  for (std::size_t i = 0; i < n; ++i) pref[i] = cand[i].preference + (attempt == 0 ? 0.0 : rng.Unit() * 2.5);

  // Anchor: the best of the longest words that fit, so the level shows off its longest word.
  const int longest = [&] {
    int m = 0;
    for (const auto& c : cand) {
      const int len = static_cast<int>(c.text.size());
      if (len <= std::max(lim.maxCols, lim.maxRows)) m = std::max(m, len);
    }
    return m;
  }();
  std::size_t anchor = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<int>(cand[i].text.size()) == longest && (anchor == n || pref[i] > pref[anchor])) anchor = i;
  }
  if (anchor == n) return std::nullopt;

  Canvas cv;
  std::vector<bool> used(n, false);
  std::vector<PlacedWord> placed;
  int crossings = 0;
  const bool anchorDown = attempt % 3 == 2 || static_cast<int>(cand[anchor].text.size()) > lim.maxCols;
  {
    const auto& w = cand[anchor].text;
    const auto p = anchorDown ? Check(cv, w, true, 0, kWidth / 2, lim, true)
                              : Check(cv, w, false, 0, kWidth / 2 + static_cast<int>(w.size()) / 2, lim, true);
    if (!p) return std::nullopt;
    Place(cv, w, *p);
    used[anchor] = true;
    placed.push_back({w, p->vertical, p->row, p->col});
  }

  while (static_cast<int>(placed.size()) < lim.words) {
    double bestScore = -1e18;
    std::size_t bestWord = n;
    Candidate best{};
    const int area = Area(cv);
    for (std::size_t wi = 0; wi < n; ++wi) {
      if (used[wi]) continue;
      const auto& w = cand[wi].text;
      for (int r = 0; r <= cv.maxR; ++r) {
        for (int c = cv.minC; c <= cv.maxC; ++c) {
          const char16_t have = cv.At(r, c);
          if (have == u'\0') continue;
          for (int i = 0; i < static_cast<int>(w.size()); ++i) {
            if (w[static_cast<std::size_t>(i)] != have) continue;
            std::optional<Candidate> p;
            if (r == i && !cv.hasDown[static_cast<std::size_t>(c)]) p = Check(cv, w, true, 0, c, lim, false);
            const auto h = Check(cv, w, false, r, c + i, lim, false);
            for (const auto& q : {p, h}) {
              if (!q) continue;
              const double s = pref[wi] + 1.2 * (q->crossings - 1) - 0.08 * (q->area - area) + rng.Unit() * 0.3;
              if (s > bestScore) {
                bestScore = s;
                bestWord = wi;
                best = *q;
              }
            }
          }
        }
      }
    }
    if (bestWord == n) return std::nullopt;
    Place(cv, cand[bestWord].text, best);
    used[bestWord] = true;
    crossings += best.crossings;
    placed.push_back({cand[bestWord].text, best.vertical, best.row, best.col});
  }

  Layout out;
  out.rows = cv.maxR + 1;
  out.cols = cv.maxC - cv.minC + 1;
  out.crossings = crossings;
  for (int r = 0; r < out.rows; ++r) {
    std::u16string row;
    for (int c = cv.minC; c <= cv.maxC; ++c) row += cv.At(r, c);
    out.cells.push_back(row);
  }
  double prefSum = 0;
  for (std::size_t i = 0; i < n; ++i) prefSum += used[i] ? cand[i].preference : 0.0;
  for (auto& p : placed) p.col -= cv.minC;
  out.words = std::move(placed);
  out.score = prefSum + 1.0 * crossings - 0.05 * out.rows * out.cols;
  return out;
}

}  // namespace

std::optional<Layout> BuildLayout(const std::vector<LayoutWord>& candidates, const LayoutLimits& limits, Rng& rng) {
  std::optional<Layout> best;
  for (int a = 0; a < limits.attempts; ++a) {
    auto layout = Attempt(candidates, limits, rng, a);
    if (layout && (!best || layout->score > best->score)) best = std::move(layout);
  }
  return best;
}

}  // namespace pellix::levels
