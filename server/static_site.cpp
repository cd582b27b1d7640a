#include "server/static_site.h"

#include "server/query.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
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

// Inside root, and no part below it a dot file (a link "env.txt -> .env" leads to one).
bool inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  for (; q != p.end(); ++q) {
    const std::string part = q->string();
    if (!part.empty() && part.front() == '.') return false;
  }
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One entity tag of an If-None-Match list against ours; a weak one matches by its value.
bool tag_listed(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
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
  if (ext == ".webmanifest") return "application/manifest+json; charset=utf-8";
  if (ext == ".webp") return "image/webp";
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

bool StaticSite::is_content_named(std::string_view name) {
  const auto ext = name.rfind('.');
  if (ext == std::string_view::npos || ext == 0) return false;
  const auto dot = name.rfind('.', ext - 1);
  if (dot == std::string_view::npos) return false;
  const std::string_view hash = name.substr(dot + 1, ext - dot - 1);
  if (hash.size() < 8) return false;
  for (char c : hash) {
    if (!is_hex(c)) return false;
  }
  return true;
}

std::string StaticSite::http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  // The C locale's names, whatever the process's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<std::time_t> StaticSite::parse_http_date(std::string_view text) {
  // Only the IMF-fixdate form that every current client sends; anything else is no date.
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  auto number = [&](std::size_t at, std::size_t n) -> int {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto month = kMonths.find(text.substr(8, 3));
  std::tm tm{};
  tm.tm_mday = number(5, 2);
  tm.tm_year = number(12, 4) - 1900;
  tm.tm_hour = number(17, 2);
  tm.tm_min = number(20, 2);
  tm.tm_sec = number(23, 2);
  if (month == std::string_view::npos || month % 3 != 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_year < 70 ||
      tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0) {
    return std::nullopt;
  }
  tm.tm_mon = static_cast<int>(month / 3);
  return timegm(&tm);
}

bool StaticSite::still_current(const OpenFile& file, std::string_view if_none_match,
                               std::string_view if_modified_since) {
  // A tag list, when sent, decides alone.
  if (!if_none_match.empty()) return tag_listed(if_none_match, file.etag);
  if (if_modified_since.empty()) return false;
  const auto since = parse_http_date(if_modified_since);
  // A date still to come is no date the client saw the file at.
  return since && *since <= std::time(nullptr) && file.modified <= *since;
}

std::optional<OpenFile> StaticSite::open_inside(const fs::path& file) const {
  std::error_code ec;
  // Links are followed only while they stay inside the folder.
  const fs::path real = fs::canonical(file, ec);
  if (ec || !inside(root_, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
  // No link swapped in after the check, and no wait on a FIFO swapped in; the size is the open file's.
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  OpenFile out;
  out.file.native_handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxFile) {
    return std::nullopt;
  }
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modified = st.st_mtim.tv_sec;
  out.last_modified = http_date(out.modified);
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%09ld\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  out.etag = tag;
  return out;
}

std::optional<OpenFile> StaticSite::open(std::string_view target, bool accept_gzip) const {
  const auto file = resolve(target);
  if (!file) return std::nullopt;
  std::optional<OpenFile> out;
  if (accept_gzip) {
    fs::path gz = *file;
    gz += ".gz";
    out = open_inside(gz);
    if (out) {
      out->gzip = true;
      out->etag.insert(out->etag.size() - 1, "-gz");
    }
  }
  if (!out) out = open_inside(*file);
  if (!out) return std::nullopt;
  out->content_type = content_type(*file);
  out->cache_control =
      is_content_named(file->filename().string()) ? "public, max-age=31536000, immutable" : "no-cache";
  return out;
}

}  // namespace pellix::server
