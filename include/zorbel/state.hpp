// The state of one run, in plain structs under the names the system has always
// used. One Run object owns all of it; functions take the parts they need.
// A test builds a fresh Run in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zorbel/console.hpp"
#include "zorbel/format.hpp"
#include "zorbel/image.hpp"
#include "zorbel/trace.hpp"

namespace zorbel {

// Run-wide flags; 0 or 1.
struct RunFlags {
  int xorflag = 0;        // option -i: the scans are inverted
  int ignore_switch = 0;  // option -e: failed lines and blocks are put to the user
  int filefound = 0;      // an image header was accepted
  int onefound = 0;       // a block was stored (or its file is already restored whole)
  int totalblocks = 0;    // blocks accepted in the run
  int restored = 0;       // files the info-file sweep restored
  int incomplete = 0;     // info files the sweep left behind: blocks missing, or refused
};

// Contour and line-fit results, left by the last measurement and the last fit.
struct Geometry {
  int midlastarea = 0;  // contour length of the last measured mark, 1001 after a failure
  double valc0 = 0.0;   // intercept of the last fitted line y = valc0 + valc1 * x
  double valc1 = 0.0;   // its slope
};

// The cell sampler: its output line, the block's XSYNC row, the per-block line
// counters, and the sampling parameters remembered from the last pass, which
// carry over from line to line, block to block and image to image.
struct Sampler {
  uint8_t byteline[format::kLineAllBytes + 1] = {};  // 0-17 payload, 18-19 line check (high, low)
  uint8_t bytenew[format::kLineAllBytes + 2] = {};   // work copy for trial corrections
  uint16_t crc_line = 0;
  int xsync[format::kXsyncCount] = {};
  int ok_Line = 0;
  int retry_Line = 0;
  int lastxoff = 0;
  int lastyoff = 0;
  int lastlevel = 8;
  int lastyitter = 0;
  int lastch = 'a';
  // The last line passed its check only through the pattern-pair stage: with
  // thousands of trial pairs against a 16-bit check, a line read wrong (under
  // a blot) passes so about one time in six. Blocks that keep their lines for
  // the rebuild count such a line as lost; the payload takes it as always.
  bool by_pairs = false;
  // The last line passed its check only through the single trial corrections.
  bool by_ecc = false;
};

// Where the payload of a data block goes while it is read: the run's
// temporary file in the program, memory in the debug view, fuzzing and
// measurements. open starts a new payload (created, or emptied), write
// appends bytes, close ends it; each returns false when the bytes did not
// all arrive.
struct PayloadSink {
  std::function<bool()> open;
  std::function<bool(const uint8_t* bytes, std::size_t n)> write;
  std::function<bool()> close;
  // Blocks of a file printed with recovery blocks (header line 2 marked 'R')
  // are also handed over line by line, so that one with lines lost still
  // helps to rebuild the file: `keep` after open with both header lines as
  // read (false: the sink keeps none), then `line` for every data line in
  // order, how it was read (0 lost: its bytes then mean nothing; 1 read; 2
  // read through a single trial correction), and whether it was read after a
  // repaired line mark. A sink without them takes the payload alone.
  std::function<bool(const uint8_t* head1, const uint8_t* head2)> keep;
  std::function<void(const uint8_t* line, uint8_t read, bool after_repair)> line;
};

// The block being read, its names and where its payload goes.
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
  std::string tempname;       // the run's temporary file, made once per run
  PayloadSink* fout = nullptr;  // the run's payload sink while a payload is open
  uint16_t crc_val = 0;
  uint16_t crc_compare = 0;
  int crc_flag = 2;           // stored check bytes: 2 none yet, 1 high byte, 0 complete
  uint32_t check32 = 0;          // payload check (CRC-32) accumulated so far
  uint32_t check32_compare = 0;  // payload check stored in header line 2
  bool check32_present = false;  // header line 2 carries a payload check
  uint8_t block_mark = 0;        // version of header line 2's mark: 0 none, 'C', 'I' or 'R'
  uint32_t block_identity = 0;   // the file's identity (CRC-32 of the whole file), with 'I' and 'R'
  bool write_failed = false;  // a write or close of the temporary file failed: never stored
  uint8_t head1[format::kLineBytes] = {};  // header line 1 as read
  bool keep_lines = false;  // an 'R' block whose lines go to the sink: a lost line does not end it
  int lost_lines = 0;       // data lines of it that stayed unreadable
  bool cut_short = false;   // such a block's marks ran past its frame box before its payload was complete
  int write_errno = 0;        // errno of that failure (ENOSPC, EFBIG ... end the run)
};

// Blocks read and ok that the run did not store, counted apart from the good
// ones, and what the user can do about each cause, for the closing text.
struct NotStored {
  int count = 0;
  std::vector<std::string> notes;  // code page 437, each cause once
  bool detail_shown = false;       // a refusal's detail stands in status row 7
  // A note whose advice concerns the set of an info file (finish it, or
  // delete it) and the note that stands instead once the sweep restored it.
  struct UntilRestored {
    std::string note;
    std::string set;  // the info file's name
    std::string instead;
  };
  std::vector<UntilRestored> until_restored;
};

struct Run {
  Console con;
  RunFlags flags;
  LineStore store;
  Geometry geo;
  Sampler smp;
  Block blk;
  NotStored notstored;
  std::vector<std::string> remarks;     // closing text lines (code page 437): a file restored under another name
  PayloadSink sink;                     // where getheader and getdata put a payload
  std::size_t store_budget = SIZE_MAX;  // bytes of resident line buffers per image
  // The records and fragments (by name) whose bytes gave the rebuilds of this
  // run their work: each gives it once, however many info files name its set.
  std::set<std::string> rebuild_paid;
  Trace* trace = nullptr;               // what the reader saw, when someone asks (debug view, measurements)
};

}  // namespace zorbel
