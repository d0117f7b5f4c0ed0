// The block stage's second try for blocks of files printed with recovery blocks.
#pragma once

#include "zorbel/block.hpp"

namespace zorbel {

// Whether locate's second try from (xoff, yoff) finds a block whose header lines
// name it a block of a file printed with recovery blocks (*loc: where). Reads it
// quietly, with a reader of its own over the same line store: rd is left as it was.
bool recovery_block_behind(Reader& rd, int xoff, int yoff, Located* loc);

// After a plain locate from (xin, yin) gave `first` with *loc: a frame that was
// met but rejected, or a scan found unusable at the hit, is located again by
// the second try and, when it is such a block, read. Returns readblock's
// result then, else `first` (the outputs untouched).
int second_try(Reader& rd, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
               int* dyerg);

// After readblock gave `first` for a block of a file printed with recovery
// blocks whose marks ran past the frame box (a scratch across the frame: the
// walk took the part above it for the frame): when the second try finds the
// same block in a taller frame, it is read again there (the lines it gives
// replace those of the first reading). Returns that readblock's result, else `first`.
int second_try_taller(Reader& rd, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
                      int* dyerg);

}  // namespace zorbel
