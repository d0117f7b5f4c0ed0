// The straightforward neighbourhood vote, one getpixel per sample in the
// fixed order: the reference the fast getpoint is tested against, and its
// path wherever a line may have to be reloaded.
#pragma once

#include "zorbel/image.hpp"

namespace zorbel {

int getpoint_plain(LineStore& store, int x, int y, int level);

}  // namespace zorbel
