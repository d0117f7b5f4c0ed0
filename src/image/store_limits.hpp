// What a line store needs of its sizes, shared by every way of filling one.
#pragma once

namespace zorbel {

// Bytes a decoded line must hold so that every bit getpixel can address
// exists: it reads x = 0 .. picturex - 2, so byte (picturex - 2) / 8 is the last.
inline int bytes_needed(int picturex) { return picturex >= 2 ? (picturex - 2) / 8 + 1 : 0; }

}  // namespace zorbel
