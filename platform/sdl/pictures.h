#pragma once
// The game's PNG pictures, decoded into 0xAARRGGBB pixels on worker threads. A screen's pictures
// are read ahead as soon as the screen is built, so the frames that first show them find them
// decoded; a picture needed before its worker is done is waited for, or decoded at once when no
// worker has started on it yet. Workers also make the copies of a picture at the size it rests at
// on screen, which the frames use once they are there instead of scaling the picture each time.
// Workers touch no SDL state: what they make is plain memory that the renderer turns into
// textures.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace px::sdl {

struct DecodedPicture {
  std::vector<std::uint32_t> pixels;   // 0xAARRGGBB, row by row; empty when there is no picture
  int w = 0, h = 0;
  bool opaque = false;                 // every pixel has full alpha
  std::string error;                   // why there is no picture
  bool ok() const { return !pixels.empty(); }
  std::size_t bytes() const { return pixels.size() * sizeof(std::uint32_t); }
};

// Reads one PNG file (any thread).
DecodedPicture decodePicture(const std::filesystem::path& file);
// A copy resized to w x h with a filter that keeps thin lines and edges smooth (any thread).
DecodedPicture resizePicture(const DecodedPicture& source, int w, int h);
DecodedPicture resizePixels(const std::uint32_t* argb, int srcW, int srcH, bool opaque, int w, int h);
// Writes pixels as a PNG file; false with a reason when it cannot.
bool encodePicture(const std::filesystem::path& file, const std::uint32_t* argb, int w, int h, std::string* error);

class PictureStore {
 public:
  explicit PictureStore(int workers = 2);
  // Never waits for a worker: one still reading finishes on its own and then ends.
  ~PictureStore();
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;

  // Starts the workers, if they are not yet: the first read-ahead does, so runs that never draw
  // never start a thread; a window's renderer does at once, before its first frame.
  void start();
  // Starts reading the picture on a worker unless it is read, being read or queued already;
  // `first`: ahead of every picture queued, as one a frame is about to draw.
  void prefetch(const std::string& name, bool first = false);
  // The picture, now: read ahead, waited for, or read on this thread. The caller owns it; a later
  // take() of the same name reads the file again.
  DecodedPicture take(const std::string& name);
  // Starts making the picture at w x h on a worker, unless that is under way or done: from
  // `from`, the picture's shipped pixels (fromW x fromH) when the caller holds them, rather
  // than from its file read again.
  void prefetchResized(const std::string& name, int w, int h,
                       std::shared_ptr<const std::vector<std::uint32_t>> from = nullptr, int fromW = 0, int fromH = 0,
                       bool fromOpaque = false);
  // The frame's own questions below never wait for a worker that holds the store: they answer as
  // if the picture were not there yet (or, busy(), as if a worker still read).
  // The picture at w x h once a worker has made it, taken as take() takes it; nothing while it is
  // still being made or was never asked for.
  std::optional<DecodedPicture> takeResized(const std::string& name, int w, int h);
  // Drops what was read ahead and never taken, of any size, for names not in `keep`.
  void keepOnly(const std::unordered_set<std::string>& keep);
  // Drops pictures read ahead and never taken, the largest first, until at most `bytes` are held.
  void trim(std::size_t bytes);
  // Whether the picture, at its shipped size, has been read ahead and waits to be taken.
  bool ready(const std::string& name) const;
  // Pictures queued or being read.
  bool busy() const;
  // Decoded pictures held, in bytes.
  std::size_t heldBytes() const;
  // Lets a worker free the pixels, when this is the last hold on them: unmapping a large block
  // takes a frame's thread half a millisecond.
  void dispose(std::shared_ptr<const std::vector<std::uint32_t>> pixels);

 private:
  enum class State { Queued, Reading, Ready };
  struct Entry {
    std::string name;
    int w = 0, h = 0;   // 0: the shipped size
    State state = State::Queued;
    DecodedPicture picture;
    std::shared_ptr<const std::vector<std::uint32_t>> from;   // shipped pixels to resize, if given
    int fromW = 0, fromH = 0;
    bool fromOpaque = false;
  };
  // What the workers share with the store; a worker keeps it alive until it ends.
  struct Shared {
    std::mutex mu;
    // One release a picture queued. A semaphore, not a condition variable: glibc's signal can
    // wait for waiters woken before, which would hold up the frame that queues.
    std::counting_semaphore<> wake{0};
    std::condition_variable done;
    std::deque<std::string> queue;
    std::vector<std::shared_ptr<const std::vector<std::uint32_t>>> disposals;
    std::unordered_map<std::string, Entry> entries;
    bool stopping = false;
  };
  static std::string key(const std::string& name, int w, int h);
  static void work(std::shared_ptr<Shared> s);
  void queue(const std::string& name, int w, int h, bool first, Entry from);

  std::shared_ptr<Shared> s_;
  int workers_;
  bool started_ = false;
};

}  // namespace px::sdl
