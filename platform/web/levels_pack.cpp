#include "platform/web/levels_pack.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace px::web {
namespace {

struct Lines {
  std::string text;
  size_t at = 0;
  bool next(std::string_view& line) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    return true;
  }
};

bool exec(sqlite3* db, const std::string& sql, std::string& error) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = sqlite3_errmsg(db);
  return false;
}

// A text's letters, each its whole UTF-8 sequence.
std::vector<std::string_view> letterSequences(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Bytes from 128 on stand for the letters of the pack's list.
bool unpackText(std::string_view v, const std::vector<std::string>& letters, std::string& text) {
  text.clear();
  for (const char ch : v) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      text += ch;
    } else if (b - 0x80u < letters.size()) {
      text += letters[b - 0x80u];
    } else {
      return false;
    }
  }
  return true;
}

// Comma-separated decoded bonus words back in the form the game's decoder reads (keeps letters 0
// and 2, then 4 up to the last): each word of letters w0 w1 ... as w0 f w1 f w2 ... f.
std::string withFiller(const std::string& words, const std::string& filler) {
  std::string out;
  size_t at = 0;
  while (true) {
    const size_t end = std::min(words.find(',', at), words.size());
    std::string_view word = std::string_view(words).substr(at, end - at);
    if (!word.empty()) {
      // The decoder counts UTF-16 units, one per Persian letter.
      const std::vector<std::string_view> units = letterSequences(word);
      for (size_t i = 0; i < units.size(); ++i) {
        out += units[i];
        if (i < 2) out += filler;
      }
      out += filler;
    }
    if (end == words.size()) break;
    out += ',';
    at = end + 1;
  }
  return out;
}

}  // namespace

bool unpackLevels(const std::string& from, const std::string& to, std::string& error) {
  Lines in;
  {
    std::ifstream file(from, std::ios::binary);
    if (!file) {
      error = from + ": cannot be read";
      return false;
    }
    in.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::string_view magic, pageSize, letterLine, tableCount;
  if (!in.next(magic) || magic != "pellix-levels 2" || !in.next(pageSize) || !in.next(letterLine) ||
      !in.next(tableCount)) {
    error = from + ": not a packed level database";
    return false;
  }
  // Byte 128 + i stands for the i-th letter (UTF-8 sequences, one after another).
  std::vector<std::string> letters;
  for (const std::string_view letter : letterSequences(letterLine)) letters.emplace_back(letter);
  std::remove(to.c_str());
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open(to.c_str(), &raw);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  if (opened != SQLITE_OK) {
    error = to + ": " + sqlite3_errmsg(raw);
    return false;
  }
  if (!exec(db.get(), "PRAGMA page_size = " + std::to_string(std::stoi(std::string(pageSize))), error) ||
      !exec(db.get(), "PRAGMA journal_mode = OFF", error) || !exec(db.get(), "BEGIN", error)) {
    return false;
  }
  const int tables = std::stoi(std::string(tableCount));
  for (int t = 0; t < tables; ++t) {
    std::string_view create, name, shape, types;
    if (!in.next(create) || !in.next(name) || !in.next(shape) || !in.next(types)) {
      error = from + ": cut short";
      return false;
    }
    if (!exec(db.get(), std::string(create), error)) return false;
    size_t rows = 0, cols = 0;
    std::istringstream(std::string(shape)) >> rows >> cols;
    if (cols == 0 || types.size() != cols) {
      error = from + ": table " + std::string(name) + " has no columns or types";
      return false;
    }
    // The values come column after column: each column's start, then rows in rowid order.
    std::vector<std::string_view> values(rows * cols);
    for (size_t c = 0; c < cols; ++c) {
      for (size_t r = 0; r < rows; ++r) {
        if (!in.next(values[r * cols + c])) {
          error = from + ": cut short in " + std::string(name);
          return false;
        }
      }
    }
    std::string insert = "INSERT INTO \"" + std::string(name) + "\" VALUES (";
    for (size_t c = 0; c < cols; ++c) insert += c ? ",?" : "?";
    insert += ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db.get());
      return false;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(st, sqlite3_finalize);
    std::string text;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols; ++c) {
        const std::string_view v = values[r * cols + c];
        const int at = static_cast<int>(c + 1);
        if (types[c] == 'i') {
          sqlite3_bind_int64(st, at, std::stoll(std::string(v)));
          continue;
        }
        if (!unpackText(v, letters, text)) {
          error = from + ": a byte with no letter";
          return false;
        }
        if (types[c] == 'w') text = withFiller(text, letters.empty() ? std::string("-") : letters[0]);
        sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
      if (sqlite3_step(st) != SQLITE_DONE) {
        error = sqlite3_errmsg(db.get());
        return false;
      }
      sqlite3_reset(st);
    }
  }
  if (in.at != in.text.size()) {
    error = from + ": more than its tables hold";
    return false;
  }
  return exec(db.get(), "COMMIT", error);
}

}  // namespace px::web
