// The block stage's second try for blocks of files printed with recovery blocks.
#pragma once

#include "zorbel/block.hpp"

namespace zorbel {

// Whether locate's second try from (xoff, yoff) finds a block whose header lines
// name it a block of a file printed with recovery blocks. Reads it with the
// screen, the trace and the payload set aside, and leaves the run as it was.
bool recovery_block_behind(Run& run, int xoff, int yoff);

// After a plain locate from (xin, yin) gave `first` with *loc: a frame that was
// met but rejected, or a scan found unusable at the hit, is located again by
// the second try and, when it is such a block, read. Returns readblock's
// result then, else `first` (the outputs untouched).
int second_try(Run& run, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
               int* dyerg);

}  // namespace zorbel
