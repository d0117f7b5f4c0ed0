// Block payload: the two header lines and the data lines of a block.
#pragma once

#include "zorbel/state.hpp"

namespace zorbel {

// Interprets run.smp.byteline as header line 1 (tog 2) or 2 (tog 1):
// kHeaderAccepted or kNotDataBlock.
int getheader(Run& run, int tog);
// Consumes run.smp.byteline as the next data line: kMoreLines or kBlockComplete.
int getdata(Run& run);

}  // namespace zorbel
