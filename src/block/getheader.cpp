// getheader: the two header lines of a block, taken apart by the block-format
// module; header line 2 of a data block opens the payload.
#include <cstring>

#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// Marks a refused header line 1: not a type byte can take, so header line 2
// also answers kNotDataBlock.
inline constexpr int kTypeRefused = -1;

// A block that is not stored: placeholder names, no numbers, no payload.
void drop_block(Block& b, const char* placeholder) {
  std::snprintf(b.block_name, sizeof b.block_name, "%s", placeholder);
  b.foutname = b.block_name;
  b.block_ext[0] = '\0';
  b.block_bytes = 0;
  b.block_len = 0;
  b.block_total = 0;
  b.block_no = 0;
  b.block_count = 0;
  b.block_ocount = 0;
  close_payload(b);
}

// The names and size of header line 1 (kept in b.head1), for a data block
// or a recovery block; kNotDataBlock when the names cannot be carried.
int take_names(Reader& rd) {
  Block& b = rd.blk;
  const uint8_t* line = b.head1;
  const format::Header1 h = format::parse_header1(line);
  if (const char* why = format::header1_refusal(line)) {
    // The names become file names in the current directory and fields of the
    // info line: a name that cannot be carried safely is never stored.
    b.refusal = format437("Fehler: Blockname nicht zulässig (%s), Block wird ignoriert", cp437(why).c_str());
    pr_Info(rd.obs, b.refusal);
    b.block_type = kTypeRefused;
    drop_block(b, "dummy000");
    return kNotDataBlock;
  }
  std::snprintf(b.block_name, sizeof b.block_name, "%s", h.name.c_str());
  std::snprintf(b.block_ext, sizeof b.block_ext, "%s", h.ext.c_str());
  // A leading dot would make the fragments and the info file hidden files that
  // the info-file sweep never finds: it becomes '_', as the printer maps it.
  // ("." and ".." are refused above.)
  if (b.block_name[0] == '.') b.block_name[0] = '_';
  b.block_bytes = h.file_size;
  b.block_len = h.per_block;
  return kHeaderAccepted;
}

int header_line1(Reader& rd) {
  Block& b = rd.blk;
  const uint8_t* line = rd.smp.byteline;
  std::memcpy(b.head1, line, format::kLineBytes);
  const format::Header1 h = format::parse_header1(line);
  b.block_type = h.type;
  if (b.block_type == format::kTypeCalibration) {
    b.refusal = cp437("Justage Block gefunden, wird ignoriert.");
    pr_Info(rd.obs, b.refusal);
    drop_block(b, "justage0");
    return kNotDataBlock;
  }
  if (b.block_type != format::kTypeData) {
    b.refusal = cp437("Fehler: Unbekannter Blocktyp, wird ignoriert.");
    pr_Info(rd.obs, b.refusal);
    drop_block(b, "dummy000");
    return kNotDataBlock;
  }
  return take_names(rd);
}

int header_line2(Reader& rd, bool recovery) {
  Block& b = rd.blk;
  const uint8_t* line = rd.smp.byteline;
  if (b.block_type != format::kTypeData && !recovery) return kNotDataBlock;
  const format::Header2 h = format::parse_header2(line);
  b.block_total = h.total;
  b.block_no = h.number;
  b.block_count = h.count;
  b.block_ocount = b.block_count;
  b.check32 = format::payload_check_h2(b.check32, line);
  b.check32_present = h.mark != 0;
  b.check32_compare = h.check32;
  b.block_mark = h.mark;
  b.block_identity = h.identity;
  b.filename = std::string(b.block_name) + "." + b.block_ext;
  if (b.block_type == format::kTypeRecovery) {
    pr_Info(rd.obs, format437("Ersatzblock %u zu %s wird gelesen.", static_cast<unsigned>(b.block_no),
                               b.filename.c_str()));
  } else {
    pr_Blockname(rd.obs, b.filename, b.block_no, b.block_total, static_cast<long>(b.block_bytes), b.block_count);
  }
  b.foutname = std::string(b.block_name) + "." + std::to_string(b.block_no);
  // For the trace: which block of which file this is.
  if (TraceBlock* tb = trace_block(rd.trace)) {
    tb->block_no = b.block_no;
    tb->block_total = b.block_total;
    tb->filename = b.filename;
  }
  // The payload starts here, empty.
  b.payload.clear();
  b.fout = true;
  b.opened = true;
  return kHeaderAccepted;
}

// A new block: its check starts over with header line 1, and so does the write state.
void start_block(Block& b, const uint8_t* head1) {
  b.crc_val = 0;
  b.crc_compare = 0;
  b.crc_flag = 2;
  b.refusal.clear();
  b.check32 = format::crc32_add(0, head1, format::kLineBytes);
  b.check32_present = false;
  b.block_mark = 0;
  b.block_identity = 0;
  b.keep_lines = false;
  b.sound_r = false;
  b.lost_lines = 0;
}

}  // namespace

int getheader(Reader& rd, int tog) {
  Block& b = rd.blk;
  if (tog == 2) start_block(b, rd.smp.byteline);
  for (int i = 0; i < format::kLineBytes; ++i) format::update_crc(rd.smp.byteline[i], &b.crc_val);
  return tog == 2 ? header_line1(rd) : header_line2(rd, false);
}

int getheader_recovery(Reader& rd) {
  Block& b = rd.blk;
  start_block(b, b.head1);
  for (int i = 0; i < format::kLineBytes; ++i) format::update_crc(b.head1[i], &b.crc_val);
  for (int i = 0; i < format::kLineBytes; ++i) format::update_crc(rd.smp.byteline[i], &b.crc_val);
  b.block_type = format::kTypeRecovery;
  if (take_names(rd) != kHeaderAccepted) return kNotDataBlock;
  return header_line2(rd, true);
}

}  // namespace zorbel
