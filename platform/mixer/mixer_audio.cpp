#include "platform/mixer/mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <map>
#include <type_traits>
#include <set>
#include <string_view>

#include "platform/log.h"
#include "platform/package.h"

namespace px {

struct MixerAudio::Clips {
  std::map<std::string, Mix_Chunk*> chunks;
  std::set<std::string> missing;     // reported once each
  Mix_Music* music = nullptr;
  std::string musicClip;
  std::map<int, int> loopChannels;   // loop id -> mixer channel
  int channels = 0;
};

namespace {

constexpr int kChannels = 16;
constexpr int kMaxChannels = 64;

// SDL_mixer is loaded when sound is first asked for, not when the program starts: a run that
// opens no audio device (headless, the tests) never loads it nor the dozen decoders it brings.
struct MixerApi {
  decltype(&::Mix_Init) Init = nullptr;
  decltype(&::Mix_Quit) Quit = nullptr;
  decltype(&::Mix_OpenAudio) OpenAudio = nullptr;
  decltype(&::Mix_CloseAudio) CloseAudio = nullptr;
  decltype(&::Mix_AllocateChannels) AllocateChannels = nullptr;
  decltype(&::Mix_LoadWAV) LoadWAV = nullptr;
  decltype(&::Mix_FreeChunk) FreeChunk = nullptr;
  decltype(&::Mix_PlayChannel) PlayChannel = nullptr;
  decltype(&::Mix_HaltChannel) HaltChannel = nullptr;
  decltype(&::Mix_Playing) Playing = nullptr;
  decltype(&::Mix_LoadMUS) LoadMUS = nullptr;
  decltype(&::Mix_FreeMusic) FreeMusic = nullptr;
  decltype(&::Mix_PlayMusic) PlayMusic = nullptr;
  decltype(&::Mix_HaltMusic) HaltMusic = nullptr;
  decltype(&::Mix_PauseMusic) PauseMusic = nullptr;
  decltype(&::Mix_ResumeMusic) ResumeMusic = nullptr;
  decltype(&::Mix_PausedMusic) PausedMusic = nullptr;
  decltype(&::Mix_PlayingMusic) PlayingMusic = nullptr;
};

// The library's functions, loaded once; null (logged) when it cannot be loaded.
const MixerApi* mixerApi() {
#if defined(__EMSCRIPTEN__)
  // A page links everything it has into its one module.
  static const MixerApi linked{&::Mix_Init,         &::Mix_Quit,        &::Mix_OpenAudio,  &::Mix_CloseAudio,
                               &::Mix_AllocateChannels, &::Mix_LoadWAV, &::Mix_FreeChunk, &::Mix_PlayChannel,
                               &::Mix_HaltChannel,  &::Mix_Playing,     &::Mix_LoadMUS,    &::Mix_FreeMusic,
                               &::Mix_PlayMusic,    &::Mix_HaltMusic,   &::Mix_PauseMusic, &::Mix_ResumeMusic,
                               &::Mix_PausedMusic,  &::Mix_PlayingMusic};
  return &linked;
#endif
  static const MixerApi* api = [] () -> const MixerApi* {
    void* lib = nullptr;
    for (const char* name : {"libSDL2_mixer-2.0.so.0", "libSDL2_mixer.so", "libSDL2_mixer-2.0.0.dylib", "SDL2_mixer.dll"}) {
      if ((lib = SDL_LoadObject(name))) break;
    }
    if (!lib) {
      log::line(std::string("No audio: SDL_mixer not loaded: ") + SDL_GetError());
      return nullptr;
    }
    static MixerApi a;
    bool ok = true;
    auto load = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(lib, name));
      ok = ok && fn;
    };
    load(a.Init, "Mix_Init");
    load(a.Quit, "Mix_Quit");
    load(a.OpenAudio, "Mix_OpenAudio");
    load(a.CloseAudio, "Mix_CloseAudio");
    load(a.AllocateChannels, "Mix_AllocateChannels");
    load(a.LoadWAV, "Mix_LoadWAV");
    load(a.FreeChunk, "Mix_FreeChunk");
    load(a.PlayChannel, "Mix_PlayChannel");
    load(a.HaltChannel, "Mix_HaltChannel");
    load(a.Playing, "Mix_Playing");
    load(a.LoadMUS, "Mix_LoadMUS");
    load(a.FreeMusic, "Mix_FreeMusic");
    load(a.PlayMusic, "Mix_PlayMusic");
    load(a.HaltMusic, "Mix_HaltMusic");
    load(a.PauseMusic, "Mix_PauseMusic");
    load(a.ResumeMusic, "Mix_ResumeMusic");
    load(a.PausedMusic, "Mix_PausedMusic");
    load(a.PlayingMusic, "Mix_PlayingMusic");
    if (!ok) {
      log::line(std::string("No audio: SDL_mixer lacks a function: ") + SDL_GetError());
      return nullptr;
    }
    return &a;
  }();
  return api;
}

// Only reached once a device is open, so the library is loaded.
const MixerApi& mix() { return *mixerApi(); }

// The device stays open once opened, until the process ends: closing it waits for the audio
// thread to wake from the sleep between two buffers, and no exit should wait for that.
bool g_deviceOpen = false;

// Opens the device, or keeps the one already open; false with the reason in `why`. What the
// audio libraries print while they look for a device goes to the log file, not the terminal.
bool openDevice(std::string& why) {
  const char* wanted = std::getenv("SDL_AUDIODRIVER");
  const char* current = SDL_GetCurrentAudioDriver();
  if (g_deviceOpen && wanted && *wanted && current && std::string_view(wanted) != current) {
    // Another driver asked for: the open device goes first.
    mix().CloseAudio();
    mix().Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_deviceOpen = false;
  }
  if (g_deviceOpen) return true;
  if (!mixerApi()) {
    why = "the sound library cannot be loaded";
    return false;
  }
  {
    const log::StderrToLogFile quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = std::string("no audio: ") + SDL_GetError();
      return false;
    }
    if ((mix().Init(MIX_INIT_OGG) & MIX_INIT_OGG) == 0) {
      // Ogg may still decode through the mixer's built-in decoder; a clip that fails is logged.
      log::line(std::string("Audio: Ogg support reported missing: ") + Mix_GetError());
    }
    if (mix().OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
      why = std::string("no audio device: ") + Mix_GetError();
      mix().Quit();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
  }
  g_deviceOpen = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  log::line(std::string("Audio on ") + (driver ? driver : "unknown driver"));
  return true;
}

// A clip name is a bare file name; anything that could walk out of the sounds folder is refused.
bool safeName(const std::string& clip) {
  return !clip.empty() && clip.find('/') == std::string::npos && clip.find('\\') == std::string::npos &&
         clip.find("..") == std::string::npos;
}

std::filesystem::path clipFile(const std::string& clip) {
  if (std::filesystem::path(clip).has_extension()) return asset("sounds", clip);
  for (const char* ext : {".ogg", ".wav"}) {
    auto p = asset("sounds", clip + ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return asset("sounds", clip + ".ogg");
}

Mix_Chunk* chunkFor(MixerAudio::Clips& c, const std::string& clip) {
  if (auto it = c.chunks.find(clip); it != c.chunks.end()) return it->second;
  if (c.missing.count(clip)) return nullptr;
  Mix_Chunk* chunk = nullptr;
  if (safeName(clip)) {
    const auto file = clipFile(clip);
    chunk = mix().LoadWAV(file.string().c_str());
    if (!chunk) log::line("Sound clip not loaded: " + clip + " (" + Mix_GetError() + ")");
  } else {
    log::line("Sound clip name refused: " + clip);
  }
  if (!chunk) {
    c.missing.insert(clip);
    return nullptr;
  }
  c.chunks[clip] = chunk;
  return chunk;
}

// A free channel, growing the mixer when every channel is busy so effects never cut each other.
int playOn(MixerAudio::Clips& c, Mix_Chunk* chunk, int loops) {
  int ch = mix().PlayChannel(-1, chunk, loops);
  if (ch < 0 && c.channels < kMaxChannels) {
    c.channels = mix().AllocateChannels(c.channels + 8);
    ch = mix().PlayChannel(-1, chunk, loops);
  }
  if (ch < 0) log::line(std::string("Sound not played: ") + Mix_GetError());
  return ch;
}

}  // namespace

MixerAudio::MixerAudio() : clips_(std::make_unique<Clips>()) {}

std::unique_ptr<MixerAudio> MixerAudio::open(std::string* why) {
  std::string failure;
  if (!openDevice(failure)) {
    if (why) *why = failure;
    return nullptr;
  }
  std::unique_ptr<MixerAudio> a(new MixerAudio());
  a->clips_->channels = mix().AllocateChannels(kChannels);
  return a;
}

MixerAudio::~MixerAudio() {
  mix().HaltChannel(-1);
  mix().HaltMusic();
  for (auto& [name, chunk] : clips_->chunks) mix().FreeChunk(chunk);
  if (clips_->music) mix().FreeMusic(clips_->music);
}

void MixerAudio::playEffect(const std::string& clip) {
  RecordingAudio::playEffect(clip);
  if (Mix_Chunk* chunk = chunkFor(*clips_, clip)) playOn(*clips_, chunk, 0);
}

void MixerAudio::setMusic(const std::string& clip) {
  RecordingAudio::setMusic(clip);
  Clips& c = *clips_;
  if (clip == c.musicClip) return;
  if (c.music) {
    mix().HaltMusic();
    mix().FreeMusic(c.music);
    c.music = nullptr;
  }
  c.musicClip = clip;
  if (clip.empty()) return;
  if (!safeName(clip)) {
    log::line("Music name refused: " + clip);
    return;
  }
  c.music = mix().LoadMUS(clipFile(clip).string().c_str());
  if (!c.music) {
    log::line("Music not loaded: " + clip + " (" + Mix_GetError() + ")");
    return;
  }
  if (musicPlaying) mix().PlayMusic(c.music, -1);
}

void MixerAudio::playMusic() {
  RecordingAudio::playMusic();
  if (!clips_->music) return;
  if (mix().PausedMusic()) mix().ResumeMusic();
  else if (!mix().PlayingMusic()) mix().PlayMusic(clips_->music, -1);   // the tracks are loops
}

void MixerAudio::pauseMusic() {
  RecordingAudio::pauseMusic();
  if (clips_->music) mix().PauseMusic();
}

int MixerAudio::playLoop(const std::string& clip) {
  const int id = RecordingAudio::playLoop(clip);
  if (Mix_Chunk* chunk = chunkFor(*clips_, clip)) {
    const int ch = playOn(*clips_, chunk, -1);
    if (ch >= 0) clips_->loopChannels[id] = ch;
  }
  return id;
}

void MixerAudio::stopLoop(int id) {
  RecordingAudio::stopLoop(id);
  if (auto it = clips_->loopChannels.find(id); it != clips_->loopChannels.end()) {
    mix().HaltChannel(it->second);
    clips_->loopChannels.erase(it);
  }
}

void MixerAudio::vibrate() {
  RecordingAudio::vibrate();
  log::line("Vibrate: no vibration on this device");
}

int MixerAudio::channelsPlaying() const { return mix().Playing(-1); }

bool MixerAudio::musicAudible() const { return mix().PlayingMusic() && !mix().PausedMusic(); }

std::unique_ptr<AudioDevice> openAudio() {
  if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && std::string_view(driver) == "dummy") {
    // The dummy driver plays nothing; opening it would only start an audio thread.
    log::line("Audio: the dummy driver is asked for; sound goes to the recording stand-in");
    return std::make_unique<RecordingAudio>();
  }
  std::string why;
  if (auto mixer = MixerAudio::open(&why)) return mixer;
  log::line("No sound (" + why + "): sound goes to the recording stand-in, silent");
  return std::make_unique<RecordingAudio>();
}

}  // namespace px
