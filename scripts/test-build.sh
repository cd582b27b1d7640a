# The test build: Debug with ASan and UBSan in build/test, warnings as errors under CI, and the
# environment its tests run in. Sourced by scripts/test, scripts/crash-test and scripts/kill-test, so
# that each builds and runs the same configuration; they set root (the worktree) before sourcing.
#   test_build [TARGET...]     configure build/test and build those targets (none: everything)
# test_build_jobs (default: every core) is how many jobs the build runs.
test_build_dir="$root/build/test"
test_build_jobs="$(nproc)"

test_build() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$root" -B "$test_build_dir" -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=ON -DPELLIX_WERROR="$werror" >/dev/null
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$test_build_dir" -j "$test_build_jobs" "${targets[@]}"
}

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
