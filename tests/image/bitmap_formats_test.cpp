// Every format a scanner saves, through the front end: the bits that come
// out, dark as a set bit, the pages of a multi-page file, PDF pages at the
// resolution of their scan, and the files that cannot work.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bitmap_fixture.hpp"
#include "support/pcx_fixture.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/print.hpp"

namespace zorbel {
namespace {

using namespace support;

BitmapStatus read_page(const std::string& path, int index, const FrontEndOptions& opt, BitmapPage* page) {
  return read_bitmap_page(path.c_str(), image_kind_of_file(path.c_str()), index, opt, page);
}

// One pattern saved in each format, read back bit for bit: lossless formats
// and JPEG alike (the boxes sit on JPEG's 8 x 8 grid, so its ringing stays
// far from the threshold).
TEST(BitmapFormats, EachFormatGivesThePatternWithDarkAsSetBit) {
  const Pattern pat(96, 64, 7);
  TempDir dir;
  struct Case {
    const char* file;
    int format;
    bool one_bit;
    ImageKind kind;
  };
  const std::vector<Case> cases = {
      {"bw.pbm", IFF_PNM, true, ImageKind::pnm},       {"gray.pgm", IFF_PNM, false, ImageKind::pnm},
      {"bw.png", IFF_PNG, true, ImageKind::png},       {"gray.png", IFF_PNG, false, ImageKind::png},
      {"g4.tif", IFF_TIFF_G4, true, ImageKind::tiff},  {"lzw.tif", IFF_TIFF_LZW, false, ImageKind::tiff},
      {"gray.bmp", IFF_BMP, false, ImageKind::bmp},    {"gray.jpg", IFF_JFIF_JPEG, false, ImageKind::jpeg},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.file);
    support::write_pix(path, c.one_bit ? pat.bw().get() : pat.gray().get(), c.format);
    EXPECT_EQ(image_kind_of_file(path.c_str()), c.kind) << c.file;
    int pages = 0;
    ASSERT_EQ(bitmap_page_count(path.c_str(), c.kind, &pages), BitmapStatus::ok) << c.file;
    EXPECT_EQ(pages, 1) << c.file;
    BitmapPage page;
    ASSERT_EQ(read_page(path, 0, no_turn(), &page), BitmapStatus::ok) << c.file;
    EXPECT_EQ(mismatches(page, pat), 0) << c.file;
    EXPECT_EQ(page.image.stride, 12) << c.file;
    EXPECT_EQ(page.binarized, !c.one_bit) << c.file;
  }
}

// Colour, and colour with a transparent background that stores black
// pixels: the transparency is paper, not ink.
TEST(BitmapFormats, ColourAndTransparencyBecomeGrayOnWhite) {
  const Pattern pat(64, 48, 3);
  TempDir dir;
  Pix* rgba = pixCreate(pat.w, pat.h, 32);
  pixSetSpp(rgba, 4);
  for (int y = 0; y < pat.h; ++y)
    for (int x = 0; x < pat.w; ++x) {
      // Ink: opaque dark blue. Paper: fully transparent, colour black.
      const l_uint32 v = pat.at(x, y) ? (20u << 24 | 20u << 16 | 120u << 8 | 255u) : 0u;
      pixSetPixel(rgba, x, y, v);
    }
  const std::string path = dir.file("rgba.png");
  support::write_pix(path, rgba, IFF_PNG);
  pixDestroy(&rgba);
  BitmapPage page;
  ASSERT_EQ(read_page(path, 0, no_turn(), &page), BitmapStatus::ok);
  EXPECT_EQ(page.source_depth, 32);
  EXPECT_EQ(mismatches(page, pat), 0);
}

// Three pages of different patterns in one TIFF: counted, each read alone,
// none past the last.
TEST(BitmapFormats, MultiPageTiffPagesReadOneByOne) {
  TempDir dir;
  const std::string path = dir.file("scan.tif");
  const std::vector<Pattern> pats = {Pattern(64, 40, 1), Pattern(80, 48, 2), Pattern(72, 56, 3)};
  for (std::size_t i = 0; i < pats.size(); ++i)
    ASSERT_EQ(pixWriteTiff(path.c_str(), pats[i].bw().get(), IFF_TIFF_G4, i == 0 ? "w" : "a"), 0);
  int pages = 0;
  ASSERT_EQ(bitmap_page_count(path.c_str(), ImageKind::tiff, &pages), BitmapStatus::ok);
  ASSERT_EQ(pages, 3);
  for (int i = 2; i >= 0; --i) {
    BitmapPage page;
    ASSERT_EQ(read_page(path, i, no_turn(), &page), BitmapStatus::ok) << i;
    EXPECT_EQ(mismatches(page, pats[static_cast<std::size_t>(i)]), 0) << i;
  }
  BitmapPage page;
  EXPECT_EQ(read_page(path, 3, no_turn(), &page), BitmapStatus::no_page);
  EXPECT_EQ(read_page(path, -1, no_turn(), &page), BitmapStatus::no_page);
}

// The printer's PDF holds each page as an image: rendered at that image's
// resolution the page comes back at its size, the boxes where they were (the
// renderer places an image's columns with its own rounding, so an edge may
// move by a pixel); a resolution given overrides the image's.
TEST(BitmapFormats, PdfPageRendersAtTheResolutionOfItsImage) {
  TempDir dir;
  const Pattern a(96, 64, 5), b(96, 64, 6);
  auto bitmap_of = [](const Pattern& p) {
    print::Bitmap bm(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) bm.set(x, y, static_cast<uint8_t>(p.at(x, y)));
    return bm;
  };
  const std::string path = dir.file("scan.pdf");
  std::string err;
  ASSERT_TRUE(print::write_pdf({bitmap_of(a), bitmap_of(b)}, path, 150, &err)) << err;
  ASSERT_EQ(image_kind_of_file(path.c_str()), ImageKind::pdf);
  int pages = 0;
  ASSERT_EQ(bitmap_page_count(path.c_str(), ImageKind::pdf, &pages), BitmapStatus::ok);
  ASSERT_EQ(pages, 2);
  BitmapPage page;
  ASSERT_EQ(read_page(path, 1, no_turn(), &page), BitmapStatus::ok);
  EXPECT_EQ(page.dpi, 150);
  const long off = mismatches(page, b);
  EXPECT_GE(off, 0);
  EXPECT_LT(off, b.w * b.h / 20);

  FrontEndOptions at300 = no_turn();
  at300.pdf_dpi = 300;
  ASSERT_EQ(read_page(path, 0, at300, &page), BitmapStatus::ok);
  EXPECT_EQ(page.dpi, 300);
  EXPECT_EQ(page.image.width, 2 * a.w);
  EXPECT_EQ(page.image.height, 2 * a.h);
  EXPECT_EQ(support::bit(page, 2 * 8 + 1, 2 * 8 + 1), a.at(8, 8));
}

// Files that cannot work give a status, never a crash or a huge allocation,
// and the libraries' own complaints never reach standard error (under the
// terminal screen they would tear it).
TEST(BitmapFormats, BrokenFilesAreRefused) {
  TempDir dir;
  const Pattern pat(64, 48, 9);
  const std::string good = dir.file("good.png");
  support::write_pix(good, pat.gray().get(), IFF_PNG);
  std::ifstream in(good, std::ios::binary);
  const support::Bytes whole((std::istreambuf_iterator<char>(in)), {});

  auto text = [](const std::string& s) { return support::Bytes(s.begin(), s.end()); };
  struct Case {
    const char* what;
    support::Bytes content;
    BitmapStatus status;
  };
  const std::vector<Case> cases = {
      {"PNG cut after its header", support::Bytes(whole.begin(), whole.begin() + 60), BitmapStatus::unreadable},
      {"PBM claiming 70000 x 70000 pixels", text("P4\n70000 70000\n"), BitmapStatus::too_large},
      {"PGM whose pixels are missing", text("P5\n64 48\n255\n"), BitmapStatus::unreadable},
      {"PDF without a body", text("%PDF-1.4\nnothing else\n"), BitmapStatus::unreadable},
      {"TIFF header and nothing more", text(std::string("II*\0\x08\0\0\0", 8)), BitmapStatus::unreadable},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    const std::string path = dir.file("bad");
    support::write_bytes(path, c.content);
    BitmapPage page;
    const BitmapStatus s = read_page(path, 0, FrontEndOptions{}, &page);
    EXPECT_EQ(s, c.status) << c.what;
    EXPECT_TRUE(page.image.bits.empty()) << c.what;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  BitmapPage page;
  EXPECT_EQ(read_bitmap_page(dir.file("missing.png").c_str(), ImageKind::png, 0, FrontEndOptions{}, &page),
            BitmapStatus::unreadable);
  // A PCX is never the front end's.
  EXPECT_EQ(read_bitmap_page(good.c_str(), ImageKind::pcx, 0, FrontEndOptions{}, &page), BitmapStatus::unreadable);
}

}  // namespace
}  // namespace zorbel
