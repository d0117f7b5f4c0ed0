// Which way a file goes: the kind from its first bytes, never its name, and
// the names pages get in texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel {
namespace {

using support::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A BMP file header (14 bytes) and the size of the info header behind it.
Bytes bmp_head(uint32_t info) {
  Bytes b = bytes(std::string("BM") + std::string(12, '\0'));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(info >> (8 * i)));
  return b;
}

TEST(ImageKind, FromTheFirstBytes) {
  struct Case {
    const char* what;
    Bytes head;
    ImageKind kind;
  };
  const std::vector<Case> cases = {
      {"PNG signature", bytes("\x89PNG\r\n\x1a\n rest"), ImageKind::png},
      {"PNG signature cut short", bytes("\x89PNG\r\n"), ImageKind::pcx},
      {"TIFF little-endian", bytes(std::string("II*\0\x08\0\0\0", 8)), ImageKind::tiff},
      {"TIFF big-endian", bytes(std::string("MM\0*\0\0\0\x08", 8)), ImageKind::tiff},
      {"BigTIFF", bytes(std::string("II+\0\x08\0\0\0", 8)), ImageKind::tiff},
      {"JPEG", bytes("\xFF\xD8\xFF\xE0"), ImageKind::jpeg},
      {"raw PBM", bytes("P4\n8 8\n"), ImageKind::pnm},
      {"plain PGM", bytes("P2 8 8 255"), ImageKind::pnm},
      {"PAM", bytes("P7\nWIDTH 8\n"), ImageKind::pnm},
      {"P8 is no netpbm format", bytes("P8\n"), ImageKind::pcx},
      {"P4 without white space after it", bytes("P4x"), ImageKind::pcx},
      {"BMP with a 40-byte info header", bmp_head(40), ImageKind::bmp},
      {"BMP with a 124-byte info header", bmp_head(124), ImageKind::bmp},
      {"BM followed by no known info header", bmp_head(41), ImageKind::pcx},
      {"PDF", bytes("%PDF-1.4\n"), ImageKind::pdf},
      {"PDF after leading junk", bytes("junk\r\n%PDF-1.7\n"), ImageKind::pdf},
      {"PCX header", support::pcx_header({}), ImageKind::pcx},
      {"text", bytes("hello world"), ImageKind::pcx},
      {"empty", Bytes{}, ImageKind::pcx},
  };
  for (const Case& c : cases) EXPECT_EQ(image_kind(c.head.data(), c.head.size()), c.kind) << c.what;
}

// The name says nothing: a PNG called .pcx is a PNG, a PCX called .png a PCX;
// a missing file goes the PCX way, whose check names it.
TEST(ImageKind, OfAFileIgnoresItsName) {
  support::TempDir dir;
  support::write_bytes(dir.file("scan.pcx"), bytes("\x89PNG\r\n\x1a\n"));
  support::write_bytes(dir.file("scan.png"), support::pcx_header({}));
  EXPECT_EQ(image_kind_of_file(dir.file("scan.pcx").c_str()), ImageKind::png);
  EXPECT_EQ(image_kind_of_file(dir.file("scan.png").c_str()), ImageKind::pcx);
  EXPECT_EQ(image_kind_of_file(dir.file("missing.png").c_str()), ImageKind::pcx);
  EXPECT_EQ(image_kind_of_file(dir.path.c_str()), ImageKind::pcx);
}

TEST(PageLabel, NumbersPagesOfMultiPageFilesFromOne) {
  EXPECT_EQ(page_label("scan.png", 0, 1), "scan.png");
  EXPECT_EQ(page_label("scan.tif", 0, 4), "scan.tif[1]");
  EXPECT_EQ(page_label("dir/scan.tif", 2, 4), "dir/scan.tif[3]");
  EXPECT_EQ(page_label("scan.pdf", 11, 12), "scan.pdf[12]");
}

}  // namespace
}  // namespace zorbel
