// The phases of block location, in the order locate runs them. Each phase
// returns kLocated to go on, or ends the call: it has shown the rejection's
// text, written *yoff, and returns the rejection's result.
#pragma once

#include <cstdint>

#include "tuning.hpp"
#include "zorbel/recog.hpp"

namespace zorbel::locating {

inline bool ink(LineStore& store, int x, int y) { return getpoint(store, x, y, kInkLevel) != 0; }

// Shows `utf8_text` in the status row, sets *yoff and gives `result` back.
int reject(Reader& rd, int* yoff, int yoff_value, const char* utf8_text, int result);

// Down the column from (xoff, *yoff) through the first ink run: the hit point.
// `second`: ink runs shorter than tuning::kSpeckRun are passed over as specks.
int probe_column(Reader& rd, int xoff, int* yoff, Located* loc, bool second = false);
// Steps after which a frame walk must have entered a loop without its start.
int64_t walk_limit(const LineStore& store);
// Around the frame's contour from the hit, at most `limit` steps: the frame
// box, and its plausibility. yoff_in is the line the search started on.
// `bridged`: paper gaps up to tuning::kBridgeGap across count as ink.
int walk_frame(Reader& rd, int yoff_in, int* yoff, Located* loc, int64_t limit, bool bridged = false);
// The sync bar line and the two upper marks on it, compared by size.
int find_upper_marks(Reader& rd, int* yoff, Located* loc);
// The second try's upper marks: a side whose mark is lost (not found, or more
// than twice the other's size: a blot over the frame's corner holds it) takes
// the other side's, mirrored about the frame's middle; its main mark is then
// placed from the other side's as well. Both lost: rejected.
int find_upper_marks_either(Reader& rd, int* yoff, Located* loc);
// The main marks below the upper marks, repaired where they are unusable.
int find_main_marks(Reader& rd, int* yoff, Located* loc);
// The 84 marks of the XSYNC row into loc->xsync, repaired where doubtful.
int read_xsync_row(Reader& rd, int* yoff, Located* loc);
// The second try's XSYNC row: each mark looked for where the main marks put
// it, evenly spaced between them, so that one bad mark cannot lead the next
// astray; marks not found there come from a line through those found.
int read_xsync_spaced(Reader& rd, int* yoff, Located* loc);

}  // namespace zorbel::locating
