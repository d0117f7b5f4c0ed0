// The printed block as data: cell grid, line bytes, header fields, block
// types and checks. The printer writes blocks through these functions and the
// reader takes them apart through them; nothing else knows the byte layout.
//
//          ╔════════════════════ frame (one connected ink region) ═════════════╗
//          ║   top edge: the column probe meets it first                       ║
//          ║                                                                   ║
//          ║  ■   ▬▬▬▬▬▬▬▬▬▬▬▬▬▬ sync bar ▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬   ■   ║ upper marks
//          ║  ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■  ║ XSYNC row (84 marks,
//          ║                                                                   ║  first and last = main marks)
//          ║  ■     · · · · · data cells 3..162 · · · · ·      s     ■        ║ line 0: mark line of pair 1
//          ║        · · · · · · · · · · · · · · · · · · · ·    s               ║ line 1: half-way line
//          ║  ■     · · · · · · · · · · · · · · · · · · · ·    s     ■        ║ line 2: mark line of pair 2
//          ║  ...                                                              ║
//          ║   bottom edge (ymax ends every downward search)                   ║
//          ╚═══════════════════════════════════════════════════════════════════╝
//
//  cell position p = 0 .. 166 from the left line mark to the right one;
//  even positions 2k lie under XSYNC mark k; the grid is half the mark pitch
//  in both directions; s = the line-sync cell at 164.
//
//  line 0: header line 1   type, name, extension, file size, bytes per block
//  line 1: header line 2   block total, block number, payload bytes, payload check
//  line 2 ...: data lines  the payload, 18 bytes a line, then the block check (high, low)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorbel::format {

// Cell positions of a line.
inline constexpr int kCellPositions = 167;  // p = 0 .. 166
inline constexpr int kLeftEnd = 0;
inline constexpr int kFirstDataCell = 3;
inline constexpr int kLastDataCell = 162;
inline constexpr int kLineSyncCell = 164;
inline constexpr int kRightEnd = 166;
inline constexpr int kDataCells = kLastDataCell - kFirstDataCell + 1;  // 160 = 20 bytes

// The XSYNC row: marks at the even cell positions 0, 2, ..., 166.
inline constexpr int kXsyncCount = 84;

// Bytes of a line.
inline constexpr int kLineBytes = 18;      // payload bytes 0..17
inline constexpr int kLineCheckHigh = 18;  // line check, high byte
inline constexpr int kLineCheckLow = 19;   // line check, low byte
inline constexpr int kLineAllBytes = 20;

// One printed line: 18 bytes and the line check (high, low).
using LineBytes = std::array<uint8_t, kLineAllBytes>;

// Block types (header line 1, byte 0).
inline constexpr int kTypeCalibration = 0;
inline constexpr int kTypeData = 1;
// A recovery block of a file printed with them: header line 2 marked 'R'
// (version kMarkRecovery below). A type-2 block without that mark is a block
// of an unknown type.
inline constexpr int kTypeRecovery = 2;

// Header line 1.
inline constexpr int kH1Type = 0;
inline constexpr int kH1Name = 1;  // 8 bytes
inline constexpr int kH1NameLen = 8;
inline constexpr int kH1Ext = 9;  // 3 bytes
inline constexpr int kH1ExtLen = 3;
inline constexpr int kH1Size = 12;  // 4 bytes, most significant first
inline constexpr int kH1Len = 16;   // 2 bytes: payload bytes per block (printer), not used by the reader
// Header line 2.
inline constexpr int kH2Total = 0;  // 2 bytes
inline constexpr int kH2No = 2;     // 2 bytes
inline constexpr int kH2Count = 4;  // 2 bytes

// The payload check and the file identity, our printer's additions in the
// bytes of header line 2 that the block check covers but nothing else reads.
//
// The block check cannot see a wrong correction that stays within one line's
// payload bytes and keeps the line's check right: such an error is a multiple
// of the check's polynomial, and the block check uses the same one. A CRC-32
// over the block's header lines and payload sees it.
//
// The file identity, a CRC-32 of the whole file, tells two files apart that
// carry the same short name and size (two runs of a measurement, an edited
// file), and lets the restored file be checked as a whole.
//
//   bytes  6..9   mark "ZCR" and a version byte:
//                 'C' payload check only (covers header line 2 bytes 0..5)
//                 'I' payload check and identity (covers bytes 0..9 and 14..17)
//                 'R' as 'I', and the file was printed with recovery blocks
//   bytes 10..13  payload check, most significant byte first
//   bytes 14..17  file identity, most significant byte first ('I' and 'R')
//
// Blocks with any other bytes there carry neither and read as they always did.
inline constexpr int kH2CheckMark = 6;  // 4 bytes "ZCR" and the version
inline constexpr int kH2Check = 10;     // 4 bytes, CRC-32 most significant first
inline constexpr int kH2Identity = 14;  // 4 bytes, CRC-32 of the whole file
inline constexpr unsigned char kCheckMark[4] = {'Z', 'C', 'R', 'C'};
inline constexpr unsigned char kMarkChecked = 'C';
inline constexpr unsigned char kMarkIdentity = 'I';
inline constexpr unsigned char kMarkRecovery = 'R';
inline constexpr int kH2Checked = 6;  // header line 2 bytes a 'C' payload check covers

// Whether a mark version carries the file identity in bytes 14..17.
constexpr bool has_identity(uint8_t mark) { return mark == kMarkIdentity || mark == kMarkRecovery; }

// A block with c payload bytes has 2 + ceil((c + 2) / 18) lines.
constexpr int block_line_count(int payload) { return 2 + (payload + 2 + kLineBytes - 1) / kLineBytes; }
// A file printed with recovery blocks protects L lines of every block: header
// line 2 and the data lines of a full block of `per_block` payload bytes.
constexpr int protected_lines(int per_block) { return block_line_count(per_block) - 1; }
// The payload of such a file's recovery blocks: the code line and L recovery lines.
constexpr long recovery_payload(int per_block) { return long{kLineBytes} * (1 + protected_lines(per_block)); }
// Recovery blocks a group holds at most (every group holds a data block, and
// the code takes at most 256 members).
inline constexpr int kMaxParity = 255;

// ------------------------------------------------------------------- checks

// CRC-16/KERMIT step: adds byte ch to *crc (start 0, no final inversion).
// The line check and the block check.
void update_crc(uint8_t ch, uint16_t* crc);
// The check value of n bytes, started at 0.
uint16_t crc_of(const uint8_t* bytes, std::size_t n);
// CRC-32 (IEEE 802.3, as zlib): crc32_add(0, ...) starts it, and chained calls
// continue it. The payload check beside the block check.
uint32_t crc32_add(uint32_t crc, const uint8_t* bytes, std::size_t n);

// Writes bytes 18 and 19: the check of bytes 0..17, high byte first.
void seal_line(LineBytes& line);
// The check stored in bytes 18 and 19 of a line.
uint16_t stored_line_check(const uint8_t* line);

// ------------------------------------------------------------- header lines

// Header line 1 as printed. name and ext are the field bytes, blank-padded
// when encoded; parsed, they are the name as the reader takes it.
struct Header1 {
  uint8_t type = kTypeData;
  std::string name;         // up to 8 bytes
  std::string ext;          // up to 3 bytes
  uint32_t file_size = 0;   // size of the whole file
  uint16_t per_block = 0;   // the last field: payload bytes per block of this file
};

// Header line 2 as printed.
struct Header2 {
  uint16_t total = 0;     // blocks of the file
  uint16_t number = 0;    // this block, 1..total
  uint16_t count = 0;     // payload bytes of this block
  uint8_t mark = 0;       // version of the mark: 0 none, kMarkChecked, kMarkIdentity, kMarkRecovery
  uint32_t check32 = 0;   // the payload check, with a mark
  uint32_t identity = 0;  // CRC-32 of the whole file, when has_identity(mark)
};

// Both header lines, sealed with their line checks.
LineBytes encode_header1(const Header1& h);
LineBytes encode_header2(const Header2& h);

// The fields as the reader takes them from bytes 0..17 of a line. Name and
// extension: a blank is skipped; in the name a colon discards what stands
// before it; a zero byte ends the name. Numbers most significant byte first.
Header1 parse_header1(const uint8_t* line);
Header2 parse_header2(const uint8_t* line);
// Whether both header lines of a block of a file printed with recovery blocks
// fit together: the block total is the file size over the payload per block,
// a data block's number lies in 1..total and its payload is a full block's
// (the last block's: the rest of the file); a recovery block's number lies in
// 1..255 x total and its payload is the code line and the L recovery lines
// that the payload per block gives. Lines read only through trial corrections
// are trusted on it alone, and no block is kept line by line without it.
bool headers_agree(const Header1& h1, const Header2& h2);

// The payload check up to the payload: header line 1 and the bytes of header
// line 2 that its mark's version covers. crc32_add over the payload continues it.
uint32_t payload_check_start(const uint8_t* h1, const uint8_t* h2);
// The same, continued from a check over header line 1 alone.
uint32_t payload_check_h2(uint32_t crc, const uint8_t* h2);

// ------------------------------------------------------------ block checks
//
// What a block's checks cover, in one place: the block check (CRC-16) covers
// bytes 0..17 of both header lines and the payload; its two bytes, high
// first, follow the last payload byte in the run of data lines. The payload
// check (CRC-32, with a mark) covers header line 1, the bytes of header line
// 2 that its version names, and the payload. The reader adds the same bytes
// line by line as it reads them (block module); these are for whole blocks.

// The block check of a block: h1 and h2 are bytes 0..17 of its header lines.
uint16_t block_check(const uint8_t* h1, const uint8_t* h2, const uint8_t* payload, std::size_t n);
// The payload check of a block (h2's bytes 10..13 are not covered).
uint32_t payload_check(const uint8_t* h1, const uint8_t* h2, const uint8_t* payload, std::size_t n);

// A block sealed: header line 2 with its payload check filled in, and the
// run of data bytes (the payload, then the block check, high byte first).
struct SealedBlock {
  LineBytes h2;
  std::vector<uint8_t> stream;
};
// Seals a block whose header line 1 is h1 (bytes 0..17) and whose header
// line 2 has the fields h (its check32 is computed here).
SealedBlock seal_block(const uint8_t* h1, Header2 h, const std::vector<uint8_t>& payload);
// Whether the run of data bytes of a block of `count` payload bytes holds
// the block check that covers it, and the payload check of h2 (when h2
// carries a mark) agrees: the block as read is the block as printed.
bool block_checks_hold(const uint8_t* h1, const uint8_t* h2, const std::vector<uint8_t>& stream, std::size_t count);

// --------------------------------------------------------------- name rules

// White space, as the info line's fields are separated by it (C locale isspace).
inline bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A byte a name field carries unchanged: printable ASCII except the blank
// (the reader skips it), the colon (it empties the name before it) and the
// path separators.
inline bool carried_byte(unsigned char c) { return c > ' ' && c < 0x7F && c != ':' && c != '/' && c != '\\'; }

// Scans a name field of `len` bytes into out (len + 1 bytes): a blank is
// skipped; when colon_empties, a colon discards what was collected and is
// dropped; every other byte is kept as it is. A zero byte ends the name.
void scan_field(const uint8_t* field, int len, bool colon_empties, char* out);

// Why a scanned name cannot be carried (a UTF-8 word), or nullptr when it can:
// the names must stay in the current directory and fit the blank-separated
// info line.
const char* name_refusal(const uint8_t* field, int len, const char* scanned, bool is_base);

// Why the name or extension of header line 1 cannot be carried, or nullptr.
const char* header1_refusal(const uint8_t* line);

}  // namespace zorbel::format
