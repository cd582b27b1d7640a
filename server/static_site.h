// The web build's files, served beside the game's endpoints so that the page and its requests
// share one origin (pellix-server --web DIR).
#pragma once

#include <boost/beast/core/file.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::server {

// A site file opened after the checks, to be sent in chunks as the connection takes it.
struct OpenFile {
  boost::beast::file file;
  std::string content_type;
  bool gzip = false;  // the gzip copy ("FILE.gz" beside the file)
};

class StaticSite {
 public:
  // Files larger than this are not served (the site's largest is a few megabytes).
  static constexpr std::uintmax_t kMaxFile = 64u << 20;

  // Throws std::runtime_error when root is not a readable folder.
  explicit StaticSite(const std::filesystem::path& root);

  // The file a request target names ("/" and folders mean their index.html). Nothing for a target
  // that is malformed, names no regular file, or leads outside the folder by "..", an encoded
  // separator or a link; names with a leading dot (".git") are never served. With accept_gzip a
  // "FILE.gz" beside the file is served in its place.
  std::optional<OpenFile> open(std::string_view target, bool accept_gzip) const;

  // Whether an Accept-Encoding value takes gzip: named (or "x-gzip"), else through "*", with a
  // quality above 0 ("gzip;q=0" refuses it).
  static bool accepts_gzip(std::string_view accept_encoding);

  // The game's own requests ("/login.php?..."): never looked up among the files.
  static bool is_game_endpoint(std::string_view target);
  static std::string content_type(const std::filesystem::path& file);

 private:
  std::optional<std::filesystem::path> resolve(std::string_view target) const;
  std::optional<boost::beast::file> open_inside(const std::filesystem::path& file) const;

  std::filesystem::path root_;  // canonical
};

}  // namespace pellix::server
