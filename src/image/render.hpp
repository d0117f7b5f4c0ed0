// Drawing one PDF page where a drawing that never ends cannot hold up the
// run (bitmap_render.cpp).
#pragma once

#include <poppler-page.h>

#include "pix.hpp"

namespace zorbel::bitmap {

// The page drawn in 8-bit gray at `dpi` by a child process that may take
// `seconds` of processor time: too_slow when it took longer (the child is
// killed), unreadable when it failed or sent a page larger than max_w x
// max_h. The child is always reaped and every descriptor closed.
BitmapStatus render_in_child(const poppler::page& page, int dpi, int seconds, int max_w, int max_h, PixPtr* out);

}  // namespace zorbel::bitmap
