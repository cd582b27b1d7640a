#pragma once
// The letter wheel: one button per wheel letter, the layout of points they fly to, and the
// shuffle of those points.
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "platform/random.h"
#include "platform/routine.h"

namespace pellix::board {

// One button per letter (UTF-16 unit) under `panel`, waiting below the screen.
void createLetterButtons(px::GameObject& panel, const px::Prefab& button, std::string_view letters);

// Places a copy of `layout` beside `panel` at `where` and returns its points in depth-first
// order (the layout object first). The copy is named after the layout with "(Clone)".
std::vector<px::ObjRef> placeLayout(px::GameObject& panel, const px::Prefab& layout, px::Vec3 where);

// Swaps every point but the first with a random one of the others.
void shufflePoints(std::vector<px::ObjRef>& points, px::Random& random);

// Moves the letter buttons of `panel`, in order, onto `points`: a first time after a second and
// with easing InQuad, a shuffle at once with InOutBack. Buttons beyond the points stay put.
// `points` belongs to the routine's owner and is read when the buttons move, so a shuffle made
// during the first second is where they go.
px::Routine flyButtons(px::Engine& engine, px::ObjRef panel, const std::vector<px::ObjRef>* points, bool firstTime);

}  // namespace pellix::board
