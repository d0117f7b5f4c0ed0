// The line reading loop: from the located block's main marks down both
// line-mark columns, one mark pitch per step, reading two lines per step.
//
//   main marks   ■ ─ ─ ─ ─ ─ ─ ─ ─ ─ ─ ─ ─ ■   (the half-way line below them is not read)
//   pair 1       ■ ══ mark line: header 1 ══ ■   step 1
//                  ── half-way: header 2 ──      step 2
//   pair 2       ■ ══ mark line: data 1 ════ ■   step 2
//                  ── half-way: data 2 ────      step 3
//   pair 3       ■ ══ mark line: data 3 ════ ■   step 3
//
// A mark that is missing or out of step is replaced by the prediction from
// the two steps before; reading stops when the payload is complete, a line
// fails, ESC is pressed, or a mark column reaches the frame's bottom edge.
#include <cstring>
#include <string>
#include <vector>

#include "second_try.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/decode.hpp"
#include "zorbel/format.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

namespace {

// One side's line-mark column: the current mark, the three before it, and
// the size of the last accepted mark.
struct MarkColumn {
  int x, y;
  int xold = 0, yold = 0;
  int x2old, y2old;
  int x3old, y3old;
  int oldarea;
};

// Two virtual earlier marks, one and two mark pitches above the main mark, in
// its column: the first real step is then judged against the main marks' pitch.
MarkColumn seeded(int x, int y, int yup, int area) {
  return MarkColumn{x, y, 0, 0, x, yup, x, yup - (y - yup), area};
}

// Finds the next mark below and judges it against the last two steps: a step
// outside 0.5 .. 1.5 predicted pitches, or a mark more than twice the last
// good size, is replaced by the prediction. `traced`, when not null, receives
// the mark as taken. Returns whether the mark was repaired.
bool step_mark(Reader& rd, MarkColumn& m, int ymax, const char* failed, const char* suspect_far,
               const char* suspect_near, std::vector<TraceMark>* traced) {
  m.xold = m.x;
  m.yold = m.y;
  int area = 0;
  const int r = nextdown(rd, &m.x, &m.y, ymax, &area);
  const int sy = m.yold - m.y3old + 1;  // two steps: sy / 2 is one predicted step
  const char* why = nullptr;
  if (r != 0) {
    why = failed;
  } else if (m.y >= m.yold + (3 * sy) / 4 || area > kMarkSizeFactor * m.oldarea) {
    why = suspect_far;
  } else if (m.y <= m.yold + sy / 4) {
    why = suspect_near;
  } else {
    m.oldarea = area;
  }
  if (why) {
    pr_Info(rd.obs, cp437(why));
    m.x = m.xold + (m.xold - m.x3old + 1) / 2;
    m.y = m.yold + sy / 2;
  }
  if (traced) traced->push_back(TraceMark{m.x, m.y, why != nullptr});
  return why != nullptr;
}

void shift_history(MarkColumn& m) {
  m.x3old = m.x2old;
  m.y3old = m.y2old;
  m.x2old = m.xold;
  m.y2old = m.yold;
}

// Under -e a failed line is put to the user: yes waives the error.
void ask_about_line(Reader& rd, int* errflg) {
  if (*errflg != 0 && rd.ignore_switch == 1 && ask(rd.obs, cp437("Fehler im Block, für ignorieren drücken Sie die Taste j")))
    *errflg = 0;
}

// A block of a file printed with recovery blocks keeps its lines: header
// line 2 (in byteline) has just been read as such a block's, and both header
// lines passed their line checks (a line that did not could name another
// block). A header line that passed only through the trial corrections may be
// another line's bytes: the block is kept then only when its header lines
// agree with each other.
void start_keeping(Reader& rd, bool header_bad, bool header_corrected) {
  Block& b = rd.blk;
  if (header_bad || b.block_mark != format::kMarkRecovery || !b.fout) return;
  if (header_corrected &&
      !format::headers_agree(format::parse_header1(b.head1), format::parse_header2(rd.smp.byteline)))
    return;
  b.sound_r = true;
  if (!rd.keep) return;
  keep_start(b, b.head1, rd.smp.byteline);
  b.keep_lines = true;
}

// Header line 2 (in byteline) of a type-2 block whose header line 1 waits in
// rd.blk.head1: a recovery block when the line is marked 'R'; any other is
// a block of an unknown type, interpreted from header line 1 as the reader
// always has (its text, and a block check over header line 1 alone).
int header_of_type2(Reader& rd) {
  if (format::parse_header2(rd.smp.byteline).mark == format::kMarkRecovery) return getheader_recovery(rd);
  std::memcpy(rd.smp.byteline, rd.blk.head1, format::kLineBytes);
  return getheader(rd, 2);
}

// In a block that keeps its lines, a line that stays unreadable after every
// pass and both correction stages is recorded as lost, and reading goes on.
bool lose_line(Reader& rd, int* errflg) {
  if (!rd.blk.keep_lines || *errflg != kLineUnreadable) return false;
  *errflg = 0;
  return true;
}

void hand_to_getdata(Reader& rd, int* busy, bool lost, bool repaired) {
  ++rd.smp.ok_Line;
  pr_Line(rd.obs, rd.smp.ok_Line, rd.smp.retry_Line);
  if (rd.blk.keep_lines) {
    if (lost) {
      ++rd.blk.lost_lines;
      pr_Info(rd.obs, format437("Zeile %d nicht lesbar, Block wird weiter gelesen", rd.smp.ok_Line));
    }
    // A line that passed only through the pattern-pair stage may be another
    // line's bytes: the rebuild takes it as lost rather than trust it. One
    // that passed through a single correction it takes where it must.
    const uint8_t read = lost || rd.smp.by_pairs ? 0 : rd.smp.by_ecc ? 2 : 1;
    keep_line(rd.blk, rd.smp.byteline, read, repaired);
  }
  *busy = getdata(rd);
}

}  // namespace

int readblock(Reader& rd, const Located& loc, int* xoff, int* yoff, int* dxerg, int* dyerg) {
  const int ymax = loc.ymax;
  int busy = 1, errflg = 0, firstflag = 2, vglsync = 0, erg = 0;
  pr_Info(rd.obs, cp437("Daten werden analysiert und gelesen."));
  rd.last_xmin = loc.xmin;
  rd.last_xmax = loc.xmax;
  rd.blk.cut_short = false;
  rd.smp.ok_Line = 0;
  rd.smp.retry_Line = 0;
  MarkColumn left = seeded(loc.xl, loc.yl, loc.yleftup, loc.oldlarea);
  MarkColumn right = seeded(loc.xr, loc.yr, loc.yrightup, loc.oldrarea);
  TraceBlock* const tb = trace_block(rd.trace);
  std::vector<TraceMark>* const traced_left = tb ? &tb->left : nullptr;
  std::vector<TraceMark>* const traced_right = tb ? &tb->right : nullptr;

  bool repaired = false;     // a line mark was repaired: lines read from now on may stand off their place
  bool header_bad = false;   // a header line failed its line check
  bool header_corrected = false;  // a header line passed it only through the trial corrections
  bool deferred = false;     // a type-2 block's header line 1 waits for header line 2
  auto in_order = [&] { return right.y < ymax && left.y < ymax && left.yold < left.y && right.yold < right.y; };
  do {
    const bool left_repaired =
        step_mark(rd, left, ymax, "Synchronmarke links nicht ok, ich repariere.",
                  "Synchronmarke links suspekt, ich repariere.", "Synchronmarke links suspekt, ich repariere!",
                  traced_left);
    const bool right_repaired =
        step_mark(rd, right, ymax, "Synchronmarke rechts nicht ok, ich repariere.",
                  "Synchronmarke rechts suspekt, ich repariere.", "Synchronmarke rechts suspekt, ich repariere!",
                  traced_right);
    repaired = repaired || left_repaired || right_repaired;
    shift_history(left);
    shift_history(right);
    const bool moved = left.yold <= left.y && right.yold <= right.y;

    // The half-way line between the previous pair and this one (from step 2 on).
    if (firstflag < 2 && moved) {
      errflg = getbits(rd, loc.xsync, (left.xold + left.x) / 2, (left.yold + left.y) / 2, (right.xold + right.x) / 2,
                       (right.yold + right.y) / 2, loc.xlsync, loc.xrsync, vglsync);
      vglsync ^= 1;
      if (!deferred) ask_about_line(rd, &errflg);
      if (firstflag != 0) {
        // A header line is interpreted even when its check failed; the block
        // check decides about the block.
        header_bad = header_bad || errflg != 0;
        header_corrected = header_corrected || rd.smp.by_pairs;
        errflg = deferred ? header_of_type2(rd) : getheader(rd, firstflag);
        --firstflag;
        if (firstflag == 0 && errflg == kHeaderAccepted) start_keeping(rd, header_bad, header_corrected);
      } else {
        const bool lost = lose_line(rd, &errflg);
        if (errflg == 0) hand_to_getdata(rd, &busy, lost, repaired);
      }
    }
    // The mark line through this pair.
    if (moved) {
      if (errflg == 0 && busy != 0)
        errflg = getbits(rd, loc.xsync, left.x, left.y, right.x, right.y, loc.xlsync, loc.xrsync, vglsync);
      vglsync ^= 1;
      if (firstflag != 0) {
        header_bad = header_bad || errflg != 0;
        header_corrected = header_corrected || rd.smp.by_pairs;
        if (firstflag == 2 && rd.smp.byteline[format::kH1Type] == format::kTypeRecovery) {
          // A type-2 block: header line 2 tells whether it is a recovery
          // block, so it is read before header line 1 is interpreted.
          std::memcpy(rd.blk.head1, rd.smp.byteline, format::kLineBytes);
          deferred = true;
          errflg = kHeaderAccepted;
        } else {
          errflg = getheader(rd, firstflag);
        }
        --firstflag;
      } else {
        // A block found not to be a data block in its header line 2 is not asked about.
        if (errflg != kNotDataBlock) ask_about_line(rd, &errflg);
        const bool lost = lose_line(rd, &errflg);
        if (errflg == 0 && busy != 0) hand_to_getdata(rd, &busy, lost, repaired);
      }
    }
  } while (errflg == 0 && busy != 0 && in_order());

  // For the trace: the text that ended the block, the end of reading's first.
  const char* ended = nullptr;
  if (!(errflg == 0 && in_order())) {
    static const char* const why[] = {"unerwartetes Blockende, Block wird ignoriert", "CRC Fehler in Block, ignoriert",
                                      "Abbruch durch ESC-Taste, Block wird ignoriert"};
    if (errflg == 0 && rd.blk.keep_lines) {
      // The marks ran out: the lines read so far are kept.
      rd.blk.cut_short = true;
      pr_Info(rd.obs, cp437("unerwartetes Blockende, gelesene Zeilen werden aufbewahrt"));
      ended = "unerwartetes Blockende, gelesene Zeilen werden aufbewahrt";
    } else if (errflg >= 0 && errflg <= 2) {
      pr_Info(rd.obs, cp437(why[errflg]));
      ended = why[errflg];
    }
    erg = kBlockRejected;
  }
  // Not a data block: the header stage's own text.
  if (tb && ended == nullptr && errflg == kNotDataBlock) tb->why = rd.blk.refusal;

  // The payload check, where the printer left one, is part of the block check.
  const Block& blk = rd.blk;
  const bool check_ok = blk.crc_val == blk.crc_compare && (!blk.check32_present || blk.check32 == blk.check32_compare);
  if (!check_ok) {
    if (rd.ignore_switch != 0) {
      ended = ended ? ended : "Block CRC falsch, für ignorieren drücken Sie die Taste j";
      const bool accept = ask(rd.obs, cp437("Block CRC falsch, für ignorieren drücken Sie die Taste j"));
      // Only a block whose two header lines were read as a data block's can be waived.
      const bool data_block = errflg != kNotDataBlock && firstflag == 0;
      erg = accept && data_block ? kBlockAccepted : kBlockRejected;
    } else if (blk.keep_lines) {
      pr_Info(rd.obs, cp437("Block CRC fehlerhaft, gelesene Zeilen werden aufbewahrt"));
      ended = ended ? ended : "Block CRC fehlerhaft, gelesene Zeilen werden aufbewahrt";
      erg = kBlockRejected;
    } else {
      pr_Info(rd.obs, cp437("Block CRC fehlerhaft, Block wird ignoriert"));
      ended = ended ? ended : "Block CRC fehlerhaft, Block wird ignoriert";
      erg = kBlockRejected;
    }
  }
  *xoff = (loc.xmin + loc.xmax) / 2;
  *yoff = ymax;
  *dxerg = loc.xmax - loc.xmin;
  *dyerg = ymax - loc.ymin;
  if (tb) {
    tb->result = erg;
    if (ended && tb->why.empty()) tb->why = cp437(ended);
  }
  return erg;
}

int dorecog(Reader& rd, int* xoff, int* yoff, int* dxerg, int* dyerg) {
  *dxerg = 0;
  *dyerg = 0;
  Located loc;
  const int xin = *xoff, yin = *yoff;
  const int r = locate(rd, xoff, yoff, &loc);
  if (r != kLocated) return second_try(rd, xin, yin, r, loc, xoff, yoff, dxerg, dyerg);
  const int erg = readblock(rd, loc, xoff, yoff, dxerg, dyerg);
  if (erg == kBlockRejected && rd.blk.cut_short) return second_try_taller(rd, xin, yin, erg, loc, xoff, yoff, dxerg, dyerg);
  return erg;
}

}  // namespace zorbel
