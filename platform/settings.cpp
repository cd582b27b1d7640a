#include "platform/settings.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace px {
namespace {

using nlohmann::json;

std::string clean(std::string_view s) {
  if (utf8::valid(s)) return std::string(s);
  return utf8::fromU16(utf8::toU16(s));
}

// Reads the file's JSON object into out; an explanation when it is not one of ints and strings.
bool decode(const std::string& bytes, std::map<std::string, std::variant<int, std::string>, std::less<>>& out,
            std::string& why) {
  if (!utf8::valid(bytes)) {
    why = "not UTF-8 text";
    return false;
  }
  json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) {
    why = "not JSON";
    return false;
  }
  if (!doc.is_object()) {
    why = "not a JSON object";
    return false;
  }
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      out.insert_or_assign(key, value.get<std::string>());
    } else if (value.is_number_integer()) {
      // Non-negative numbers arrive as number_unsigned, which may exceed the int64 range.
      const bool fits = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= std::numeric_limits<int>::max()
                            : value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                  value.get<std::int64_t>() <= std::numeric_limits<int>::max();
      if (!fits) {
        why = "value of " + key + " is not a 32-bit integer";
        return false;
      }
      out.insert_or_assign(key, static_cast<int>(value.get<std::int64_t>()));
    } else {
      why = "value of " + key + " is neither an integer nor a string";
      return false;
    }
  }
  return true;
}


}  // namespace

bool Settings::load(const std::filesystem::path& file) {
  values_.clear();
  file_ = file;
  dirty_ = false;
  failing_ = false;

  std::error_code ec;
  const std::filesystem::path tmp = files::tempPathFor(file);
  if (std::filesystem::exists(std::filesystem::symlink_status(tmp, ec))) {
    std::filesystem::remove(tmp, ec);
    log::line("Settings: removed an unfinished write");
  }

  const auto status = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(status)) return true;   // fresh install

  std::string why = "cannot be read";
  const std::optional<std::string> bytes = files::readAll(file);
  if (bytes && decode(*bytes, values_, why)) return true;

  values_.clear();
  const std::filesystem::path aside = corruptAsideName(file);
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    log::line("Settings file unreadable (" + why + "), could not be kept aside: " + ec.message());
  } else {
    log::line("Settings file unreadable, kept as " + aside.filename().string());
    log::line("Settings: " + file.filename().string() + " " + why);
  }
  return false;
}

int Settings::getInt(std::string_view key, int def) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : def;
}

std::string Settings::getString(std::string_view key, std::string_view def) const {
  const auto it = values_.find(key);
  if (it != values_.end())
    if (const std::string* v = std::get_if<std::string>(&it->second)) return *v;
  return std::string(def);
}

void Settings::set(std::string_view key, Value value) {
  const std::string k = clean(key);
  const auto it = values_.find(k);
  if (it != values_.end()) {
    if (it->second == value) return;   // rewriting the same value costs no disk write
    it->second = std::move(value);
  } else {
    values_.emplace(k, std::move(value));
  }
  dirty_ = true;
}

void Settings::setInt(std::string_view key, int value) { set(key, value); }

void Settings::setString(std::string_view key, std::string_view value) { set(key, clean(value)); }

bool Settings::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Settings::deleteKey(std::string_view key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}

void Settings::deleteAll() {
  if (values_.empty()) return;
  values_.clear();
  dirty_ = true;
}

void Settings::flush() {
  if (!dirty_ || file_.empty()) return;
  std::string error;
  if (!files::writeAtomic(file_, dumpJson() + "\n", &error)) {
    if (!failing_) log::line("Settings not written, kept in memory: " + error);
    failing_ = true;
    return;
  }
  if (failing_) log::line("Settings written again");
  failing_ = false;
  dirty_ = false;
  if (onWritten) onWritten();
}

std::string Settings::dumpJson() const {
  json doc = json::object();
  for (const auto& [key, value] : values_) {
    if (const int* i = std::get_if<int>(&value))
      doc[key] = *i;
    else
      doc[key] = std::get<std::string>(value);
  }
  // Keys and values are valid UTF-8 by construction; replace guards the dump regardless.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace px
