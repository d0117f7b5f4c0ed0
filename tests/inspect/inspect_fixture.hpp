// Shared pieces of the debug-view tests: a scratch directory, a printed page
// whose blocks carry deliberate damage, one run of zorbel's image loop over it
// (with or without a trace), and the transcript cut into one piece per block.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "zorbel/print.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/state.hpp"
#include "zorbel/trace.hpp"

namespace zorbel::test {

namespace zp = zorbel::print;

// Makes a directory of its own (mkdtemp under $TMPDIR or /tmp), enters it,
// and on destruction goes back and removes it with everything in it.
struct Scratch {
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string dir;

 private:
  int home_ = -1;
};

// Names and contents of the current directory's files, sorted by name; the
// run's temporary file (scn + six random characters) is listed as "scn*".
std::string dir_snapshot();

// The damaged page: five blocks of one file in one column, top to bottom.
//   block 0  clean
//   block 1  XSYNC mark kXsyncErased erased
//   block 2  the left line mark of pair kPairErased erased
//   block 3  one cell of line kEccLine flipped (one ECC pattern repairs it), and
//            one cell in each of bytes 0 and 1 of line kPairLine (two patterns)
//   block 4  ESC typed while its first data line (line kEscLine) is read
inline constexpr int kXsyncErased = 40;
inline constexpr int kPairErased = 4;
inline constexpr int kEccLine = 4;
inline constexpr int kPairLine = 6;
inline constexpr int kEscLine = 2;
inline constexpr int kEscBlockNo = 5;  // block number printed in block 4's header

struct DamagedPage {
  zp::PrintLayout lay;
  zp::Bitmap page;
  std::vector<zp::Placed> placed;
  std::vector<std::vector<zp::LineBytes>> lines;  // per block, as printed
};
DamagedPage damaged_page();

// Turns cell p of line n of a block into its opposite: a dot printed there is
// erased, an empty cell gets a dot.
void flip_cell(DamagedPage& dp, int block, int n, int p);

// One dorecog call as the column search saw it.
struct Call {
  int result, xoff, yoff, dxerg, dyerg;
  bool operator==(const Call&) const = default;
};

// One run of zorbel's image loop (main1) over the PCX file `pcx` in a scratch
// directory of its own. Keys: with `esc`, ESC waits once, while the first data
// line of block number kEscBlockNo is sampled; otherwise nothing is waiting.
struct PageRun {
  std::string transcript;
  std::vector<Call> calls;
  std::string files;  // dir_snapshot() after the run, the scan left out
  Trace trace;
  std::unique_ptr<Run> run = std::make_unique<Run>();
  const Reader* reader = nullptr;  // the page's reader while it reads
  Sampler smp;                     // the reader's sampler and geometry after its last call
  Geometry geo;
};
std::unique_ptr<PageRun> read_page(const std::string& pcx, bool traced, bool esc = true);

// The transcript lines (UTF-8) from each "Block bei x=.., y=.." to the next.
std::vector<std::vector<std::string>> block_pieces(const std::string& transcript);

// Field-by-field equality of two traces, with a message naming the first difference.
::testing::AssertionResult same_trace(const Trace& a, const Trace& b);

// Repaired marks in a list, and their indices.
int repaired_count(const std::vector<TraceMark>& marks);
std::vector<int> repaired_at(const std::vector<TraceMark>& marks);

}  // namespace zorbel::test
