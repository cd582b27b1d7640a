#pragma once
// The game inside a web page: frames come from the browser's animation frames, the data folder is
// copied to the page's storage after each settings write, and the automation driver's commands are
// offered to the page's scripts (window.pellix.command, for the browser tests).
#include <functional>

#include "platform/engine.h"

namespace px::web {

// Runs frames for as long as the page shows; pump() feeds the window's events into the engine.
// It does not return: it unwinds to the browser. main()'s own frame stays, so the engine and the
// HTTP client made there live on; the frames of the calls between main() and here are gone, so
// what they made for the frames must be on the heap.
void runInPage(Engine& engine, std::function<bool()> pump);

}  // namespace px::web
