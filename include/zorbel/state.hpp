// The state of reading one page, in plain structs under the names the system
// has always used. One Reader reads one page; pages can be read side by side,
// each by a Reader of its own. A test builds a fresh one in two lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/image.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/report.hpp"
#include "zorbel/trace.hpp"

namespace zorbel {

// Contour and line-fit results, left by the last measurement and the last fit.
struct Geometry {
  int midlastarea = 0;  // contour length of the last measured mark, 1001 after a failure
  double valc0 = 0.0;   // intercept of the last fitted line y = valc0 + valc1 * x
  double valc1 = 0.0;   // its slope
};

// The sampling parameters remembered from the last pass: they carry over from
// line to line, block to block and image to image, so one page's reading
// starts where the page before it ended.
struct Carry {
  int lastxoff = 0;
  int lastyoff = 0;
  int lastlevel = 8;
  int lastyitter = 0;
  int lastch = 'a';
  bool operator==(const Carry&) const = default;
};

// The cell sampler: its output line, the per-block line counters and the
// remembered parameters.
struct Sampler : Carry {
  uint8_t byteline[format::kLineAllBytes + 1] = {};  // 0-17 payload, 18-19 line check (high, low)
  uint8_t bytenew[format::kLineAllBytes + 2] = {};   // work copy for trial corrections
  uint16_t crc_line = 0;
  int ok_Line = 0;
  int retry_Line = 0;
  // The last line passed its check only through the pattern-pair stage: with
  // thousands of trial pairs against a 16-bit check, a line read wrong (under
  // a blot) passes so about one time in six. Blocks that keep their lines for
  // the rebuild count such a line as lost; the payload takes it as always.
  bool by_pairs = false;
  // The last line passed its check only through the single trial corrections.
  bool by_ecc = false;
};

// The lines of a block of a file printed with recovery blocks (header line 2
// marked 'R'): kept as they were read, so that a block with lines lost still
// helps to rebuild the file. After the block it becomes a record (a data
// block that did not come whole, or any recovery block).
struct KeptLines {
  bool active = false;          // the block being read keeps its lines
  recover::LineRecord record;   // header lines and the data lines so far
  std::size_t next = 0;         // the data line handed over next
};

// The block being read: its names, its check, its payload as read.
struct Block {
  int block_type = 0;
  char block_name[9] = {};  // base name, up to 8 characters
  char block_ext[4] = {};   // extension, up to 3 characters
  uint32_t block_bytes = 0;
  uint16_t block_len = 0;
  uint16_t block_total = 0;
  uint16_t block_no = 0;
  uint16_t block_count = 0;   // payload bytes still to come
  uint16_t block_ocount = 0;  // payload bytes announced
  std::string filename;       // block_name "." block_ext
  std::string foutname;       // block_name "." block_no
  // The payload: opened by header line 2 of a data block (or a recovery
  // block), ended by the data line that completes it.
  std::vector<uint8_t> payload;
  bool fout = false;          // a payload is open: its end has not been read
  bool opened = false;        // a payload was opened during this attempt
  uint16_t crc_val = 0;
  uint16_t crc_compare = 0;
  int crc_flag = 2;           // stored check bytes: 2 none yet, 1 high byte, 0 complete
  uint32_t check32 = 0;          // payload check (CRC-32) accumulated so far
  uint32_t check32_compare = 0;  // payload check stored in header line 2
  bool check32_present = false;  // header line 2 carries a payload check
  uint8_t block_mark = 0;        // version of header line 2's mark: 0 none, 'C', 'I' or 'R'
  uint32_t block_identity = 0;   // the file's identity (CRC-32 of the whole file), with 'I' and 'R'
  uint8_t head1[format::kLineBytes] = {};  // header line 1 as read
  bool sound_r = false;     // both header lines passed their checks and mark the block 'R'
  bool keep_lines = false;  // such a block whose lines are kept: a lost line does not end it
  int lost_lines = 0;       // data lines of it that stayed unreadable
  bool cut_short = false;   // such a block's marks ran past its frame box before its payload was complete
  KeptLines kept;           // its lines
  std::string refusal;      // the header stage's text when it refused the block (code page 437)
};

// One page's reading: the page's line store, where its events go, and the
// state the stages leave for each other.
struct Reader {
  LineStore& store;
  Observer obs;
  int ignore_switch = 0;   // option -e: failed lines and blocks are put to obs.ask
  Trace* trace = nullptr;  // what the reader saw, when someone asks (debug view, measurements)
  bool keep = true;        // blocks marked 'R' keep their lines (a look ahead keeps none)
  Geometry geo;
  Sampler smp;
  Block blk;
  // The frame box of the last block located on the page, across: where the
  // next block of its column stands (the printer's columns are of one width).
  int last_xmin = 0, last_xmax = -1;

  explicit Reader(LineStore& s, Observer o = {}) : store(s), obs(std::move(o)) {}
};

// What one image's reading leaves for the next: the sampling parameters and
// the line store's eviction cursor.
struct Carried {
  Carry smp;
  int lastfree = 0;
  bool operator==(const Carried&) const = default;
};


// One call of the recognizer in the column search, as a value.
struct Attempt {
  int result = 2;                   // dorecog's (kNothingHere when nothing was met)
  int x = 0, y = 0, dx = 0, dy = 0; // the outputs it left: xoff, yoff, dxerg, dyerg
  const char* warning = nullptr;    // the box for a block taken before its payload ended (UTF-8)
  Block blk;                        // the block as read: header fields, payload, kept lines
  // The failed-attempt step waits for a person to read the status row. Not
  // after the attempt that ends a column in which a block of our printer (its
  // header carries the file's identity) was accepted: the column search
  // always probes once below the last block, and that says nothing to read.
  bool pause = true;
};

// One page's reading, as values.
struct PageResult {
  bool usable = false;            // the image was accepted and decoded
  std::vector<Attempt> attempts;  // in the order the column search made them
  Carried carry;                  // what its reading left for the next
  std::string cause;              // a page that read nothing: the likeliest cause its look shows (code page 437)
};

// Called after every attempt of the column search, before the next one: the
// program stores the block there. It may take the attempt's block.
using AttemptDone = std::function<void(Attempt& attempt)>;

}  // namespace zorbel
