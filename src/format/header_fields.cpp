// Both header lines, written and taken apart field by field.
#include <algorithm>
#include <cstring>

#include "zorbel/format.hpp"

namespace zorbel::format {

namespace {

// High byte first, and bits above the low sixteen are dropped: 0x1234 is stored as 0x12, 0x34.
void put16(LineBytes& line, int at, unsigned v) {
  line[at] = static_cast<uint8_t>(v >> 8);
  line[at + 1] = static_cast<uint8_t>(v);
}

void put32(LineBytes& line, int at, uint32_t v) {
  put16(line, at, v >> 16);
  put16(line, at + 2, v & 0xFFFFu);
}

// A blank-padded field of a header line.
void put_field(LineBytes& line, int at, int width, const std::string& text) {
  // Text longer than the field is cut at width without any error.
  for (int i = 0; i < width; ++i)
    line[at + i] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ';
}

uint16_t be16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

uint32_t be32(const uint8_t* b) {
  // Each byte is widened to unsigned before its shift: as a plain int, a first byte of 0x80 or
  // more would run into the sign bit.
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

}  // namespace

LineBytes encode_header1(const Header1& h) {
  LineBytes line{};
  line[kH1Type] = h.type;
  put_field(line, kH1Name, kH1NameLen, h.name);
  put_field(line, kH1Ext, kH1ExtLen, h.ext);
  put32(line, kH1Size, h.file_size);
  put16(line, kH1Len, h.per_block);
  // Sealed last, because the check is computed from the bytes already in the line.
  seal_line(line);
  return line;
}

LineBytes encode_header2(const Header2& h) {
  LineBytes line{};
  put16(line, kH2Total, h.total);
  put16(line, kH2No, h.number);
  put16(line, kH2Count, h.count);
  // With mark 0 the mark, check and identity bytes stay zero from the initialiser.
  if (h.mark != 0) {
    std::copy(std::begin(kCheckMark), std::end(kCheckMark) - 1, line.begin() + kH2CheckMark);
    line[kH2CheckMark + 3] = h.mark;
    put32(line, kH2Check, h.check32);
    if (has_identity(h.mark)) put32(line, kH2Identity, h.identity);
  }
  seal_line(line);
  return line;
}

// Takes the fields without testing the line check. Names don't always survive a round trip:
// scan_field drops blanks and restarts the name after a colon, so "C:AB C" comes back as "ABC".
Header1 parse_header1(const uint8_t* line) {
  Header1 h;
  h.type = line[kH1Type];
  char name[kH1NameLen + 1];
  char ext[kH1ExtLen + 1];
  scan_field(line + kH1Name, kH1NameLen, true, name);
  scan_field(line + kH1Ext, kH1ExtLen, false, ext);
  h.name = name;
  h.ext = ext;
  h.file_size = be32(line + kH1Size);
  h.per_block = be16(line + kH1Len);
  return h;
}

Header2 parse_header2(const uint8_t* line) {
  Header2 h;
  h.total = be16(line + kH2Total);
  h.number = be16(line + kH2No);
  h.count = be16(line + kH2Count);
  const uint8_t version = line[kH2CheckMark + 3];
  // A version byte not known here counts as no mark at all, and the check and identity are left
  // unread.
  const bool known = version == kMarkChecked || has_identity(version);
  if (known && std::memcmp(line + kH2CheckMark, kCheckMark, sizeof kCheckMark - 1) == 0) {
    h.mark = version;
    h.check32 = be32(line + kH2Check);
    if (has_identity(version)) h.identity = be32(line + kH2Identity);
  }
  return h;
}

// The mark in the line itself picks the range covered, so sealing and checking a block take the
// same branch.
uint32_t payload_check_h2(uint32_t crc, const uint8_t* h2) {
  if (!has_identity(parse_header2(h2).mark)) return crc32_add(crc, h2, kH2Checked);
  // Everything but the check itself.
  crc = crc32_add(crc, h2, kH2Check);
  return crc32_add(crc, h2 + kH2Identity, kLineBytes - kH2Identity);
}

uint32_t payload_check_start(const uint8_t* h1, const uint8_t* h2) {
  return payload_check_h2(crc32_add(0, h1, kLineBytes), h2);
}

bool headers_agree(const Header1& h1, const Header2& h2) {
  // Blocks are numbered from 1, and a zero per_block would divide by zero below.
  if (h1.per_block == 0 || h2.total == 0 || h2.number == 0) return false;
  // An empty file is one block of no bytes.
  const uint64_t blocks = std::max<uint64_t>(1, (uint64_t{h1.file_size} + h1.per_block - 1) / h1.per_block);
  // 1000 bytes at 300 a block round up to 4 blocks, and any other total is refused.
  if (blocks != h2.total) return false;
  if (h1.type == kTypeRecovery)
    return h2.count == recovery_payload(h1.per_block) && h2.number <= uint64_t{h2.total} * kMaxParity;
  if (h2.number > h2.total) return false;
  // As number is at most total here, the bytes before this block never exceed the file size and
  // the subtraction below cannot wrap. For block 4 of that example 900 bytes come before, leaving
  // a count of 100.
  const uint64_t before = uint64_t{h2.number - 1u} * h1.per_block;
  const uint64_t count = std::min<uint64_t>(h1.per_block, h1.file_size - before);
  return h2.count == count;
}

}  // namespace zorbel::format
