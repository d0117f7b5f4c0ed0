// The readers of each scanner format, row by row into the gray page: every
// layout a scanner or converter writes gives the pattern bit for bit, dark
// as a set bit; black and white stays 1 bit (no threshold is guessed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_writers.hpp"

namespace zorbel {
namespace {

using namespace support;

// The kind comes from the file itself and not from the caller, so a case passes only when the
// bytes are both recognised and decoded. Page 0 is the only page these tests write.
BitmapStatus read_page(const std::string& path, BitmapPage* page) {
  return read_bitmap_page(path.c_str(), image_kind_of_file(path.c_str()), 0, no_turn(), page);
}

// What a reader must report beside the pixels. The depth counts the bits of a whole pixel in the
// file, opacity included: 16-bit RGB is 3 x 16 = 48, 8-bit gray with opacity 2 x 8 = 16. A palette
// image counts its index, not the colours behind it.
struct Expect {
  int source_depth;
  // False just for the 1-bit sources, whose pixels are taken as they are; deeper ones had to be
  // cut to black and white.
  bool binarized;
  // 0 when the file states no resolution, as in the Netpbm cases.
  int dpi;
};

// A failed ASSERT returns from this function only, so the caller's loop goes on with its next
// layout; `what` tells which one failed.
void check_page(const std::string& path, const Pattern& pat, const Expect& e, const std::string& what) {
  BitmapPage page;
  ASSERT_EQ(read_page(path, &page), BitmapStatus::ok) << what;
  EXPECT_EQ(mismatches(page, pat), 0) << what;
  EXPECT_EQ(page.source_depth, e.source_depth) << what;
  EXPECT_EQ(page.binarized, e.binarized) << what;
  EXPECT_EQ(page.dpi, e.dpi) << what;
  EXPECT_FALSE(page.truncated) << what;
}

TEST(BitmapDecoders, EachPngLayout) {
  const Pattern pat(88, 72, 11);  // 88: a row of 11 bytes, no bit left over at 1 bit
  TempDir dir;
  struct Case {
    PngKind kind;
    const char* what;
    Expect e;
  };
  const std::vector<Case> cases = {
      {PngKind::gray8, "gray", {8, true, 300}},
      {PngKind::gray16, "16-bit gray", {16, true, 300}},
      {PngKind::gray1, "black and white", {1, false, 300}},
      {PngKind::gray_alpha16, "gray over transparency", {32, true, 300}},
      {PngKind::rgb8, "colour", {24, true, 300}},
      {PngKind::rgba8, "colour over transparency", {32, true, 300}},
      {PngKind::palette4, "palette of 4 bits", {4, true, 300}},
      {PngKind::interlaced_gray8, "interlaced", {8, true, 300}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("p.png");
    write_png(path, pat, c.kind);
    check_page(path, pat, c.e, c.what);
  }
}

TEST(BitmapDecoders, EachTiffLayout) {
  // 64 rows do not divide by 5, so the case in strips of 5 rows ends in a short strip: 12 x 5 + 4.
  const Pattern pat(80, 64, 12);
  TempDir dir;
  struct Case {
    TiffKind kind;
    const char* what;
    Expect e;
  };
  const std::vector<Case> cases = {
      {TiffKind::g4, "G4 black and white", {1, false, 400}},
      {TiffKind::bits_black, "1 bit, min-is-black", {1, false, 400}},
      {TiffKind::gray8_lzw, "LZW gray in strips of 5 rows", {8, true, 400}},
      {TiffKind::gray16, "16-bit gray", {16, true, 400}},
      {TiffKind::gray4, "4-bit gray", {4, true, 400}},
      {TiffKind::gray_alpha8, "gray over transparency", {16, true, 400}},
      {TiffKind::rgb8, "RGB", {24, true, 400}},
      {TiffKind::rgb16, "16-bit RGB", {48, true, 400}},
      {TiffKind::palette8, "colour map", {8, true, 400}},
      {TiffKind::cmyk8, "CMYK", {32, true, 400}},
      {TiffKind::tiled_gray8, "tiles", {8, true, 400}},
      {TiffKind::planar_rgb8, "RGB in separate planes", {24, true, 400}},
      {TiffKind::jpeg_ycbcr, "JPEG-compressed YCbCr", {24, true, 400}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("p.tif");
    // A list of one pattern makes a file of one page, the one that read_page asks for.
    write_tiff(path, {pat}, c.kind);
    check_page(path, pat, c.e, c.what);
  }
}

TEST(BitmapDecoders, EachJpegLayout) {
  // JPEG is lossy, yet no mismatch is allowed: the comparison is of black and white bits, so gray
  // values may drift as long as none changes sides.
  const Pattern pat(96, 64, 13);
  TempDir dir;
  struct Case {
    JpegKind kind;
    const char* what;
    Expect e;
  };
  const std::vector<Case> cases = {
      {JpegKind::gray, "gray", {8, true, 300}},
      {JpegKind::colour, "colour, read as its luminance", {24, true, 300}},
      {JpegKind::progressive, "progressive colour", {24, true, 300}},
      // No JFIF header, so no resolution.
      {JpegKind::cmyk, "CMYK with Adobe's inverted values", {32, true, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("p.jpg");
    write_jpeg(path, pat, c.kind);
    check_page(path, pat, c.e, c.what);
  }
}

// Netpbm's formats with any maxval: a PGM of maxval 1 is what a converter
// writes for a black-and-white page saved as gray, and it is black and
// white (no threshold); 12-bit gray, plain text and PAM read as well.
TEST(BitmapDecoders, EachNetpbmLayoutAndMaxval) {
  // The PAM headers below spell out 40 and 24, so a change of size here must be made there too.
  const Pattern pat(40, 24, 14);
  TempDir dir;
  // The samples of the pattern as text or bytes, with `ink` and `paper` values.
  auto samples = [&](bool plain, unsigned ink, unsigned paper, int bytes, int channels) {
    std::string s;
    for (int y = 0; y < pat.h; ++y)
      for (int x = 0; x < pat.w; ++x)
        for (int c = 0; c < channels; ++c) {
          // Which value is dark depends on the format: 0 in PGM and PAM, 1 in PBM. That is why the
          // plain PBM case passes ink 1 and paper 0, the others the reverse order.
          const unsigned v = pat.at(x, y) ? ink : paper;
          if (plain) {
            s += std::to_string(v) + (x + 1 == pat.w && c + 1 == channels ? "\n" : " ");
          } else {
            // A maxval above 255 takes two bytes a sample, high byte first: 4080 is written as
            // 0x0F, 0xF0. `bytes` must therefore fit the maxval in the header.
            if (bytes == 2) s += static_cast<char>(v >> 8);
            s += static_cast<char>(v & 0xFF);
          }
        }
    return s;
  };
  const std::string size = std::to_string(pat.w) + " " + std::to_string(pat.h) + "\n";
  struct Case {
    const char* what;
    std::string bytes;
    Expect e;
  };
  // For Netpbm the depth follows from the maxval: 100 needs 7 bits (64 <= 100 < 128), 4095 needs
  // 12, and three channels of 255 make 24.
  const std::vector<Case> cases = {
      {"raw PGM of maxval 1", "P5\n" + size + "1\n" + samples(false, 0, 1, 1, 1), {1, false, 0}},
      {"plain PGM of maxval 1", "P2\n" + size + "1\n" + samples(true, 0, 1, 1, 1), {1, false, 0}},
      {"plain PBM", "P1\n" + size + samples(true, 1, 0, 1, 1), {1, false, 0}},
      {"PAM black and white", "P7\nWIDTH 40\nHEIGHT 24\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
                                  samples(false, 0, 1, 1, 1),
       {1, false, 0}},
      {"PGM of maxval 255", "P5\n" + size + "255\n" + samples(false, kInk, kPaper, 1, 1), {8, true, 0}},
      {"PGM of 12 bits", "P5\n" + size + "4095\n" + samples(false, kInk * 16, kPaper * 16, 2, 1), {12, true, 0}},
      {"PGM of maxval 100", "P5\n" + size + "100\n" + samples(false, 12, 88, 1, 1), {7, true, 0}},
      {"PPM", "P6\n" + size + "255\n" + samples(false, kInk, kPaper, 1, 3), {24, true, 0}},
      {"PAM gray with opacity", "P7\nWIDTH 40\nHEIGHT 24\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
                                    [&] {
                                      // Transparent paper has gray value 0, so a reader that
                                      // ignored opacity would find the whole page dark; only laid
                                      // over white does it come out as paper.
                                      std::string s;  // ink opaque, paper transparent black
                                      for (int y = 0; y < pat.h; ++y)
                                        for (int x = 0; x < pat.w; ++x)
                                          s += pat.at(x, y) ? std::string{static_cast<char>(kInk), '\xff'}
                                                            : std::string(2, '\0');
                                      return s;
                                    }(),
       {16, true, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("p.pnm");
    // Copied by the string's length, since raw samples contain zero bytes that would end a C
    // string early.
    write_bytes(path, Bytes(c.bytes.begin(), c.bytes.end()));
    check_page(path, pat, c.e, c.what);
  }
}

}  // namespace
}  // namespace zorbel
