// The second try for a block the plain location rejected: a frame cut by a
// scratch (the frame walk leaves it through the cut), a speck met before the
// frame, an XSYNC row whose repairs ran away. locate's second try passes over
// specks, bridges narrow gaps and looks for each XSYNC mark where the main
// marks put it; the block it finds is read without a trace first, and only a
// block of a file printed with recovery blocks is then read for real. Pages of
// any other blocks read exactly as without the second try: texts, questions,
// files and the search alike.
#include <string>
#include <vector>

#include "second_try.hpp"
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

// The second try for real, the peek having found such a block.
int read_again(Run& run, int xin, int yin, int first, int* xoff, int* yoff, int* dxerg, int* dyerg) {
  pr_Info(run.con, cp437("Block mit Ersatzblöcken, zweiter Versuch"));
  int x = xin, y = yin;
  Located again;
  if (locate(run, &x, &y, &again, true) != kLocated) return first;
  return readblock(run, again, xoff, yoff, dxerg, dyerg);
}

}  // namespace

bool recovery_block_behind(Run& run, int xoff, int yoff, Located* found) {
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
  run.sink.line = [](const uint8_t*, uint8_t, bool) {};
  int dx = 0, dy = 0;
  if (locate(run, &xoff, &yoff, found, true) == kLocated) readblock(run, *found, &xoff, &yoff, &dx, &dy);
  close_payload(run.blk);
  return recovery;
}

int second_try(Run& run, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
               int* dyerg) {
  const bool met = (first == kNothingHere && loc.framed) || first == kScanUnusable;
  Located found;
  if (!met || !recovery_block_behind(run, xin, yin, &found)) return first;
  return read_again(run, xin, yin, first, xoff, yoff, dxerg, dyerg);
}

int second_try_taller(Run& run, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
                      int* dyerg) {
  Located found;
  if (!recovery_block_behind(run, xin, yin, &found) || found.ymax <= loc.ymax) return first;
  // The first reading's payload is of no use; the lines it kept stay until
  // the second reading keeps its own.
  close_payload(run.blk);
  return read_again(run, xin, yin, first, xoff, yoff, dxerg, dyerg);
}

}  // namespace zorbel
