// The recognizer the program uses until block recognition exists.
#pragma once

#include "zorbel/state.hpp"

namespace zorbel {

// Reports that the probed column holds nothing more: *dxerg = *dyerg = 0,
// *yoff = picturey, result kNothingHere.
int column_holds_nothing(Run& run, int* xoff, int* yoff, int* dxerg, int* dyerg);

}  // namespace zorbel
