#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "payload/names.hpp"
#include "recog/layout.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/decode.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/payload.hpp"

namespace zorbel {

namespace {

// Marks a refused header line 1: not a type byte can take, so header line 2
// also answers kNotDataBlock.
inline constexpr int kTypeRefused = -1;

uint16_t be16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

void close_fout(Block& b) {
  if (b.fout != nullptr) std::fclose(b.fout);
  b.fout = nullptr;
}

// A block that is not stored: placeholder names, no numbers, no file.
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
  close_fout(b);
}

int header_line1(Run& run) {
  Block& b = run.blk;
  const uint8_t* line = run.smp.byteline;
  b.block_type = line[layout::kH1Type];
  if (b.block_type == layout::kTypeCalibration) {
    pr_Info(run.con, cp437("Justage Block gefunden, wird ignoriert."));
    drop_block(b, "justage0");
    return kNotDataBlock;
  }
  if (b.block_type != layout::kTypeData) {
    pr_Info(run.con, cp437("Fehler: Unbekannter Blocktyp, wird ignoriert."));
    drop_block(b, "dummy000");
    return kNotDataBlock;
  }
  const uint8_t* name = line + layout::kH1Name;
  const uint8_t* ext = line + layout::kH1Ext;
  scan_field(name, layout::kH1NameLen, true, b.block_name);
  scan_field(ext, layout::kH1ExtLen, false, b.block_ext);
  const char* why = name_refusal(name, layout::kH1NameLen, b.block_name, true);
  if (why == nullptr) why = name_refusal(ext, layout::kH1ExtLen, b.block_ext, false);
  if (why != nullptr) {
    // The names become file names in the current directory and fields of the
    // info line: a name that cannot be carried safely is never stored.
    pr_Info(run.con, format437("Fehler: Blockname nicht zulässig (%s), Block wird ignoriert", why));
    b.block_type = kTypeRefused;
    drop_block(b, "dummy000");
    return kNotDataBlock;
  }
  const uint8_t* size = line + layout::kH1Size;
  b.block_bytes = uint32_t{size[0]} << 24 | uint32_t{size[1]} << 16 | uint32_t{size[2]} << 8 | uint32_t{size[3]};
  b.block_len = be16(line + layout::kH1Len);
  return kHeaderAccepted;
}

// The run's temporary file, created or emptied; never through a symbolic link.
std::FILE* open_tempfile(const std::string& tempname) {
  const int fd = ::open(tempname.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

int header_line2(Run& run) {
  Block& b = run.blk;
  const uint8_t* line = run.smp.byteline;
  if (b.block_type != layout::kTypeData) return kNotDataBlock;
  b.block_total = be16(line + layout::kH2Total);
  b.block_no = be16(line + layout::kH2No);
  b.block_count = be16(line + layout::kH2Count);
  b.block_ocount = b.block_count;
  b.check32 = crc32_add(b.check32, line, layout::kH2Checked);
  b.check32_present = std::memcmp(line + layout::kH2CheckMark, layout::kCheckMark, sizeof layout::kCheckMark) == 0;
  const uint8_t* stored = line + layout::kH2Check;
  b.check32_compare =
      uint32_t{stored[0]} << 24 | uint32_t{stored[1]} << 16 | uint32_t{stored[2]} << 8 | uint32_t{stored[3]};
  b.filename = std::string(b.block_name) + "." + b.block_ext;
  pr_Blockname(run.con, b.filename, b.block_no, b.block_total, static_cast<long>(b.block_bytes), b.block_count);
  b.foutname = std::string(b.block_name) + "." + std::to_string(b.block_no);
  close_fout(b);
  b.fout = open_tempfile(b.tempname);
  if (b.fout == nullptr) throw Fatal{cp437("Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden")};
  return kHeaderAccepted;
}

}  // namespace

int getheader(Run& run, int tog) {
  Block& b = run.blk;
  if (tog == 2) {
    // A new block: its check starts over, and so does the write state.
    b.crc_val = 0;
    b.crc_compare = 0;
    b.crc_flag = 2;
    b.write_failed = false;
    b.check32 = crc32_add(0, run.smp.byteline, layout::kLineBytes);
    b.check32_present = false;
  }
  for (int i = 0; i < layout::kLineBytes; ++i) update_crc(run.smp.byteline[i], &b.crc_val);
  return tog == 2 ? header_line1(run) : header_line2(run);
}

}  // namespace zorbel
