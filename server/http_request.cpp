/*
 * Splits one HTTP/1.x request head into views of the caller's buffer, so the results hold only
 * while those bytes stay in place. The blank line that ends the head is looked for first, and
 * nothing is split before it has come. The request line is then cut at its spaces, and each header
 * line is checked in full, even when its name is not one that is kept. The small helpers above the
 * parser test characters, compare names and trim blanks.
 */
#include "server/http_request.h"

#include <cstring>

namespace pellix::server {

namespace {

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero, so without the first test a NUL byte would count as a
  // token character.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// Folds only `a`, so `lower` must already be in lower case.
bool same_name(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Connection's comma-separated options: "close" and "keep-alive" are the ones that matter.
void read_connection(std::string_view v, bool& close, bool& keep) {
  // The flags are only ever set, so several Connection headers add up.
  while (!v.empty()) {
    const std::size_t comma = v.find(',');
    const std::string_view item = trim(v.substr(0, comma));
    if (same_name(item, "close")) close = true;
    if (same_name(item, "keep-alive")) keep = true;
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
}

}  // namespace

HeadStatus parse_request_head(std::string_view in, std::size_t limit, RequestHead& out) {
  std::size_t start = 0;
  while (in.substr(start, 2) == "\r\n") start += 2;
  const std::size_t end = in.find("\r\n\r\n", start);
  // The caller must be able to buffer more than `limit` bytes, or an endless head would stay
  // Incomplete.
  if (end == std::string_view::npos) return in.size() > limit ? HeadStatus::Bad : HeadStatus::Incomplete;
  if (end + 4 > limit) return HeadStatus::Bad;
  out = RequestHead{};
  out.size = end + 4;
  // For "GET /a HTTP/1.1" and a blank line, `end` is 15, `size` 19 and `head` 17 bytes. The CRLF
  // kept on the last line means the searches below always find one.
  std::string_view head = in.substr(start, end + 2 - start);  // every line with its CRLF

  const std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  head.remove_prefix(line_end + 2);
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return HeadStatus::Bad;
  out.method = line.substr(0, sp1);
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return HeadStatus::Bad;
  out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // Takes all that is left, so a third space makes the version match neither form.
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(out.method) || out.target.empty()) return HeadStatus::Bad;
  // Unsigned, so that bytes from 0x80 up pass instead of comparing as negative.
  for (unsigned char c : out.target) {
    if (c <= 0x20 || c == 0x7f) return HeadStatus::Bad;
  }
  if (version == "HTTP/1.1") {
    out.version = 11;
  } else if (version == "HTTP/1.0") {
    out.version = 10;
  } else {
    return HeadStatus::Bad;
  }

  bool close = false, keep = false, has_length = false;
  bool has_encoding = false;
  while (!head.empty()) {
    const std::size_t e = head.find("\r\n");
    line = head.substr(0, e);
    head.remove_prefix(e + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return HeadStatus::Bad;
    const std::string_view name = line.substr(0, colon);
    if (!is_token(name)) return HeadStatus::Bad;  // also a folded line, which starts with a blank
    const std::string_view value = trim(line.substr(colon + 1));
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return HeadStatus::Bad;
    }
    if (same_name(name, "connection")) {
      read_connection(value, close, keep);
    } else if (same_name(name, "content-length")) {
      // A request here carries no body: only a length of nothing passes, and only once.
      if (has_length || value.empty()) return HeadStatus::Bad;
      // "0" and "00" pass; "5" and "0, 0" do not.
      for (char c : value) {
        if (c != '0') return HeadStatus::Bad;
      }
      has_length = true;
    } else if (same_name(name, "transfer-encoding")) {
      return HeadStatus::Bad;
    } else if (same_name(name, "x-real-ip")) {
      // The flag, not the view, marks the first one: an empty first value is not replaced by a
      // later header.
      if (!out.has_real_ip) out.real_ip = value;
      out.has_real_ip = true;
    } else if (same_name(name, "accept-encoding")) {
      if (!has_encoding) out.accept_encoding = value;
      has_encoding = true;
    }
  }
  // "close" wins over "keep-alive"; without either, 1.1 stays open and 1.0 ends.
  out.keep_alive = !close && (out.version == 11 || keep);
  return HeadStatus::Complete;
}

}  // namespace pellix::server
