// The debug view's picture and files: the PNG read back pixel by pixel by
// libpng and by ImageMagick where it is installed, and compressed; the drawing checked pixel by pixel on
// small scans with hand-made traces; the per-block summary.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect_fixture.hpp"
#include "zorbel/inspect.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"

namespace zorbel::inspect {
// How a colour shows in a failure message.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")"; }
}  // namespace zorbel::inspect

namespace zorbel::test {
namespace {

namespace zi = zorbel::inspect;

zi::Picture pattern(int w, int h) {
  zi::Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  // The shift binds tighter than the xor. For i = 1 this is 989 ^ 1 = 988, whose low byte is 220.
  // The values are repeatable but irregular, so a shifted row or swapped channel shows up as a
  // difference.
  for (size_t i = 0; i < pic.rgb.size(); ++i) pic.rgb[i] = static_cast<uint8_t>((i * 7919) >> 3 ^ i);
  return pic;
}

// The pixels libpng reads back from a PNG in memory, as 8-bit RGB; the
// width and height through *w and *h.
::testing::AssertionResult read_png(const std::string& png, int* w, int* h, std::vector<uint8_t>* rgb) {
  png_image image{};
  // libpng's simplified interface refuses an image whose version field is not set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return ::testing::AssertionFailure() << "libpng cannot read it: " << image.message;
  // The format is chosen between the two read calls: it asks libpng to convert to three bytes per
  // pixel, and PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGB;
  rgb->assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 means tightly packed rows, the same layout as Picture::rgb, so the two
  // vectors can be compared directly.
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr))
    return ::testing::AssertionFailure() << "libpng cannot decode it: " << image.message;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  return ::testing::AssertionSuccess();
}

TEST(PngWriter, EveryPixelReadsBackAtEverySize) {
  struct Size {
    int w, h;
    const char* why;
  };
  // A stored deflate block holds at most 65535 bytes. A row of 21846 pixels has 65538, three more
  // than fit, while 21845 pixels would be exactly 65535. The last size has 1,260,000 bytes of
  // pixels.
  const Size sizes[] = {
      {1, 1, "the smallest"},
      {5, 3, "a few rows"},
      {21846, 1, "one row longer than a deflate block"},
      {700, 600, "more than one IDAT chunk"},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.why);
    const zi::Picture pic = pattern(s.w, s.h);
    const std::string png = zi::png_bytes(pic);
    ASSERT_EQ(png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0) << "PNG signature";
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(png, &w, &h, &rgb));
    EXPECT_EQ(w, s.w);
    EXPECT_EQ(h, s.h);
    // Comparing inside EXPECT_TRUE keeps a failure from printing more than a million bytes.
    EXPECT_TRUE(rgb == pic.rgb) << "the pixels, row by row";
  }
}

// A picture like a page's, paper with gray cells and a few coloured marks,
// is stored compressed: a small part of its pixels' bytes.
TEST(PngWriter, APageLikePictureIsCompressed) {
  zi::Picture pic;
  pic.width = 800;
  pic.height = 600;
  // All bytes at 255 make white paper, on which the loops set 5 x 5 gray cells every 8 pixels,
  // leaving out about a third of them. The last cell ends at x = 776 and y = 576, inside the
  // picture.
  pic.rgb.assign(static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height) * 3, 255);
  for (int y = 20; y < 580; y += 8)
    for (int x = 20; x < 780; x += 8)
      if ((x * 7 + y * 13) % 3 != 0)
        for (int dy = 0; dy < 5; ++dy)
          for (int dx = 0; dx < 5; ++dx) {
            uint8_t* p = &pic.rgb[(static_cast<size_t>(y + dy) * 800 + static_cast<size_t>(x + dx)) * 3];
            p[0] = p[1] = p[2] = 120;
          }
  const std::string png = zi::png_bytes(pic);
  // The pixels take 800 * 600 * 3 = 1,440,000 bytes, so the PNG must stay below 72,000.
  EXPECT_LT(png.size() * 20, pic.rgb.size()) << png.size() << " bytes";
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_png(png, &w, &h, &rgb));
  // The small size counts for nothing unless the same pixels come back.
  EXPECT_TRUE(rgb == pic.rgb);
}

TEST(PpmWriter, HeaderAndPixels) {
  const zi::Picture pic = pattern(4, 3);
  const std::string ppm = zi::ppm_bytes(pic);
  // The header must match to the byte, since the pixels start right after its last newline: 4 * 3
  // * 3 = 36 raw bytes here.
  const std::string head = "P6\n4 3\n255\n";
  ASSERT_EQ(ppm.compare(0, head.size(), head), 0);
  EXPECT_TRUE(ppm.substr(head.size()) == std::string(pic.rgb.begin(), pic.rgb.end()));
}

bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  // The shell's command -v exits with 0 when it finds the tool, without running it.
  return std::system(cmd.c_str()) == 0;
}

std::string command_output(const std::string& cmd) {
  std::string out;
  // If the pipe cannot be opened the result is an empty string, which the callers' comparisons
  // then report as a mismatch. The output is appended by length because raw pixels may contain
  // zero bytes.
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// What another program reads from our files: the size, and every pixel.
TEST(PngWriter, ImageMagickReadsEveryPixelBack) {
  if (!have("identify") || !have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // The pictures are written under bare names, so they land in this directory and vanish with it,
  // also when an ASSERT leaves the test early.
  Scratch s;
  for (const char* name : {"p.png", "p.ppm"}) {
    SCOPED_TRACE(name);
    // Rows of 301 * 3 = 903 bytes are not a multiple of 2 or 4, so a writer that padded its rows
    // would be noticed.
    const zi::Picture pic = pattern(301, 7);
    const std::string bytes = std::string(name) == "p.png" ? zi::png_bytes(pic) : zi::ppm_bytes(pic);
    {
      std::FILE* f = std::fopen(name, "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      // Closing flushes the buffered bytes; the tools below open the file by name and would
      // otherwise see a part of it.
      ASSERT_EQ(std::fclose(f), 0);
    }
    // Error output is merged in, so a warning about the file spoils the match as much as a wrong
    // size does.
    EXPECT_EQ(command_output(std::string("identify -format '%w %h' ") + name + " 2>&1"), "301 7");
    // Here error output is dropped instead, because standard output carries the pixels and a
    // message among them would shift the bytes.
    const std::string rgb = command_output(std::string("convert ") + name + " -depth 8 rgb:- 2>/dev/null");
    EXPECT_TRUE(rgb == std::string(pic.rgb.begin(), pic.rgb.end())) << rgb.size() << " bytes read back";
  }
}

// ---------------------------------------------------------------- drawing

zi::Rgb at(const zi::Picture& pic, int x, int y) {
  // The bounds check covers the whole buffer, not the row: an x past the width reads from the next
  // row.
  const uint8_t* p = &pic.rgb.at((static_cast<size_t>(y) * static_cast<size_t>(pic.width) + static_cast<size_t>(x)) * 3);
  return zi::Rgb{p[0], p[1], p[2]};
}

TraceLine line_with(int result, int passes, bool ecc, bool secc, std::vector<TraceMark> samples) {
  TraceLine l;
  l.result = result;
  l.passes = passes;
  l.ecc = ecc;
  l.secc = secc;
  l.samples = std::move(samples);
  return l;
}

TEST(LineStatus, FromTheRecordOfTheCall) {
  struct Case {
    TraceLine line;
    zi::LineStatus want;
  };
  // One pass without ECC is needed for FirstPass; ECC on the first pass already counts as Retried,
  // and so does a high pass count. A pattern pair counts when the line came out good, while an
  // unreadable or interrupted line is Unreadable whatever else is recorded.
  const Case cases[] = {
      {line_with(kLineGood, 1, false, false, {}), zi::LineStatus::FirstPass},
      {line_with(kLineGood, 1, true, false, {}), zi::LineStatus::Retried},
      {line_with(kLineGood, 17, false, false, {}), zi::LineStatus::Retried},
      {line_with(kLineGood, 40, true, false, {}), zi::LineStatus::Retried},
      {line_with(kLineGood, 308, false, true, {}), zi::LineStatus::PatternPair},
      {line_with(kLineUnreadable, 308, false, true, {}), zi::LineStatus::Unreadable},
      {line_with(kLineEsc, 1, false, false, {}), zi::LineStatus::Unreadable},
  };
  for (const Case& c : cases) EXPECT_EQ(zi::line_status(c.line), c.want) << c.line.passes;
}

// A scan of 80 x 60 with one ink square, and a trace drawn in code:
//
//   (4,4) ───────────── frame box ───────────── (70,50)
//     sync bar line y = 10 + 0.1 x (cyan)        upper mark (20,14) measured
//     main marks (20,24) measured, (60,24) repaired; four lines of samples
//     at y = 40, one per status; ink square [30,36) x [30,36)
struct Drawn {
  // The scan is declared before the constructor body fills it, and the trace is independent of it:
  // the recorded marks need no ink beneath them, so the tests can tell overlay from scan.
  zp::Bitmap scan{80, 60};
  Trace trace;
  Drawn() {
    scan.fill(30, 30, 6, 6);
    TraceBlock b;
    b.xhit = 50;
    b.yhit = 5;
    b.xmin = 4, b.xmax = 70, b.ymin = 4, b.ymax = 50;
    // Without a fit the box is dashed and the sync bar line is left out, which another test gets
    // by clearing this flag.
    b.fitted = true;
    b.valc0 = 10.0;
    b.valc1 = 0.1;
    b.upper[0] = {20, 14, false};
    b.main[0] = {20, 24, false};
    b.main[1] = {60, 24, true};
    // The four lines differ in pass count, flags or result so that each maps to a different status
    // colour. Their samples share y = 44 and lie at least 10 pixels apart, so their crosses do not
    // touch.
    b.lines.push_back(line_with(kLineGood, 1, false, false, {{10, 44, false}}));
    b.lines.push_back(line_with(kLineGood, 3, false, false, {{20, 44, false}}));
    b.lines.push_back(line_with(kLineGood, 308, false, true, {{40, 44, false}}));
    b.lines.push_back(line_with(kLineUnreadable, 308, false, true, {{50, 44, false}}));
    b.result = kBlockRejected;
    trace.blocks.push_back(b);
  }
};

TEST(Drawing, EveryElementInItsColourAtFullSize) {
  Drawn d;
  LineStore store;
  // draw reads the scan through a LineStore, so the bitmap is loaded into one first and given back
  // with release_store after the last use.
  zorbel::sim::store_from_bitmap(store, d.scan);
  const zi::Picture pic = zi::draw(store, d.trace, 1);
  ASSERT_EQ(pic.width, 80);
  ASSERT_EQ(pic.height, 60);
  struct Pixel {
    int x, y;
    zi::Rgb want;
    const char* what;
  };
  // At full size the outlines and the hit point's arms reach 3 pixels from the centre: the mark at
  // (20, 14) has its left side at x = 17, and the hit at (50, 5) shows at (50, 2) and (53, 5).
  // Samples are crosses reaching 1 pixel.
  const Pixel pixels[] = {
      {2, 2, zi::kPaper, "paper"},
      {32, 32, zi::kInk, "ink"},
      {4, 30, zi::kFrame, "left side of the box"},
      {70, 30, zi::kFrame, "right side of the box"},
      {40, 50, zi::kFrame, "bottom of the box"},
      {40, 14, zi::kSyncBar, "sync bar line at x = 40: 10 + 4"},
      {65, 17, zi::kSyncBar, "at x = 65: 16.5, rounded up"},
      {17, 14, zi::kMeasured, "upper mark outline, left"},
      {20, 11, zi::kMeasured, "upper mark outline, top"},
      {20, 14, zi::kPaper, "inside the upper mark's outline"},
      {23, 24, zi::kMeasured, "left main mark outline"},
      {57, 24, zi::kRepaired, "repaired right main mark outline"},
      {63, 27, zi::kRepaired, "its corner"},
      {10, 44, zi::kFirstPass, "first-pass sample"},
      {11, 44, zi::kFirstPass, "its arm"},
      {10, 43, zi::kFirstPass, "its arm"},
      {11, 45, zi::kPaper, "no diagonal"},
      {20, 44, zi::kRetried, "retried sample"},
      {40, 44, zi::kPatternPair, "pattern-pair sample"},
      {50, 44, zi::kUnreadable, "unreadable sample"},
      {50, 2, zi::kHit, "hit point, above"},
      {53, 5, zi::kHit, "hit point, right arm"},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(at(pic, p.x, p.y), p.want) << p.what << " (" << p.x << ", " << p.y << ")";
  release_store(store);
}

TEST(Drawing, AFrameNotTakenForABlockIsDashed) {
  Drawn d;
  d.trace.blocks[0].fitted = false;
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
  const zi::Picture pic = zi::draw(store, d.trace, 1);
  // Dashes are 4 pixels on and 4 off, counted from the box corner: x = 4 to 7 is drawn, 8 to 11 is
  // not. Sixteen pixels cover two full periods.
  for (int x = 4; x < 4 + 16; ++x)
    EXPECT_EQ(at(pic, x, 50) == zi::kFrame, (x - 4) % 8 < 4) << "bottom edge at x = " << x;
  EXPECT_EQ(at(pic, 40, 14), zi::kPaper) << "no sync bar line without a fit";
  release_store(store);
}

TEST(Drawing, ScaledDownTheGreyIsTheShareOfInk) {
  Drawn d;
  // Without blocks nothing is drawn over the scan, so the pixels checked below come from the
  // averaging alone.
  d.trace.blocks.clear();
  d.scan.set(2, 2);  // one ink pixel of the 3 x 3 block at picture (0, 0)
  d.scan.fill(3, 3, 3, 3);  // a full block at picture (1, 1)
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
  const zi::Picture pic = zi::draw(store, d.trace, 3);
  // The scaled size rounds up, so a partly filled last column is kept: 80 / 3 gives 27, and 60 / 3
  // gives exactly 20.
  EXPECT_EQ(pic.width, zi::scaled(80, 3));
  EXPECT_EQ(pic.height, zi::scaled(60, 3));
  EXPECT_EQ(pic.width, 27);
  EXPECT_EQ(pic.height, 20);
  // The gray moves from paper towards ink by n parts of all, with the step cut to a whole number.
  // An ink component of 0 with 1 of 9 pixels set would give 255 - 28 = 227.
  const auto mix = [](uint8_t paper, uint8_t ink, int n, int all) { return static_cast<uint8_t>(paper - (paper - ink) * n / all); };
  EXPECT_EQ(at(pic, 0, 0), (zi::Rgb{mix(255, zi::kInk.r, 1, 9), mix(255, zi::kInk.g, 1, 9), mix(255, zi::kInk.b, 1, 9)}));
  EXPECT_EQ(at(pic, 1, 1), zi::kInk);
  // This pixel covers scan pixels 15 to 17 in both directions, which hold no ink.
  EXPECT_EQ(at(pic, 5, 5), zi::kPaper);
  // The ink square [30,36)^2 covers picture pixels 10 and 11 whole.
  EXPECT_EQ(at(pic, 10, 11), zi::kInk);
  release_store(store);
}

TEST(Drawing, MarksAndSamplesKeepTheirPlaceWhenScaled) {
  Drawn d;
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
  // Positions are halved, but the drawn shapes are not simply halved with them: the sample shrinks
  // to a single pixel and the outline reaches 2 pixels instead of 3.
  const zi::Picture pic = zi::draw(store, d.trace, 2);
  EXPECT_EQ(at(pic, 5, 22), zi::kFirstPass) << "sample (10, 44) at (5, 22)";
  EXPECT_EQ(at(pic, 6, 22), zi::kPaper) << "one pixel only when scaled";
  EXPECT_EQ(at(pic, 25, 22), zi::kUnreadable);
  EXPECT_EQ(at(pic, 28, 12), zi::kRepaired) << "main mark (60, 24) at (30, 12), outline 2 out";
  EXPECT_EQ(at(pic, 2, 15), zi::kFrame) << "box side x = 4 at 2";
  release_store(store);
}

// Coordinates from a hostile scan end up in the trace; drawing clips them.
TEST(Drawing, CoordinatesFarOutsideAreClipped) {
  Drawn d;
  TraceBlock& b = d.trace.blocks[0];
  // The box keeps its fit and its sync bar line, so sides, line, hit point, marks and samples all
  // have to be clipped, not just one kind.
  b.xmin = -2000000000;
  b.xmax = 2000000000;
  b.ymin = -5;
  b.ymax = 2000000000;
  b.xhit = -2000000000;
  b.yhit = 2000000000;
  // 1 << 30 still fits an int, as does its negative, so the values themselves are valid and any
  // overflow could arise only in later arithmetic.
  b.xsync.assign(3, TraceMark{1 << 30, -(1 << 30), true});
  b.lines.push_back(line_with(kLineGood, 1, false, false, {{-(1 << 30), 1 << 30, false}}));
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
  for (int scale : {1, 3}) {
    const zi::Picture pic = zi::draw(store, d.trace, scale);
    // No pixel is compared: the point is that draw returns, with a buffer of exactly the picture's
    // size, both unscaled and scaled down.
    EXPECT_EQ(pic.rgb.size(), static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height) * 3);
  }
  release_store(store);
}

// A block whose header was read carries its number in its file in the
// frame's top left corner: blue digits of 3 x 5 cells on white, cells of 6
// pixels at full size; a block without a header has no number.
TEST(Drawing, BlocksAreNumberedAsInTheirFile) {
  zp::Bitmap scan(200, 150);
  Trace trace;
  TraceBlock b;
  b.xmin = 10, b.xmax = 190, b.ymin = 10, b.ymax = 140;
  b.block_no = 17;
  trace.blocks.push_back(b);
  TraceBlock nameless = b;
  // Number 0 marks a block whose header was not read; the box stays the same, so the label is the
  // one difference between the two rounds.
  nameless.block_no = 0;
  for (const bool numbered : {true, false}) {
    SCOPED_TRACE(numbered ? "numbered" : "no header");
    Trace t;
    t.blocks.push_back(numbered ? b : nameless);
    LineStore store;
    zorbel::sim::store_from_bitmap(store, scan);
    const zi::Picture pic = zi::draw(store, t, 1);
    // The label starts 5 pixels inside the box corner; digit d, column c,
    // row r is the cell at (x0 + (4 d + 1 + c) 6, y0 + (r + 1) 6).
    const int x0 = 15, y0 = 15;
    // The added 2 picks a pixel inside the 6-pixel cell, away from its edges. Digits are 4 cells
    // apart, 3 wide and 1 of gap: cell(1, 0, 0) is at x = 15 + 5 * 6 + 2 = 47 and y = 15 + 6 + 2 =
    // 23.
    auto cell = [&](int d, int c, int r) { return at(pic, x0 + (4 * d + 1 + c) * 6 + 2, y0 + (r + 1) * 6 + 2); };
    // In the round without a header the same cells must be paper, which shows that no digit is
    // drawn at all, not even a 0.
    const zi::Rgb ink = numbered ? zi::kFrame : zi::kPaper;
    EXPECT_EQ(cell(0, 1, 0), ink) << "1: the top of its stem";
    EXPECT_EQ(cell(0, 0, 0), zi::kPaper) << "1: left of its stem";
    EXPECT_EQ(cell(0, 0, 4), ink) << "1: its foot";
    EXPECT_EQ(cell(1, 0, 0), ink) << "7: its bar";
    EXPECT_EQ(cell(1, 2, 4), ink) << "7: the foot of its stroke";
    EXPECT_EQ(cell(1, 0, 4), zi::kPaper) << "7: open below the bar";
    release_store(store);
  }
}

TEST(Summary, OneEntryPerBlockWithItsCounts) {
  Drawn d;
  TraceBlock& b = d.trace.blocks[0];
  b.why = cp437("CRC Fehler in Block, ignoriert");
  b.block_no = 3;
  b.block_total = 5;
  b.filename = "TRACE.DAT";
  // Each list gets its own mix of repaired marks, 1 of 3, 1 of 2 and 0 of 2, so that counts
  // swapped between lists would show in the text. The one repaired main mark comes from Drawn.
  b.xsync = {{0, 0, false}, {11, 0, true}, {22, 0, false}};
  b.left = {{0, 0, false}, {0, 0, true}};
  b.right = {{0, 0, false}, {0, 0, false}};
  // This block sets neither number, frame, marks nor lines, so its entry is a single line with "?"
  // for the number.
  TraceBlock border;
  border.xhit = 7;
  border.yhit = 9;
  border.result = kNothingHere;
  border.why = cp437("Der gefundene Block scheint ein Bildrand zu sein, ignoriert");
  d.trace.blocks.push_back(border);
  const std::string s = zi::summary(d.trace);
  // The whole text is compared, so spacing and number formats are fixed too: the offset with two
  // decimals, the slope with five and its sign. Neither block has result 0, hence 0 accepted of 2.
  EXPECT_EQ(s,
            "block 3 of 5 (TRACE.DAT) at x=50, y=5: read, not accepted (1): CRC Fehler in Block, ignoriert\n"
            "  frame x 4..70, y 4..50, sync bar y = 10.00 +0.10000 x\n"
            "  repaired marks: main 1, XSYNC 1 of 3, line marks 1 left and 0 right of 2 steps\n"
            "  lines 4: 1 first pass, 1 after retries or ECC, 1 via pattern pairs, 1 unreadable\n"
            "block ? at x=7, y=9: not a usable block (2): Der gefundene Block scheint ein Bildrand zu sein, ignoriert\n"
            "2 blocks met, 0 accepted\n");
}

}  // namespace
}  // namespace zorbel::test
