// fuzz-libs: pellix_server
// fuzz-parts: server
// The server's request handling on an in-memory store: each input is a sequence of request targets, one a
// line. "$G" and "$R" stand for the last game id and request id the server answered (a fuzzer cannot guess
// 128 random bits); a line "+N" moves the clock N milliseconds, "!" sweeps, "~" restarts the server on the
// same store.
#include "online/wire.h"
#include "server/clock.h"
#include "server/game_server.h"
#include "server/memory_storage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace pellix::server;

std::vector<Level> levels() {
  Level a{"1", "23", "سلا10م02", "س,ل,ا,م", "سام,", "2", ""};
  Level b{"2", "22", "با1ر02", "ب,ا,ر", "راب,", "1", ""};
  std::vector<Level> out{a, b};
  for (auto& l : out) l.full_board = full_board(l.rowCol, l.tbl).value_or("");
  return out;
}

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size()) s.replace(at, what.size(), with);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Level> kLevels = levels();
  Settings settings;
  settings.limits = Limits{{0, 0}, {0, 0}, {0, 0}};
  MemoryStorage store;
  ManualClock clock;
  auto server = std::make_unique<GameServer>(settings, kLevels, store, clock, nullptr);
  std::string game_id = "0", request_id = "0";
  std::string_view in(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  while (!in.empty() && lines++ < 64) {
    const auto nl = in.find('\n');
    std::string line(in.substr(0, nl));
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.empty()) continue;
    if (line[0] == '+') {
      long ms = 0;
      for (char c : line.substr(1, 7)) {
        if (c < '0' || c > '9') break;
        ms = ms * 10 + (c - '0');
      }
      clock.advance(std::chrono::milliseconds(ms));
      continue;
    }
    if (line == "!") {
      server->sweep();
      continue;
    }
    if (line == "~") {
      server.reset();
      server = std::make_unique<GameServer>(settings, kLevels, store, clock, nullptr);
      continue;
    }
    replace_all(line, "$G", game_id);
    replace_all(line, "$R", request_id);
    // As the HTTP layer answers it: once stored, with what the store decided.
    const Reply r = server->resolve(server->handle(line, "127.0.0.1"));
    // A caught exception answers 500: always a fault of the server, never of the input. The memory store
    // never fails, so neither does a reply that waited for it.
    if (r.status != 200 && r.status != 400 && r.status != 403 && r.status != 429) __builtin_trap();
    if (r.json) {
      pellix::wire::JsonResponse g;
      if (pellix::wire::parse_record(r.body, g) && !g.gameID.empty()) game_id = g.gameID;
      pellix::wire::JsonRequestResponse q;
      if (pellix::wire::parse_record(r.body, q) && !q.requestID.empty()) request_id = q.requestID;
    }
  }
  return 0;
}
