// What the reader saw and decided, recorded only when a Trace is attached to
// the run (run.trace). The debug view draws it; the robustness driver counts it.
// With no trace attached the reader records nothing and pays one null test per
// block, line or mark.
#pragma once

#include <string>
#include <vector>

namespace zorbel {

struct TraceMark {
  int x = 0, y = 0;
  bool repaired = false;  // placed by prediction, not measured
};

struct TraceLine {
  std::vector<TraceMark> samples;  // cell positions 3..164 of the pass that decided the line
  int result = 0;                  // getbits result
  int passes = 0;                  // sampling passes of the call
  bool ecc = false;                // repaired by a single correction pattern
  bool secc = false;               // went through the pattern-pair stage
};

struct TraceBlock {
  int xhit = 0, yhit = 0;
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // frame walk box (0 when the walk did not end)
  bool fitted = false;                         // the sync bar line was fitted
  double valc0 = 0.0, valc1 = 0.0;             // and is this line
  TraceMark upper[2], main[2];                 // left, right
  std::vector<TraceMark> xsync;                // the XSYNC row as measured and repaired
  std::vector<TraceMark> left, right;          // line marks, one per step
  std::vector<TraceLine> lines;                // every getbits call, in order
  int block_no = 0, block_total = 0;           // from its header line 2 (0 when not read)
  std::string filename;                        // NAME.EXT from its header, code page 437
  int result = -1;                             // dorecog result (kLocated never stays here)
  std::string why;                             // the status text that ended it, code page 437
};

struct Trace {
  std::vector<TraceBlock> blocks;  // one per dorecog call that met something
};

// The block the reader is recording into: the last one begun, or null when no
// trace is attached (or none was begun). The hooks test this once per block,
// line or mark step.
inline TraceBlock* trace_block(Trace* trace) {
  return trace != nullptr && !trace->blocks.empty() ? &trace->blocks.back() : nullptr;
}

}  // namespace zorbel
