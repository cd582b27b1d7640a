#pragma once
// The standard coroutine names for the engine's routines. Emscripten's libc++ (3.1.6) ships them
// only as the Coroutines TS in <experimental/coroutine>; there they are made visible under std,
// where the compiler and routine.h look for them. Every other build takes <coroutine> as it is.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using experimental::coroutine_handle;
using experimental::coroutine_traits;
using experimental::noop_coroutine;
using experimental::suspend_always;
using experimental::suspend_never;
}  // namespace std
#endif
