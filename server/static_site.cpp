#include "server/static_site.h"

#include "server/query.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

namespace pellix::server {
namespace fs = std::filesystem;
namespace beast = boost::beast;

namespace {

std::string_view path_part(std::string_view target) {
  const auto end = target.find_first_of("?#");
  return end == std::string_view::npos ? target : target.substr(0, end);
}

// Percent-decoding of one path segment; nothing for a bad escape or a byte that no file name
// here may hold (NUL, a slash or a backslash smuggled in encoded).
std::optional<std::string> decode_segment(std::string_view s) {
  auto out = percent_decode(s, false);
  if (!out || out->find_first_of(std::string_view("\0/\\", 3)) != std::string::npos) return std::nullopt;
  return out;
}

bool inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

}  // namespace

StaticSite::StaticSite(const fs::path& root) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec || !fs::is_directory(root_, ec)) throw std::runtime_error("not a folder: " + root.string());
}

bool StaticSite::accepts_gzip(std::string_view accept_encoding) {
  std::optional<bool> named, any;
  for (const auto& [coding, params] : beast::http::ext_list(beast::string_view(accept_encoding.data(), accept_encoding.size()))) {
    // A quality is "0", "0.", or "0.000" when it refuses, so any other digit takes it.
    bool takes = true;
    for (const auto& [name, value] : params) {
      if (beast::iequals(name, "q")) takes = value.find_first_of("123456789") != beast::string_view::npos;
    }
    if (beast::iequals(coding, "gzip") || beast::iequals(coding, "x-gzip")) named = takes;
    else if (coding == "*") any = takes;
  }
  return named.value_or(any.value_or(false));
}

bool StaticSite::is_game_endpoint(std::string_view target) {
  const std::string_view path = path_part(target);
  return path.size() >= 4 && path.substr(path.size() - 4) == ".php";
}

std::string StaticSite::content_type(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".json") return "application/json; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".txt" || ext == ".md") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<fs::path> StaticSite::resolve(std::string_view target) const {
  std::string_view path = path_part(target);
  if (path.empty() || path.front() != '/') return std::nullopt;
  fs::path p = root_;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view raw = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (raw.empty()) continue;
    auto segment = decode_segment(raw);
    if (!segment || segment->front() == '.') return std::nullopt;
    p /= *segment;
  }
  std::error_code ec;
  if (fs::is_directory(p, ec)) p /= "index.html";
  return p;
}

std::optional<beast::file> StaticSite::open_inside(const fs::path& file) const {
  std::error_code ec;
  // Links are followed only while they stay inside the folder.
  const fs::path real = fs::canonical(file, ec);
  if (ec || !inside(root_, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
  // No link swapped in after the check, and no wait on a FIFO swapped in; the size is the open file's.
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  beast::file out;
  out.native_handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxFile) {
    return std::nullopt;
  }
  return out;
}

std::optional<OpenFile> StaticSite::open(std::string_view target, bool accept_gzip) const {
  const auto file = resolve(target);
  if (!file) return std::nullopt;
  OpenFile out;
  out.content_type = content_type(*file);
  if (accept_gzip) {
    fs::path gz = *file;
    gz += ".gz";
    if (auto f = open_inside(gz)) {
      out.file = std::move(*f);
      out.gzip = true;
      return out;
    }
  }
  auto f = open_inside(*file);
  if (!f) return std::nullopt;
  out.file = std::move(*f);
  return out;
}

}  // namespace pellix::server
