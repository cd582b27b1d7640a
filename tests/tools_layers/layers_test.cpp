#include "tools/layers/layers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace pellix::layers {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string describe(const std::vector<Violation>& v) {
  std::string out;
  for (const auto& x : v) out += x.file + ":" + std::to_string(x.line) + ": " + x.what + "\n";
  return out;
}

TEST(Layers, TheSourceTreeLooksOnlyDown) {
  Rules rules;
  std::string error;
  ASSERT_TRUE(parseRules(read(fs::path(PELLIX_SOURCE_DIR) / "tools/layers/layers.txt"), rules, error)) << error;
  const auto violations = check(PELLIX_SOURCE_DIR, rules);
  EXPECT_TRUE(violations.empty()) << describe(violations);
}

constexpr const char* kRules = R"(
low
mid side   # one layer: neither may reach the other
top
outside server: low/wire.h
outside tests: *
system SDL low
)";

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> expect;  // file:line of each violation, in report order
};

const Case kCases[] = {
    {"DownwardIncludesAndLinksPass",
     {{"top/a.cpp", "#include \"mid/b.h\"\n#include \"low/c.h\"\n#include <vector>\n"},
      {"mid/b.h", "// #include \"top/a.h\" in a comment is no include\n"},
      {"mid/CMakeLists.txt", "add_library(mid_lib STATIC b.cpp)\ntarget_link_libraries(mid_lib PUBLIC\n  low_lib)\n"},
      {"low/CMakeLists.txt", "add_library(low_lib STATIC c.cpp)\n"}},
     {}},
    {"UpwardAndSameLayerIncludesFail",
     {{"low/a.cpp", "#include \"low/x.h\"\n#include \"top/b.h\"\n"},
      {"mid/c.cpp", "#include \"side/d.h\"\n"}},
     {"low/a.cpp:2", "mid/c.cpp:1"}},
    {"LinksUpAndAcrossAreCaught",
     {{"low/CMakeLists.txt", "add_library(low_lib STATIC a.cpp)\n# target_link_libraries(low_lib top_lib)\n"
                             "target_link_libraries(low_lib PUBLIC top_lib)\n"},
      {"top/CMakeLists.txt", "add_library(top_lib STATIC b.cpp)\ntarget_link_libraries(low_lib PUBLIC side_lib)\n"},
      {"side/CMakeLists.txt", "add_library(side_lib STATIC c.cpp)\n"}},
     {"low/CMakeLists.txt:3", "top/CMakeLists.txt:2", "top/CMakeLists.txt:2"}},
    {"OutsideFoldersKeepToTheirExceptions",
     {{"server/a.cpp", "#include \"server/b.h\"\n#include \"low/wire.h\"\n#include \"low/other.h\"\n"},
      {"tests/t.cpp", "#include \"top/a.h\"\n#include <SDL.h>\n"}},
     {"server/a.cpp:3"}},
    {"SystemHeadersOnlyInTheirFolder",
     {{"low/sdl/w.cpp", "#include <SDL.h>\n"}, {"mid/x.cpp", "#include <SDL_image.h>\n#include <SDLmore>\n"}},
     {"mid/x.cpp:1"}},
    {"BuildAndDotFoldersAreSkipped",
     {{"build/low/a.cpp", "#include \"top/b.h\"\n"}, {".git/low/a.cpp", "#include \"top/b.h\"\n"}},
     {}},
};

class LayerCases : public ::testing::TestWithParam<Case> {};

TEST_P(LayerCases, Violations) {
  const Case& c = GetParam();
  const fs::path root = fs::temp_directory_path() / ("pellix_layers_" + std::string(c.name));
  fs::remove_all(root);
  for (const auto& [file, text] : c.files) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  }
  Rules rules;
  std::string error;
  ASSERT_TRUE(parseRules(kRules, rules, error)) << error;
  std::vector<std::string> got;
  const auto violations = check(root, rules);
  for (const auto& v : violations) got.push_back(v.file + ":" + std::to_string(v.line));
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = c.expect;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << describe(violations);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Trees, LayerCases, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Layers, ABrokenListIsRefused) {
  Rules rules;
  std::string error;
  EXPECT_FALSE(parseRules("low\nsystem SDL\n", rules, error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_FALSE(parseRules("# nothing\n", rules, error));
}

}  // namespace
}  // namespace pellix::layers
