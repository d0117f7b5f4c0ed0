// Files cut short: the rows that decode before the cut are the page, exact,
// the rest is paper, and the page says it is incomplete; a multi-page TIFF
// cut inside a page keeps the pages before it and knows the file goes on.
// Nothing before the cut is still nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "format_writers.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel {
namespace {

using namespace support;

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

bool row_is_paper(const BitmapPage& p, int y) {
  for (int x = 0; x < p.image.width; ++x)
    if (bit(p, x, y) != 0) return false;
  return true;
}

bool row_matches(const BitmapPage& p, const Pattern& pat, int y) {
  for (int x = 0; x < pat.w; ++x)
    if (bit(p, x, y) != pat.at(x, y)) return false;
  return true;
}

// The first row that is not the pattern's; -1 when a row after it is not paper.
int cut_row(const BitmapPage& p, const Pattern& pat) {
  int y = 0;
  while (y < pat.h && row_matches(p, pat, y)) ++y;
  for (int k = y; k < pat.h; ++k)
    if (!row_is_paper(p, k)) return -1;
  return y;
}

TEST(BitmapCut, RowsBeforeTheCutAreReadTheRestIsPaper) {
  const Pattern pat(96, 256, 21);
  // The test means something only if the lost half has ink.
  int ink_below = 0;
  for (int y = 192; y < pat.h; ++y)
    for (int x = 0; x < pat.w; ++x) ink_below += pat.at(x, y);
  ASSERT_GT(ink_below, 0);
  TempDir dir;
  auto pnm = [&](const std::string& magic, bool bits) {
    std::string s = magic + "\n96 256\n" + (bits ? "" : "255\n");
    for (int y = 0; y < pat.h; ++y)
      for (int x = 0; x < pat.w; x += bits ? 8 : 1) {
        unsigned v = 0;
        if (bits) {
          for (int k = 0; k < 8; ++k) v |= static_cast<unsigned>(pat.at(x + k, y)) << (7 - k);
        } else {
          v = gray_at(pat, x, y);
        }
        s += static_cast<char>(v);
      }
    return Bytes(s.begin(), s.end());
  };
  struct Case {
    const char* what;
    std::function<Bytes()> whole;
  };
  const std::vector<Case> cases = {
      {"PNG gray", [&] { write_png(dir.file("w"), pat, PngKind::gray8, true); return file_bytes(dir.file("w")); }},
      {"PNG colour", [&] { write_png(dir.file("w"), pat, PngKind::rgb8, true); return file_bytes(dir.file("w")); }},
      {"JPEG gray", [&] { write_jpeg(dir.file("w"), pat, JpegKind::gray, true); return file_bytes(dir.file("w")); }},
      {"JPEG colour", [&] { write_jpeg(dir.file("w"), pat, JpegKind::colour, true); return file_bytes(dir.file("w")); }},
      {"JPEG CMYK", [&] { write_jpeg(dir.file("w"), pat, JpegKind::cmyk, true); return file_bytes(dir.file("w")); }},
      // Its directory first, as a scanner writes it; strips of 8 rows.
      {"TIFF in strips", [&] { return tiff_by_hand(96, 256, 8, 1, PHOTOMETRIC_MINISBLACK, &pat, 8); }},
      {"PGM", [&] { return pnm("P5", false); }},
      {"PBM", [&] { return pnm("P4", true); }},
  };
  for (const Case& c : cases) {
    const Bytes whole = c.whole();
    const std::string path = dir.file("cut");
    write_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    BitmapPage page;
    ASSERT_EQ(read_bitmap_page(path.c_str(), image_kind_of_file(path.c_str()), 0, no_turn(), &page),
              BitmapStatus::ok)
        << c.what;
    EXPECT_TRUE(page.truncated) << c.what;
    ASSERT_EQ(page.image.height, pat.h) << c.what;
    const int y = cut_row(page, pat);
    EXPECT_GE(y, pat.h / 4) << c.what << ": the rows before the cut";
    EXPECT_LE(y, 3 * pat.h / 4) << c.what << ": the rows after the cut";
    // The whole file still reads whole.
    write_bytes(path, whole);
    ASSERT_EQ(read_bitmap_page(path.c_str(), image_kind_of_file(path.c_str()), 0, no_turn(), &page),
              BitmapStatus::ok)
        << c.what;
    EXPECT_FALSE(page.truncated) << c.what;
    EXPECT_EQ(mismatches(page, pat), 0) << c.what;
  }
}

// An interlaced PNG or a progressive JPEG cut late has had the whole page
// coarsely already: it is read, and said to be incomplete.
TEST(BitmapCut, CoarseFormatsCutLateAreReadWhole) {
  const Pattern pat(96, 128, 22);
  TempDir dir;
  for (const bool png : {true, false}) {
    const std::string w = dir.file("w");
    if (png) {
      write_png(w, pat, PngKind::interlaced_gray8, true);
    } else {
      write_jpeg(w, pat, JpegKind::progressive, true);
    }
    const Bytes whole = file_bytes(w);
    const std::string path = dir.file("cut");
    write_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 9 / 10)));
    BitmapPage page;
    ASSERT_EQ(read_bitmap_page(path.c_str(), image_kind_of_file(path.c_str()), 0, no_turn(), &page), BitmapStatus::ok)
        << png;
    EXPECT_TRUE(page.truncated) << png;
    ASSERT_GE(mismatches(page, pat), 0);
    EXPECT_LT(mismatches(page, pat), pat.w * pat.h / 10) << png;
  }
}

// Three pages, each directory after its data; the file cut inside the
// third page's data: two pages, whole, and the file known to go on.
TEST(BitmapCut, AMultiPageTiffKeepsThePagesBeforeTheCut) {
  const std::vector<Pattern> pats = {Pattern(64, 48, 31), Pattern(64, 48, 32), Pattern(64, 48, 33)};
  TempDir dir;
  const std::string w = dir.file("w.tif");
  write_tiff(w, {pats[0], pats[1]}, TiffKind::gray8_lzw);
  const std::size_t two = file_bytes(w).size();
  write_tiff(w, pats, TiffKind::gray8_lzw);
  const Bytes whole = file_bytes(w);
  const std::string path = dir.file("cut.tif");
  write_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>((two + whole.size()) / 2)));

  ScanFile file;
  ASSERT_EQ(open_scan(path.c_str(), ImageKind::tiff, &file), BitmapStatus::ok);
  ASSERT_EQ(file.pages, 2);
  for (int i = 0; i < 2; ++i) {
    BitmapPage page;
    ASSERT_EQ(read_scan_page(file, i, no_turn(), &page), BitmapStatus::ok) << i;
    EXPECT_EQ(mismatches(page, pats[static_cast<std::size_t>(i)]), 0) << i;
    EXPECT_FALSE(page.truncated) << i;
    EXPECT_EQ(file.cut, i == 1) << "known on reading the last page";
  }
  // The whole file: three pages, none cut.
  ASSERT_EQ(open_scan(w.c_str(), ImageKind::tiff, &file), BitmapStatus::ok);
  ASSERT_EQ(file.pages, 3);
  BitmapPage page;
  ASSERT_EQ(read_scan_page(file, 2, no_turn(), &page), BitmapStatus::ok);
  EXPECT_FALSE(file.cut);
}

}  // namespace
}  // namespace zorbel
