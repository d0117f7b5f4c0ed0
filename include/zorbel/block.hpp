// Reading one located block: the line reading loop down its mark columns, and
// the header and data lines, whose payload goes to the run's payload sink.
#pragma once

#include <cstdint>
#include <vector>

#include "zorbel/recog.hpp"
#include "zorbel/state.hpp"

namespace zorbel {

// Interprets run.smp.byteline as header line 1 (tog 2) or 2 (tog 1):
// kHeaderAccepted or kNotDataBlock. Header line 2 of a data block opens the
// payload through run.sink; throws Fatal when the sink cannot open.
int getheader(Run& run, int tog);
// Consumes run.smp.byteline as the next data line: kMoreLines or kBlockComplete.
int getdata(Run& run);

// The line reading loop from the hand-over: kBlockAccepted or kBlockRejected,
// with the outputs of dorecog set.
int readblock(Run& run, const Located& loc, int* xoff, int* yoff, int* dxerg, int* dyerg);
// One probe step of the column search: locate, then readblock.
int dorecog(Run& run, int* xoff, int* yoff, int* dxerg, int* dyerg);

// A payload sink that keeps the payload in *payload (emptied by open).
PayloadSink memory_sink(std::vector<uint8_t>* payload);
// Ends the block's open payload, if any: false when its bytes did not all arrive.
bool close_payload(Block& b);

}  // namespace zorbel
