// 1-bit PCX output, the format the reader reads.
//
// Header: manufacturer 10, version 5, run-length encoding, 1 bit per pixel,
// the extents 0..width-1 and 0..height-1, the resolution, a header palette of
// black (entry 0) and white (entry 1). A set bit is ink unless inverted: that
// is what the reader takes as ink without -i. Lines are padded to an even byte
// count, as the format asks; every plane of a line is encoded on its own, so a
// run never reaches past the end of a line.
#include <string>

#include "write_file.hpp"
#include "zorbel/print.hpp"

namespace zorbel::print {

namespace {

void put16(std::string& out, size_t at, int v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Run-length encodes one line of one plane: runs of up to 63 equal bytes as a
// count byte (0xC0 | n) and the value; a single byte below 0xC0 as itself; a
// single byte of 0xC0 or more as a run of 1, or it would read as a count.
void encode_line(std::string& out, const uint8_t* line, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t v = line[i];
    size_t run = 1;
    while (i + run < n && run < 63 && line[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) out.push_back(static_cast<char>(0xC0 | run));
    out.push_back(static_cast<char>(v));
    i += run;
  }
}

}  // namespace

bool write_pcx(const Bitmap& bm, const std::string& path, int dpi, bool inverted, int planes, std::string* err,
               Existing existing) {
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return false;
  };
  // The extents and the line length are 16-bit fields of the header.
  if (bm.width < 1 || bm.height < 1 || bm.width > 65536 || bm.height > 65536)
    return fail("PCX image size out of range for " + path);
  if (planes < 1 || planes > 255) return fail("PCX plane count out of range for " + path);
  if (dpi < 0 || dpi > 65535) return fail("PCX resolution out of range for " + path);
  const int bpl = ((bm.width + 7) / 8 + 1) & ~1;

  std::string out(128, '\0');
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = 1;   // bits per pixel and plane
  put16(out, 4, 0);
  put16(out, 6, 0);
  put16(out, 8, bm.width - 1);
  put16(out, 10, bm.height - 1);
  put16(out, 12, dpi);
  put16(out, 14, dpi);
  for (int i = 3; i < 6; ++i) out[16 + i] = static_cast<char>(0xFF);  // entry 0 black, entry 1 white
  out[65] = static_cast<char>(planes);
  put16(out, 66, bpl);
  put16(out, 68, 1);  // palette information: colour or black and white

  const std::vector<uint8_t> rows = pack_rows(bm, bpl, inverted);
  out.reserve(out.size() + rows.size() / 4);
  for (int y = 0; y < bm.height; ++y)
    for (int p = 0; p < planes; ++p) encode_line(out, rows.data() + static_cast<size_t>(y) * bpl, static_cast<size_t>(bpl));
  return write_file(path, out, err, existing);
}

}  // namespace zorbel::print
