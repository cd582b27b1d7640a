// The web build's files, served beside the game's endpoints so that the page and its requests
// share one origin (pellix-server --web DIR).
#pragma once

#include <boost/beast/core/file.hpp>

#include <cstdint>
#include <ctime>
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
  std::uint64_t size = 0;
  // Strong: the bytes sent change with the file's size or modification time, and the gzip copy is
  // another representation with a tag of its own.
  std::string etag;
  std::time_t modified = 0;
  std::string last_modified;  // HTTP date of `modified`
  // "no-cache" (kept, asked again each time) unless the name carries its content's hash, as the
  // build names the large files: those never change under their name.
  std::string cache_control;
};

class StaticSite {
 public:
  // Files larger than this are not served (the site's largest is a few megabytes).
  static constexpr std::uintmax_t kMaxFile = 64u << 20;

  // Throws std::runtime_error when root is not a readable folder.
  explicit StaticSite(const std::filesystem::path& root);

  // The file a request target names ("/" and folders mean their index.html). Nothing for a target
  // that is malformed, names no regular file, or leads outside the folder by "..", an encoded
  // separator or a link; names with a leading dot (".git") are never served, nor is a link to one. With accept_gzip a
  // "FILE.gz" beside the file is served in its place.
  std::optional<OpenFile> open(std::string_view target, bool accept_gzip) const;

  // Whether an Accept-Encoding value takes gzip: named (or "x-gzip"), else through "*", with a
  // quality above 0 ("gzip;q=0" refuses it).
  static bool accepts_gzip(std::string_view accept_encoding);

  // The game's own requests ("/login.php?..."): never looked up among the files.
  static bool is_game_endpoint(std::string_view target);
  static std::string content_type(const std::filesystem::path& file);

  // The methods the site answers: HEAD as GET without the body, OPTIONS with this list.
  static constexpr std::string_view kMethods = "GET, HEAD, OPTIONS";

  // Whether the client's copy, as If-None-Match or else If-Modified-Since describe it, is the
  // file's current one (answered 304 Not Modified).
  static bool still_current(const OpenFile& file, std::string_view if_none_match, std::string_view if_modified_since);

  // "pellix.0123abcd.wasm": a dot-separated part of at least 8 hex digits before the extension.
  static bool is_content_named(std::string_view file_name);

  static std::string http_date(std::time_t t);
  static std::optional<std::time_t> parse_http_date(std::string_view text);

 private:
  std::optional<std::filesystem::path> resolve(std::string_view target) const;
  std::optional<OpenFile> open_inside(const std::filesystem::path& file) const;

  std::filesystem::path root_;  // canonical
};

}  // namespace pellix::server
