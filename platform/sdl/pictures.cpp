#include "platform/sdl/pictures.h"

#include <png.h>
#include <stb_image_resize.h>
#ifdef PELLIX_HAVE_WEBP
#include <webp/decode.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/package.h"
#include "platform/threads.h"

namespace px::sdl {
namespace {

// The bytes of a 0xAARRGGBB word as they lie in memory.
constexpr png_uint_32 kArgbInMemory = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
constexpr png_uint_32 kLargest = 8192;

bool allOpaque(const std::vector<std::uint32_t>& px) {
  return std::all_of(px.begin(), px.end(), [](std::uint32_t v) { return (v >> 24) == 0xFF; });
}

#ifdef PELLIX_HAVE_WEBP
// The page's pictures keep their names and hold WebP: told apart by their first bytes.
bool decodeWebp(const std::filesystem::path& file, DecodedPicture& out) {
  std::ifstream in(file, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) {
    return false;
  }
  in.seekg(0);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0 || w > static_cast<int>(kLargest) ||
      h > static_cast<int>(kLargest)) {
    out.error = "not a readable WebP picture";
    return true;
  }
  out.w = w;
  out.h = h;
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // 0xAARRGGBB words: B, G, R, A in a little-endian machine's memory.
  auto* dst = reinterpret_cast<std::uint8_t*>(out.pixels.data());
  const std::size_t size = out.pixels.size() * 4;
  const bool ok = std::endian::native == std::endian::little
                      ? WebPDecodeBGRAInto(bytes.data(), bytes.size(), dst, size, w * 4) != nullptr
                      : WebPDecodeARGBInto(bytes.data(), bytes.size(), dst, size, w * 4) != nullptr;
  if (!ok) {
    out = {};
    out.error = "not a readable WebP picture";
    return true;
  }
  out.opaque = allOpaque(out.pixels);
  return true;
}
#endif

}  // namespace

DecodedPicture decodePicture(const std::filesystem::path& file) {
  DecodedPicture out;
#ifdef PELLIX_HAVE_WEBP
  if (decodeWebp(file, out)) return out;
#endif
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    out.error = image.message;
    return out;
  }
  if (image.width == 0 || image.height == 0 || image.width > kLargest || image.height > kLargest) {
    png_image_free(&image);
    out.error = "no pixels, or more than 8192 a side";
    return out;
  }
  image.format = kArgbInMemory;
  out.w = static_cast<int>(image.width);
  out.h = static_cast<int>(image.height);
  out.pixels.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    out.error = image.message;
    png_image_free(&image);
    out.pixels.clear();
    return out;
  }
  out.opaque = allOpaque(out.pixels);
  return out;
}

DecodedPicture resizePicture(const DecodedPicture& src, int w, int h) {
  if (!src.ok()) {
    DecodedPicture out;
    out.error = "nothing to resize";
    return out;
  }
  return resizePixels(src.pixels.data(), src.w, src.h, src.opaque, w, h);
}

DecodedPicture resizePixels(const std::uint32_t* argb, int srcW, int srcH, bool opaque, int w, int h) {
  DecodedPicture out;
  if (!argb || srcW <= 0 || srcH <= 0 || w <= 0 || h <= 0) {
    out.error = "nothing to resize";
    return out;
  }
  out.w = w;
  out.h = h;
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // On a little-endian machine a 0xAARRGGBB word is B, G, R, A in memory: alpha is channel 3.
  const int alpha = std::endian::native == std::endian::little ? 3 : 0;
  stbir_resize_uint8_srgb(reinterpret_cast<const unsigned char*>(argb), srcW, srcH, srcW * 4,
                          reinterpret_cast<unsigned char*>(out.pixels.data()), w, h, w * 4, 4, alpha, 0);
  out.opaque = opaque;
  return out;
}

bool encodePicture(const std::filesystem::path& file, const std::uint32_t* argb, int w, int h, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = kArgbInMemory;
  if (!png_image_write_to_file(&image, file.c_str(), 0, argb, 0, nullptr)) {
    if (error) *error = "cannot write " + file.string() + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

PictureStore::PictureStore(int workers) : s_(std::make_shared<Shared>()), workers_(std::max(0, workers)) {}

PictureStore::~PictureStore() {
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->stopping = true;
    s_->queue.clear();
  }
  s_->wake.release(std::max(workers_, 1));
}

std::string PictureStore::key(const std::string& name, int w, int h) {
  return w > 0 ? name + "@" + std::to_string(w) + "x" + std::to_string(h) : name;
}

void PictureStore::queue(const std::string& name, int w, int h, bool first, Entry from) {
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    std::string k = key(name, w, h);
    if (auto it = s_->entries.find(k); it != s_->entries.end()) {
      // Wanted now: ahead of what was only read ahead.
      if (first && it->second.state == State::Queued) {
        s_->queue.erase(std::remove(s_->queue.begin(), s_->queue.end(), k), s_->queue.end());
        s_->queue.push_front(std::move(k));
      }
      return;
    }
    Entry e = std::move(from);
    e.name = name;
    e.w = w;
    e.h = h;
    e.state = State::Queued;
    s_->entries.emplace(k, std::move(e));
    if (first) s_->queue.push_front(std::move(k));
    else s_->queue.push_back(std::move(k));
  }
  start();
  s_->wake.release();
}

void PictureStore::start() {
  // Detached: a store that goes never waits for a picture half read.
  if (started_) return;
  started_ = true;
  for (int i = 0; i < workers_; ++i) std::thread(work, s_).detach();
}

void PictureStore::prefetch(const std::string& name, bool first) { queue(name, 0, 0, first, Entry{}); }

void PictureStore::prefetchResized(const std::string& name, int w, int h,
                                   std::shared_ptr<const std::vector<std::uint32_t>> from, int fromW, int fromH,
                                   bool fromOpaque) {
  if (w <= 0 || h <= 0) return;
  Entry e;
  if (from && fromW > 0 && fromH > 0 &&
      from->size() >= static_cast<std::size_t>(fromW) * static_cast<std::size_t>(fromH)) {
    e.from = std::move(from);
    e.fromW = fromW;
    e.fromH = fromH;
    e.fromOpaque = fromOpaque;
  }
  queue(name, w, h, false, std::move(e));
}

void PictureStore::work(std::shared_ptr<Shared> s) {
  runsBesideFrames();
  for (;;) {
    s->wake.acquire();
    std::unique_lock<std::mutex> lock(s->mu);
    if (s->stopping) return;
    if (!s->disposals.empty()) {
      auto gone = std::move(s->disposals);
      s->disposals.clear();
      lock.unlock();
      gone.clear();
      lock.lock();
      if (s->stopping) return;
    }
    if (s->queue.empty()) continue;   // what it was released for was taken on the frame's thread
    const std::string k = std::move(s->queue.front());
    s->queue.pop_front();
    auto it = s->entries.find(k);
    if (it == s->entries.end() || it->second.state != State::Queued) continue;
    it->second.state = State::Reading;
    const std::string name = it->second.name;
    const int w = it->second.w, h = it->second.h;
    // Held by the worker alone once the frame lets the shipped picture go.
    std::shared_ptr<const std::vector<std::uint32_t>> from = std::move(it->second.from);
    const int fromW = it->second.fromW, fromH = it->second.fromH;
    const bool fromOpaque = it->second.fromOpaque;
    lock.unlock();
    DecodedPicture p;
    if (from && w > 0) {
      p = resizePixels(from->data(), fromW, fromH, fromOpaque, w, h);
      from.reset();
    } else {
      p = decodePicture(asset("pictures", name + ".png"));
      if (p.ok() && w > 0) p = resizePicture(p, w, h);
    }
    lock.lock();
    it = s->entries.find(k);
    if (it != s->entries.end()) {
      it->second.picture = std::move(p);
      it->second.state = State::Ready;
    }
    s->done.notify_all();
  }
}

DecodedPicture PictureStore::take(const std::string& name) {
  std::unique_lock<std::mutex> lock(s_->mu);
  auto& entries = s_->entries;
  auto it = entries.find(name);
  if (it != entries.end() && it->second.state == State::Reading) {
    s_->done.wait(lock, [&] {
      it = entries.find(name);
      return it == entries.end() || it->second.state != State::Reading;
    });
  }
  if (it != entries.end() && it->second.state == State::Ready) {
    DecodedPicture p = std::move(it->second.picture);
    entries.erase(it);
    return p;
  }
  // Not read ahead, or still queued: read it here rather than wait for a worker to get to it.
  if (it != entries.end()) {
    entries.erase(it);
    s_->queue.erase(std::remove(s_->queue.begin(), s_->queue.end(), name), s_->queue.end());
  }
  lock.unlock();
  return decodePicture(asset("pictures", name + ".png"));
}

std::optional<DecodedPicture> PictureStore::takeResized(const std::string& name, int w, int h) {
  // The frame asks again next time rather than wait for a worker that holds the lock.
  std::unique_lock<std::mutex> lock(s_->mu, std::try_to_lock);
  if (!lock) return std::nullopt;
  auto it = s_->entries.find(key(name, w, h));
  if (it == s_->entries.end() || it->second.state != State::Ready) return std::nullopt;
  DecodedPicture p = std::move(it->second.picture);
  s_->entries.erase(it);
  return p;
}

void PictureStore::keepOnly(const std::unordered_set<std::string>& keep) {
  std::lock_guard<std::mutex> lock(s_->mu);
  for (auto it = s_->entries.begin(); it != s_->entries.end();) {
    if (keep.count(it->second.name) || it->second.state == State::Reading) {
      ++it;
      continue;
    }
    s_->queue.erase(std::remove(s_->queue.begin(), s_->queue.end(), it->first), s_->queue.end());
    it = s_->entries.erase(it);
  }
}

void PictureStore::trim(std::size_t bytes) {
  std::unique_lock<std::mutex> lock(s_->mu, std::try_to_lock);
  if (!lock) return;   // the next frame trims
  std::size_t held = 0;
  std::vector<std::pair<std::size_t, std::string>> ready;
  for (const auto& [k, e] : s_->entries) {
    held += e.picture.bytes();
    if (e.state == State::Ready && e.w == 0) ready.emplace_back(e.picture.bytes(), k);
  }
  std::sort(ready.rbegin(), ready.rend());
  for (const auto& [size, k] : ready) {
    if (held <= bytes) break;
    s_->entries.erase(k);
    held -= size;
  }
}

bool PictureStore::ready(const std::string& name) const {
  std::unique_lock<std::mutex> lock(s_->mu, std::try_to_lock);
  if (!lock) return false;
  const auto it = s_->entries.find(name);
  return it != s_->entries.end() && it->second.state == State::Ready;
}

bool PictureStore::busy() const {
  std::unique_lock<std::mutex> lock(s_->mu, std::try_to_lock);
  if (!lock) return true;
  return std::any_of(s_->entries.begin(), s_->entries.end(),
                     [](const auto& e) { return e.second.state != State::Ready; });
}

void PictureStore::dispose(std::shared_ptr<const std::vector<std::uint32_t>> pixels) {
  if (!pixels) return;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->disposals.push_back(std::move(pixels));
  }
  start();
  s_->wake.release();
}

std::size_t PictureStore::heldBytes() const {
  std::lock_guard<std::mutex> lock(s_->mu);
  std::size_t n = 0;
  for (const auto& [name, e] : s_->entries) n += e.picture.bytes();
  return n;
}

}  // namespace px::sdl
