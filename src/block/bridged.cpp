// The second try for a block whose frame a scratch has cut: the plain frame
// walk leaves the frame through the cut and the block is rejected. A walk that
// bridges narrow gaps closes the frame again; the block it finds is read
// without a trace first, and only a block of a file printed with recovery
// blocks is then read for real. Pages of any other blocks read exactly as
// without the second try: texts, questions, files and the search alike.
#include <string>
#include <vector>

#include "bridged.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"

namespace zorbel {

namespace {

// Everything of the run a locate and a readblock change, set aside and put
// back: the screen, the flags, the geometry and sampling parameters carried
// from block to block, the block, the payload sink and the trace.
struct SetAside {
  Run& run;
  Console con;
  RunFlags flags;
  Geometry geo;
  Sampler smp;
  Block blk;
  PayloadSink sink;
  Trace* trace;

  explicit SetAside(Run& r)
      : run(r), con(r.con), flags(r.flags), geo(r.geo), smp(r.smp), blk(r.blk), sink(r.sink), trace(r.trace) {}
  ~SetAside() {
    run.con = std::move(con);
    run.flags = flags;
    run.geo = geo;
    run.smp = smp;
    run.blk = blk;
    run.sink = std::move(sink);
    run.trace = trace;
  }
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
};

}  // namespace

bool recovery_block_behind(Run& run, int xoff, int yoff) {
  const SetAside aside(run);
  std::string muted;
  run.con = make_test_console(&muted);
  run.flags.ignore_switch = 0;  // no question about a line or a block
  run.trace = nullptr;
  std::vector<uint8_t> payload;
  bool recovery = false;
  run.sink = memory_sink(&payload);
  // Called once both header lines passed their checks and name a block of a
  // file printed with recovery blocks; nothing is kept.
  run.sink.keep = [&recovery](const uint8_t*, const uint8_t*) {
    recovery = true;
    return false;
  };
  run.sink.line = [](const uint8_t*, bool, bool) {};
  Located loc;
  int dx = 0, dy = 0;
  if (locate(run, &xoff, &yoff, &loc, true) == kLocated) readblock(run, loc, &xoff, &yoff, &dx, &dy);
  close_payload(run.blk);
  return recovery;
}

int bridged_retry(Run& run, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
                  int* dyerg) {
  if (first != kNothingHere || !loc.framed || !recovery_block_behind(run, xin, yin)) return first;
  pr_Info(run.con, cp437("Blockrahmen unterbrochen, Lücke wird überbrückt"));
  int x = xin, y = yin;
  Located bridged;
  if (locate(run, &x, &y, &bridged, true) != kLocated) return first;
  return readblock(run, bridged, xoff, yoff, dxerg, dyerg);
}

}  // namespace zorbel
