// Block location and synchronisation: from a search column to a block whose
// frame, marks and XSYNC row are known, ready for line reading.
#include "locate_steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace locating {

// Every rejection after the hit point ends the block the trace is recording.
int reject(Reader& rd, int* yoff, int yoff_value, const char* utf8_text, int result) {
  pr_Info(rd.obs, cp437(utf8_text));
  if (TraceBlock* tb = trace_block(rd.trace)) {
    tb->result = result;
    tb->why = cp437(utf8_text);
  }
  *yoff = yoff_value;
  return result;
}

}  // namespace locating

// *xoff is never changed here: the column stays the caller's.
int locate(Reader& rd, int* xoff, int* yoff, Located* loc, bool second) {
  *loc = Located{};
  const int yoff_in = *yoff;
  int r = locating::probe_column(rd, *xoff, yoff, loc, second);
  if (r == kLocated) r = locating::walk_frame(rd, yoff_in, yoff, loc, locating::walk_limit(rd.store), second);
  if (r == kLocated)
    r = second ? locating::find_upper_marks_either(rd, yoff, loc) : locating::find_upper_marks(rd, yoff, loc);
  if (r == kLocated) r = locating::find_main_marks(rd, yoff, loc);
  if (r == kLocated)
    r = second ? locating::read_xsync_spaced(rd, yoff, loc) : locating::read_xsync_row(rd, yoff, loc);
  return r;
}

}  // namespace zorbel
