// The debug view's picture and files: the PNG writer checked chunk by chunk
// and block by block against checksums computed here, read back by
// ImageMagick where it is installed; the drawing checked pixel by pixel on
// small scans with hand-made traces; the per-block summary.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect_fixture.hpp"
#include "zorbel/inspect.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/format.hpp"

namespace zorbel::inspect {
// How a colour shows in a failure message.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")"; }
}  // namespace zorbel::inspect

namespace zorbel::test {
namespace {

namespace zi = zorbel::inspect;

// Independent references: the bitwise CRC-32 and the Adler-32 reduced at every byte.
uint32_t crc32_bitwise(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
uint32_t adler32_slow(const std::string& bytes) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t{static_cast<uint8_t>(s.at(at))} << 24 | uint32_t{static_cast<uint8_t>(s.at(at + 1))} << 16 |
         uint32_t{static_cast<uint8_t>(s.at(at + 2))} << 8 | uint32_t{static_cast<uint8_t>(s.at(at + 3))};
}

zi::Picture pattern(int w, int h) {
  zi::Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (size_t i = 0; i < pic.rgb.size(); ++i) pic.rgb[i] = static_cast<uint8_t>((i * 7919) >> 3 ^ i);
  return pic;
}

// The rows as the PNG carries them before compression: filter byte 0, then RGB.
std::string raw_rows(const zi::Picture& pic) {
  std::string raw;
  const size_t row = static_cast<size_t>(pic.width) * 3;
  for (int y = 0; y < pic.height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(pic.rgb.data()) + static_cast<size_t>(y) * row, row);
  }
  return raw;
}

TEST(Checksums, StandardCheckValuesAndPieces) {
  const std::string digits = "123456789";
  EXPECT_EQ(format::crc32_add(0, u8(digits), digits.size()), 0xCBF43926u);
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(zi::adler32(u8(wiki), wiki.size()), 0x11E60398u);
  // Long input (past the 5552-byte reduction run) and in pieces.
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(255 - i % 7);
  EXPECT_EQ(format::crc32_add(0, u8(big), big.size()), crc32_bitwise(big));
  EXPECT_EQ(zi::adler32(u8(big), big.size()), adler32_slow(big));
  const uint32_t c = format::crc32_add(format::crc32_add(0, u8(big), 1000), u8(big) + 1000, big.size() - 1000);
  const uint32_t a = zi::adler32(u8(big) + 6000, big.size() - 6000, zi::adler32(u8(big), 6000));
  EXPECT_EQ(c, crc32_bitwise(big));
  EXPECT_EQ(a, adler32_slow(big));
}

struct ParsedPng {
  uint32_t width = 0, height = 0;
  std::string ihdr_tail;  // depth, colour type, compression, filter, interlace
  int idat_chunks = 0;
  std::string zlib;       // the IDAT data joined
};

// Walks the chunks: every CRC must hold, IHDR first, IDATs together, IEND last.
::testing::AssertionResult parse_png(const std::string& png, ParsedPng* out) {
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return ::testing::AssertionFailure() << "signature";
  size_t at = 8;
  std::vector<std::string> types;
  while (at < png.size()) {
    if (at + 12 > png.size()) return ::testing::AssertionFailure() << "chunk cut at " << at;
    const uint32_t len = be32(png, at);
    if (at + 12 + len > png.size()) return ::testing::AssertionFailure() << "chunk longer than the file";
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    if (crc32_bitwise(type + data) != be32(png, at + 8 + len))
      return ::testing::AssertionFailure() << type << " chunk at " << at << ": CRC";
    if (type == "IHDR") {
      if (len != 13) return ::testing::AssertionFailure() << "IHDR length " << len;
      out->width = be32(data, 0);
      out->height = be32(data, 4);
      out->ihdr_tail = data.substr(8);
    } else if (type == "IDAT") {
      if (!types.empty() && types.back() != "IDAT" && out->idat_chunks > 0)
        return ::testing::AssertionFailure() << "IDAT chunks apart";
      ++out->idat_chunks;
      out->zlib += data;
    }
    types.push_back(type);
    at += 12 + len;
  }
  if (types.empty() || types.front() != "IHDR" || types.back() != "IEND")
    return ::testing::AssertionFailure() << "IHDR first and IEND last";
  return ::testing::AssertionSuccess();
}

// The zlib stream of stored blocks: header, blocks with LEN and its
// complement, the final flag on the last only, then the Adler-32.
::testing::AssertionResult inflate_stored(const std::string& z, std::string* raw) {
  if (z.size() < 6) return ::testing::AssertionFailure() << "stream too short";
  const unsigned cmf = static_cast<uint8_t>(z[0]), flg = static_cast<uint8_t>(z[1]);
  if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20))
    return ::testing::AssertionFailure() << "zlib header";
  size_t at = 2;
  for (bool final = false; !final;) {
    if (at + 5 > z.size()) return ::testing::AssertionFailure() << "block header cut";
    const unsigned head = static_cast<uint8_t>(z[at]);
    final = head & 1;
    if (((head >> 1) & 3) != 0) return ::testing::AssertionFailure() << "not a stored block";
    const unsigned len = static_cast<uint8_t>(z[at + 1]) | static_cast<uint8_t>(z[at + 2]) << 8;
    const unsigned nlen = static_cast<uint8_t>(z[at + 3]) | static_cast<uint8_t>(z[at + 4]) << 8;
    if ((len ^ 0xFFFF) != nlen) return ::testing::AssertionFailure() << "NLEN";
    if (at + 5 + len > z.size()) return ::testing::AssertionFailure() << "block data cut";
    raw->append(z, at + 5, len);
    at += 5 + len;
    if (!final && len != 65535) return ::testing::AssertionFailure() << "a short block before the last";
  }
  if (at + 4 != z.size()) return ::testing::AssertionFailure() << (z.size() - at) << " bytes after the blocks";
  if (be32(z, at) != adler32_slow(*raw)) return ::testing::AssertionFailure() << "Adler-32";
  return ::testing::AssertionSuccess();
}

TEST(PngWriter, ChunksBlocksAndChecksumsHoldForEverySize) {
  struct Size {
    int w, h;
    const char* why;
  };
  const Size sizes[] = {
      {1, 1, "the smallest"},
      {5, 3, "a few rows"},
      {21846, 1, "one row longer than a stored block"},
      {700, 600, "more than one IDAT chunk"},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.why);
    const zi::Picture pic = pattern(s.w, s.h);
    const std::string png = zi::png_bytes(pic);
    ParsedPng p;
    ASSERT_TRUE(parse_png(png, &p));
    EXPECT_EQ(p.width, static_cast<uint32_t>(s.w));
    EXPECT_EQ(p.height, static_cast<uint32_t>(s.h));
    EXPECT_EQ(p.ihdr_tail, std::string("\x08\x02\x00\x00\x00", 5)) << "8-bit RGB, deflate, no interlace";
    std::string raw;
    ASSERT_TRUE(inflate_stored(p.zlib, &raw));
    EXPECT_TRUE(raw == raw_rows(pic)) << "the pixels, row by row";
    if (s.w * s.h * 3 > (1 << 20)) {
      EXPECT_GT(p.idat_chunks, 1);
    }
  }
}

TEST(PpmWriter, HeaderAndPixels) {
  const zi::Picture pic = pattern(4, 3);
  const std::string ppm = zi::ppm_bytes(pic);
  const std::string head = "P6\n4 3\n255\n";
  ASSERT_EQ(ppm.compare(0, head.size(), head), 0);
  EXPECT_TRUE(ppm.substr(head.size()) == std::string(pic.rgb.begin(), pic.rgb.end()));
}

bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string command_output(const std::string& cmd) {
  std::string out;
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
  Scratch s;
  for (const char* name : {"p.png", "p.ppm"}) {
    SCOPED_TRACE(name);
    const zi::Picture pic = pattern(301, 7);
    const std::string bytes = std::string(name) == "p.png" ? zi::png_bytes(pic) : zi::ppm_bytes(pic);
    {
      std::FILE* f = std::fopen(name, "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      ASSERT_EQ(std::fclose(f), 0);
    }
    EXPECT_EQ(command_output(std::string("identify -format '%w %h' ") + name + " 2>&1"), "301 7");
    const std::string rgb = command_output(std::string("convert ") + name + " -depth 8 rgb:- 2>/dev/null");
    EXPECT_TRUE(rgb == std::string(pic.rgb.begin(), pic.rgb.end())) << rgb.size() << " bytes read back";
  }
}

// ---------------------------------------------------------------- drawing

zi::Rgb at(const zi::Picture& pic, int x, int y) {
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
  zp::Bitmap scan{80, 60};
  Trace trace;
  Drawn() {
    scan.fill(30, 30, 6, 6);
    TraceBlock b;
    b.xhit = 50;
    b.yhit = 5;
    b.xmin = 4, b.xmax = 70, b.ymin = 4, b.ymax = 50;
    b.fitted = true;
    b.valc0 = 10.0;
    b.valc1 = 0.1;
    b.upper[0] = {20, 14, false};
    b.main[0] = {20, 24, false};
    b.main[1] = {60, 24, true};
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
  zorbel::sim::store_from_bitmap(store, d.scan);
  const zi::Picture pic = zi::draw(store, d.trace, 1);
  ASSERT_EQ(pic.width, 80);
  ASSERT_EQ(pic.height, 60);
  struct Pixel {
    int x, y;
    zi::Rgb want;
    const char* what;
  };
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
  for (int x = 4; x < 4 + 16; ++x)
    EXPECT_EQ(at(pic, x, 50) == zi::kFrame, (x - 4) % 8 < 4) << "bottom edge at x = " << x;
  EXPECT_EQ(at(pic, 40, 14), zi::kPaper) << "no sync bar line without a fit";
  release_store(store);
}

TEST(Drawing, ScaledDownTheGreyIsTheShareOfInk) {
  Drawn d;
  d.trace.blocks.clear();
  d.scan.set(2, 2);  // one ink pixel of the 3 x 3 block at picture (0, 0)
  d.scan.fill(3, 3, 3, 3);  // a full block at picture (1, 1)
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
  const zi::Picture pic = zi::draw(store, d.trace, 3);
  EXPECT_EQ(pic.width, zi::scaled(80, 3));
  EXPECT_EQ(pic.height, zi::scaled(60, 3));
  EXPECT_EQ(pic.width, 27);
  EXPECT_EQ(pic.height, 20);
  const auto mix = [](uint8_t paper, uint8_t ink, int n, int all) { return static_cast<uint8_t>(paper - (paper - ink) * n / all); };
  EXPECT_EQ(at(pic, 0, 0), (zi::Rgb{mix(255, zi::kInk.r, 1, 9), mix(255, zi::kInk.g, 1, 9), mix(255, zi::kInk.b, 1, 9)}));
  EXPECT_EQ(at(pic, 1, 1), zi::kInk);
  EXPECT_EQ(at(pic, 5, 5), zi::kPaper);
  // The ink square [30,36)^2 covers picture pixels 10 and 11 whole.
  EXPECT_EQ(at(pic, 10, 11), zi::kInk);
  release_store(store);
}

TEST(Drawing, MarksAndSamplesKeepTheirPlaceWhenScaled) {
  Drawn d;
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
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
  b.xmin = -2000000000;
  b.xmax = 2000000000;
  b.ymin = -5;
  b.ymax = 2000000000;
  b.xhit = -2000000000;
  b.yhit = 2000000000;
  b.xsync.assign(3, TraceMark{1 << 30, -(1 << 30), true});
  b.lines.push_back(line_with(kLineGood, 1, false, false, {{-(1 << 30), 1 << 30, false}}));
  LineStore store;
  zorbel::sim::store_from_bitmap(store, d.scan);
  for (int scale : {1, 3}) {
    const zi::Picture pic = zi::draw(store, d.trace, scale);
    EXPECT_EQ(pic.rgb.size(), static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height) * 3);
  }
  release_store(store);
}

TEST(Summary, OneEntryPerBlockWithItsCounts) {
  Drawn d;
  TraceBlock& b = d.trace.blocks[0];
  b.why = cp437("CRC Fehler in Block, ignoriert");
  b.xsync = {{0, 0, false}, {11, 0, true}, {22, 0, false}};
  b.left = {{0, 0, false}, {0, 0, true}};
  b.right = {{0, 0, false}, {0, 0, false}};
  TraceBlock border;
  border.xhit = 7;
  border.yhit = 9;
  border.result = kNothingHere;
  border.why = cp437("Der gefundene Block scheint ein Bildrand zu sein, ignoriert");
  d.trace.blocks.push_back(border);
  const std::string s = zi::summary(d.trace);
  EXPECT_EQ(s,
            "block 1 at x=50, y=5: read, not accepted (1): CRC Fehler in Block, ignoriert\n"
            "  frame x 4..70, y 4..50, sync bar y = 10.00 +0.10000 x\n"
            "  repaired marks: main 1, XSYNC 1 of 3, line marks 1 left and 0 right of 2 steps\n"
            "  lines 4: 1 first pass, 1 after retries or ECC, 1 via pattern pairs, 1 unreadable\n"
            "block 2 at x=7, y=9: not a usable block (2): Der gefundene Block scheint ein Bildrand zu sein, ignoriert\n"
            "2 blocks met, 0 accepted\n");
}

}  // namespace
}  // namespace zorbel::test
