// Block location and synchronisation: from a search column to a block whose
// frame, marks and XSYNC row are known, ready for line reading.
#include "locate_steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"

namespace zorbel {

namespace locating {

// Every rejection after the hit point ends the block the trace is recording.
int reject(Run& run, int* yoff, int yoff_value, const char* utf8_text, int result) {
  pr_Info(run.con, cp437(utf8_text));
  if (TraceBlock* tb = trace_block(run.trace)) {
    tb->result = result;
    tb->why = cp437(utf8_text);
  }
  *yoff = yoff_value;
  return result;
}

}  // namespace locating

// *xoff is never changed here: the column stays the caller's.
int locate(Run& run, int* xoff, int* yoff, Located* loc, bool second) {
  *loc = Located{};
  const int yoff_in = *yoff;
  int r = locating::probe_column(run, *xoff, yoff, loc, second);
  if (r == kLocated) r = locating::walk_frame(run, yoff_in, yoff, loc, locating::walk_limit(run.store), second);
  if (r == kLocated) r = locating::find_upper_marks(run, yoff, loc);
  if (r == kLocated) r = locating::find_main_marks(run, yoff, loc);
  if (r == kLocated)
    r = second ? locating::read_xsync_spaced(run, yoff, loc) : locating::read_xsync_row(run, yoff, loc);
  return r;
}

}  // namespace zorbel
