// Reading one located block: the line reading loop down its mark columns, and
// the header and data lines, whose payload is kept in the block as it is read.
#pragma once

#include <cstdint>
#include <vector>

#include "zorbel/recog.hpp"
#include "zorbel/state.hpp"

namespace zorbel {

// Interprets rd.smp.byteline as header line 1 (tog 2) or 2 (tog 1):
// kHeaderAccepted or kNotDataBlock. Header line 2 of a data block opens the
// payload (rd.blk.payload, emptied; rd.blk.fout set).
int getheader(Reader& rd, int tog);
// A recovery block (type 2, header line 2 marked 'R'): header line 1 in
// rd.blk.head1, header line 2 in rd.smp.byteline. Starts the block as
// getheader does for a data block: kHeaderAccepted with the payload open, or
// kNotDataBlock when its names cannot be carried.
int getheader_recovery(Reader& rd);
// Consumes rd.smp.byteline as the next data line: kMoreLines or kBlockComplete.
int getdata(Reader& rd);

// The line reading loop from the hand-over: kBlockAccepted or kBlockRejected,
// with the outputs of dorecog set.
int readblock(Reader& rd, const Located& loc, int* xoff, int* yoff, int* dxerg, int* dyerg);
// One probe step of the column search: locate, then readblock.
int dorecog(Reader& rd, int* xoff, int* yoff, int* dxerg, int* dyerg);

// Ends the block's open payload, if any.
void close_payload(Block& b);
// A block of a file printed with recovery blocks keeps its lines in b.kept:
// keep_start with both header lines as read, then keep_line for every data
// line in order, how it was read (0 lost: its bytes then mean nothing; 1
// read; 2 read through a single trial correction), and whether it was read
// after a repaired line mark.
void keep_start(Block& b, const uint8_t* head1, const uint8_t* head2);
void keep_line(Block& b, const uint8_t* line, uint8_t read, bool after_repair);

}  // namespace zorbel
