#pragma once
// Whole-file reads and crash-safe whole-file writes for the few files the game keeps itself.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace px {

// The whole content of a file, or nothing when it cannot be read (absent, a folder, no access).
std::optional<std::string> readAll(const std::filesystem::path& file);

// How much writeAtomic waits for the disk. Durable: the new content survives a power loss.
// Replace: the file is still replaced whole (a crashed process leaves the old or the new content,
// never a mix), but nothing waits for the disk, so a power loss may bring back the old content
// or leave a file that does not read; for files rewritten anyway, such as a schedule that every
// start of the game plans anew.
enum class Sync { Durable, Replace };

// Replaces the file's content so that a crash or power loss leaves either the old or the new
// content, never a mix: a temporary file beside the target is written, synced, renamed over the
// target, and the folder is synced (the syncs only with Sync::Durable). On failure the target is
// untouched, the temporary file is gone and error (when given) says why.
bool writeAtomic(const std::filesystem::path& file, std::string_view bytes, std::string* error,
                 Sync sync = Sync::Durable);

// The temporary file writeAtomic uses for a target; a crash can leave it behind.
std::filesystem::path tempPathFor(const std::filesystem::path& file);

// The per-user data folder, named as SDL_GetPrefPath("", "pellix") names it on Linux:
// $XDG_DATA_HOME/pellix, else ~/.local/share/pellix. Created when missing.
std::filesystem::path defaultDataDir();

// Where a file that could not be used is kept aside: <file>.corrupt-YYYYMMDD-HHMMSS (local time),
// with -2, -3, ... when that name is taken, so an earlier one is never overwritten.
std::filesystem::path corruptAsideName(const std::filesystem::path& file);

// Tests only: makes the next writeAtomic stop after `afterBytes` bytes of the temporary file.
// DiskFull fails like a full disk (cleans up, reports); Crash stops as a killed process would,
// leaving the partial temporary file behind and the target untouched.
enum class WriteFault { None, DiskFull, Crash };
void injectWriteFault(WriteFault fault, std::size_t afterBytes = 0);

// Also reachable as files::readAll and so on.
namespace files {
using px::defaultDataDir;
using px::injectWriteFault;
using px::readAll;
using px::Sync;
using px::tempPathFor;
using px::WriteFault;
using px::writeAtomic;
}  // namespace files

}  // namespace px
