// Page output: packed rows, PCX read back by the reader, PBM, PDF, and the
// same pages through ImageMagick and poppler where those are installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zorbel/console.hpp"
#include "zorbel/image.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace zorbel::print {
namespace {

// A scratch directory per test, removed afterwards.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorbel-output-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A page with everything the encoder must handle: long runs of ink and of
// paper (longer than 63 bytes on wide rows), random bytes (many of them 0xC0
// or above) and a ragged right edge.
Bitmap pattern(int w, int h, uint32_t seed) {
  Bitmap bm(w, h);
  uint32_t s = seed;
  auto rnd = [&s] { return (s = s * 1664525u + 1013904223u) >> 16; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = 0;
      switch (y % 4) {
        case 0: v = 1; break;                          // all ink
        case 1: v = 0; break;                          // all paper
        case 2: v = rnd() & 1; break;                  // noise
        case 3: v = x < w / 3 || (x % 11) < 5; break;  // a band, then stripes
      }
      bm.set(x, y, v);
    }
  if (w > 1) bm.set(w - 1, h - 1, 1);  // the last column carries ink too
  return bm;
}

uint16_t le16(const std::string& f, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8);
}

// Decodes a PCX file the way the format defines it and records how it was
// encoded: the longest run, and whether any run reached past a line end.
struct Decoded {
  int width = 0, height = 0, planes = 0, bpl = 0;
  std::vector<uint8_t> data;  // height * planes * bpl bytes
  int longest_run = 0;
  bool run_crossed_line = false;
  bool complete = false;
};

Decoded decode_pcx(const std::string& f) {
  Decoded d;
  if (f.size() < 128) return d;
  d.width = le16(f, 8) - le16(f, 4) + 1;
  d.height = le16(f, 10) - le16(f, 6) + 1;
  d.planes = static_cast<uint8_t>(f[65]);
  d.bpl = le16(f, 66);
  const size_t line = static_cast<size_t>(d.planes) * d.bpl;
  const size_t total = line * d.height;
  size_t i = 128;
  while (d.data.size() < total && i < f.size()) {
    const uint8_t c = static_cast<uint8_t>(f[i++]);
    if ((c & 0xC0) == 0xC0) {
      const int n = c & 0x3F;
      if (i >= f.size()) break;
      const uint8_t v = static_cast<uint8_t>(f[i++]);
      d.longest_run = std::max(d.longest_run, n);
      if (d.data.size() / line != (d.data.size() + n - 1) / line) d.run_crossed_line = true;
      d.data.insert(d.data.end(), static_cast<size_t>(n), v);
    } else {
      d.data.push_back(c);
    }
  }
  d.complete = d.data.size() == total && i == f.size();
  return d;
}

// ------------------------------------------------------------------ pack_rows

TEST(PackRows, MostSignificantBitLeftmostAndPaperPadding) {
  Bitmap bm(10, 2);
  const char* rows[] = {"1011000001", "0000000011"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) bm.set(x, y, rows[y][x] == '1');
  // 3 bytes a row for 10 pixels: one whole padding byte, six padding bits.
  EXPECT_EQ(pack_rows(bm, 3, false), (std::vector<uint8_t>{0xB0, 0x40, 0x00, 0x00, 0xC0, 0x00}));
  // Inverted: ink is a clear bit, and the padding is paper, so set bits.
  EXPECT_EQ(pack_rows(bm, 3, true), (std::vector<uint8_t>{0x4F, 0xBF, 0xFF, 0xFF, 0x3F, 0xFF}));
  // Too few bytes for the width: the bits that do not fit are dropped.
  EXPECT_EQ(pack_rows(bm, 1, false), (std::vector<uint8_t>{0xB0, 0x00}));
}

TEST(BitmapFill, ClipsToTheImageWithoutOverflow) {
  Bitmap bm(5, 4);
  bm.fill(-2, -1, 4, 3);  // covers x 0..1, y 0..1
  bm.fill(4, 3, INT_MAX, INT_MAX);
  bm.fill(INT_MIN, 2, 3, 1);  // ends left of the image
  bm.fill(1, 1, -3, 2);       // negative width: nothing
  std::string got;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) got += bm.get(x, y) ? '#' : '.';
    got += '\n';
  }
  EXPECT_EQ(got, "##...\n##...\n.....\n....#\n");
  bm.fill(0, 0, 5, 4, 0);
  EXPECT_EQ(bm.ink(), 0);
}

// ------------------------------------------------------------------------ PCX

struct PcxCase {
  int width, height;
  bool inverted;
};

class PcxRoundTrip : public OutputTest, public ::testing::WithParamInterface<PcxCase> {};

TEST_P(PcxRoundTrip, ReaderSeesTheSamePixels) {
  const PcxCase c = GetParam();
  const Bitmap bm = pattern(c.width, c.height, 7u + static_cast<uint32_t>(c.width));
  const std::string file = path("page.pcx");
  std::string err;
  ASSERT_TRUE(write_pcx(bm, file, 400, c.inverted, 1, &err)) << err;
  const std::string f = slurp(file);

  // Header, field by field.
  ASSERT_GE(f.size(), 128u);
  EXPECT_EQ(f[0], 10);   // manufacturer
  EXPECT_EQ(f[1], 5);    // version
  EXPECT_EQ(f[2], 1);    // run-length encoding
  EXPECT_EQ(f[3], 1);    // bits per pixel
  EXPECT_EQ(le16(f, 4), 0);
  EXPECT_EQ(le16(f, 6), 0);
  EXPECT_EQ(le16(f, 8), c.width - 1);
  EXPECT_EQ(le16(f, 10), c.height - 1);
  EXPECT_EQ(le16(f, 12), 400);
  EXPECT_EQ(le16(f, 14), 400);
  EXPECT_EQ(f.substr(16, 6), std::string("\0\0\0\xFF\xFF\xFF", 6));  // entry 0 black, entry 1 white
  EXPECT_EQ(f[65], 1);
  const int bpl = ((c.width + 7) / 8 + 1) / 2 * 2;
  EXPECT_EQ(le16(f, 66), bpl);
  EXPECT_EQ(bpl % 2, 0);

  // The encoded data: runs of at most 63 inside a line, exactly the packed rows.
  const Decoded d = decode_pcx(f);
  EXPECT_TRUE(d.complete);
  EXPECT_FALSE(d.run_crossed_line);
  EXPECT_LE(d.longest_run, 63);
  EXPECT_EQ(d.data, pack_rows(bm, bpl, c.inverted));

  // The reader: every pixel as drawn. getpixel treats the last column as
  // outside the image, so that column is read from the decoded line itself.
  LineStore store;
  store.xorflag = c.inverted ? 1 : 0;
  ASSERT_EQ(PCXRead(Observer{}, store, file.c_str(), SIZE_MAX), 0);
  EXPECT_EQ(store.picturex, c.width);
  EXPECT_EQ(store.picturey, c.height);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x + 1 < c.width; ++x) wrong += getpixel(store, x, y) != bm.get(x, y);
    const int last = c.width - 1;
    const int bit = (store.lineptrptr[y][last / 8] >> (7 - last % 8)) & 1;
    wrong += (bit ^ store.xorflag) != bm.get(last, y);
  }
  EXPECT_EQ(wrong, 0);
  release_store(store);
}

INSTANTIATE_TEST_SUITE_P(Widths, PcxRoundTrip,
                         ::testing::Values(PcxCase{1, 9, false}, PcxCase{7, 5, false}, PcxCase{8, 6, false},
                                           PcxCase{9, 7, false}, PcxCase{1000, 12, false},
                                           PcxCase{3307, 8, false}, PcxCase{9, 7, true},
                                           PcxCase{1000, 12, true}, PcxCase{3307, 8, true}),
                         [](const ::testing::TestParamInfo<PcxCase>& c) {
                           return "w" + std::to_string(c.param.width) + (c.param.inverted ? "_inverted" : "");
                         });

TEST_F(OutputTest, PcxBytesOfC0AndAboveAreRunsOfOne) {
  // One row of eight bytes around 0xC0, drawn as pixels.
  const uint8_t bytes[] = {0xBF, 0xC0, 0xC1, 0xFF, 0x00, 0xFE, 0x3F, 0xC0};
  Bitmap bm(64, 1);
  for (int x = 0; x < 64; ++x) bm.set(x, 0, (bytes[x / 8] >> (7 - x % 8)) & 1);
  ASSERT_TRUE(write_pcx(bm, path("c0.pcx"), 300, false, 1, nullptr));
  const std::string f = slurp(path("c0.pcx"));
  // Encoded: literal, then every byte >= 0xC0 behind a count of 1.
  const std::string want("\xBF\xC1\xC0\xC1\xC1\xC1\xFF\x00\xC1\xFE\x3F\xC1\xC0", 13);
  EXPECT_EQ(f.substr(128), want);
}

TEST_F(OutputTest, PcxWithFourPlanesPassesTheHeaderCheckWithTheWarning) {
  const Bitmap bm = pattern(37, 6, 3);
  const std::string file = path("planes.pcx");
  ASSERT_TRUE(write_pcx(bm, file, 400, false, 4, nullptr));
  const Decoded d = decode_pcx(slurp(file));
  EXPECT_TRUE(d.complete);
  EXPECT_FALSE(d.run_crossed_line);
  EXPECT_EQ(d.planes, 4);
  const std::vector<uint8_t> rows = pack_rows(bm, d.bpl, false);
  for (int y = 0; y < bm.height; ++y)
    for (int p = 0; p < 4; ++p)
      EXPECT_TRUE(std::equal(rows.begin() + y * d.bpl, rows.begin() + (y + 1) * d.bpl,
                             d.data.begin() + (y * 4 + p) * d.bpl))
          << "line " << y << " plane " << p;

  std::string sink;
  Console con = make_test_console(&sink);
  const Observer obs = console_observer(con);
  int filefound = 0;
  EXPECT_EQ(Valid_PCX(obs, &filefound, file.c_str()), 0);
  EXPECT_EQ(filefound, 1);
  EXPECT_NE(screen_row(con.screen, 2).find("WARNUNG: PCX mit 4-Ebenen, besser Monochrom abspeichern"),
            std::string::npos);
  LineStore store;
  ASSERT_EQ(PCXRead(obs, store, file.c_str(), SIZE_MAX), 0);
  EXPECT_EQ(store.picturex, (37 - 1) * 4 + 1);
  EXPECT_EQ(store.lineCnt, 4 * d.bpl);
  release_store(store);
}

TEST_F(OutputTest, PcxRefusesWhatTheHeaderCannotHoldAndReportsWriteErrors) {
  std::string err;
  EXPECT_FALSE(write_pcx(Bitmap(0, 5), path("a.pcx"), 400, false, 1, &err));
  EXPECT_NE(err.find("a.pcx"), std::string::npos);
  EXPECT_FALSE(write_pcx(Bitmap(65537, 1), path("b.pcx"), 400, false, 1, &err));
  EXPECT_FALSE(write_pcx(Bitmap(8, 8), path("c.pcx"), 400, false, 0, &err));
  EXPECT_FALSE(write_pcx(Bitmap(8, 8), path("d.pcx"), 70000, false, 1, &err));
  EXPECT_FALSE(std::filesystem::exists(path("a.pcx")) || std::filesystem::exists(path("b.pcx")) ||
               std::filesystem::exists(path("c.pcx")) || std::filesystem::exists(path("d.pcx")));

  err.clear();
  EXPECT_FALSE(write_pcx(Bitmap(8, 8), path("missing/page.pcx"), 400, false, 1, &err));
  EXPECT_NE(err.find("missing/page.pcx"), std::string::npos);
  if (std::filesystem::exists("/dev/full")) {  // the write succeeds into the buffer, the flush fails
    err.clear();
    EXPECT_FALSE(write_pcx(pattern(800, 200, 1), "/dev/full", 400, false, 1, &err));
    EXPECT_NE(err.find("/dev/full"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  }
}

TEST_F(OutputTest, StoreFromBitmapServesThePixels) {
  const Bitmap bm = pattern(29, 9, 5);
  for (bool inverted : {false, true}) {
    LineStore store;
    sim::store_from_bitmap(store, bm, inverted);
    store.xorflag = inverted ? 1 : 0;
    EXPECT_EQ(store.picturex, 29);
    EXPECT_EQ(store.picturey, 9);
    int wrong = 0;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x + 1 < 29; ++x) wrong += getpixel(store, x, y) != bm.get(x, y);
    EXPECT_EQ(wrong, 0) << "inverted " << inverted;
    release_store(store);
  }
}

// ------------------------------------------------------------------------ PBM

// The raster of a binary PBM, after its header (comments allowed).
struct Pbm {
  int width = -1, height = -1;
  std::string raster;
};

Pbm parse_pbm(const std::string& f) {
  Pbm p;
  std::regex head(R"(^P4(?:\s|#[^\n]*\n)+(\d+)(?:\s|#[^\n]*\n)+(\d+)\s)");
  std::smatch m;
  if (!std::regex_search(f, m, head)) return p;
  p.width = std::stoi(m[1]);
  p.height = std::stoi(m[2]);
  p.raster = f.substr(static_cast<size_t>(m.length(0)));
  return p;
}

TEST_F(OutputTest, PbmIsBinaryWithInkBlack) {
  const Bitmap bm = pattern(13, 5, 9);
  ASSERT_TRUE(write_pbm(bm, path("p.pbm"), nullptr));
  const std::string f = slurp(path("p.pbm"));
  EXPECT_EQ(f.substr(0, 8), "P4\n13 5\n");
  const std::vector<uint8_t> rows = pack_rows(bm, 2, false);
  EXPECT_EQ(f.substr(8), std::string(rows.begin(), rows.end()));
  std::string err;
  EXPECT_FALSE(write_pbm(Bitmap(), path("e.pbm"), &err));
  EXPECT_FALSE(write_pbm(bm, path("no/such.pbm"), &err));
  EXPECT_NE(err.find("no/such.pbm"), std::string::npos);
}

// ------------------------------------------------------- files in the way

// One page in each format, written with the given treatment of a file in the way.
struct Writer {
  const char* name;
  const char* magic;  // the first bytes of a page written
  bool (*write)(const Bitmap& bm, const std::string& path, std::string* err, Existing existing);
};

const Writer kWriters[] = {
    {"pcx", "\x0a\x05\x01\x01",
     [](const Bitmap& bm, const std::string& path, std::string* err, Existing existing) {
       return write_pcx(bm, path, 400, false, 1, err, existing);
     }},
    {"pbm", "P4\n",
     [](const Bitmap& bm, const std::string& path, std::string* err, Existing existing) {
       return write_pbm(bm, path, err, existing);
     }},
    {"pdf", "%PDF-",
     [](const Bitmap& bm, const std::string& path, std::string* err, Existing existing) {
       PdfWriter w;
       return pdf_begin(w, path, 400, 1, err, existing) && pdf_page(w, bm, err) && pdf_end(w, err);
     }},
};

// What may stand under an output's name: a file, a link to a file, a link
// that leads nowhere, a directory. Refused, each stays exactly as it was (no
// file made at the end of the dangling link either); replaced, a file or the
// file a link leads to holds the page.
TEST_F(OutputTest, AnOutputRefusedLeavesWhateverHasItsNameAndReplacedWritesThePage) {
  enum Kind { file, link_to_file, dangling_link, directory };
  const Bitmap bm = pattern(40, 20, 3);
  for (const Writer& wr : kWriters)
    for (Kind kind : {file, link_to_file, dangling_link, directory}) {
      SCOPED_TRACE(std::string(wr.name) + " over kind " + std::to_string(kind));
      std::filesystem::remove_all(dir);
      std::filesystem::create_directory(dir);
      const std::string out = path(std::string("page.") + wr.name);
      const std::string target = path("target.txt");
      if (kind == file || kind == link_to_file) std::ofstream(kind == file ? out : target) << "the user's own";
      if (kind == link_to_file || kind == dangling_link) std::filesystem::create_symlink(target, out);
      if (kind == directory) std::filesystem::create_directory(out);
      const std::string kept = path(kind == link_to_file ? "target.txt" : std::string("page.") + wr.name);

      std::string err;
      EXPECT_FALSE(wr.write(bm, out, &err, Existing::refuse));
      EXPECT_EQ(err, out + " exists already: not overwritten");
      if (kind == file || kind == link_to_file) {
        EXPECT_EQ(slurp(kept), "the user's own");
      }
      if (kind == link_to_file || kind == dangling_link) {
        EXPECT_TRUE(std::filesystem::is_symlink(out));
      }
      if (kind == dangling_link) {
        EXPECT_FALSE(std::filesystem::exists(target));
      }
      if (kind == directory) {
        EXPECT_TRUE(std::filesystem::is_directory(out));
      }

      if (kind == directory) continue;
      err.clear();
      EXPECT_TRUE(wr.write(bm, out, &err, Existing::replace)) << err;
      EXPECT_EQ(slurp(out).substr(0, std::strlen(wr.magic)), wr.magic);
    }
}

// With nothing in the way, refusing writes the same page as replacing.
TEST_F(OutputTest, AnOutputRefusedOnlyWhereAFileIsInTheWay) {
  const Bitmap bm = pattern(40, 20, 4);
  for (const Writer& wr : kWriters) {
    SCOPED_TRACE(wr.name);
    const std::string fresh = path(std::string("fresh.") + wr.name), again = path(std::string("again.") + wr.name);
    std::string err;
    ASSERT_TRUE(wr.write(bm, fresh, &err, Existing::refuse)) << err;
    ASSERT_TRUE(wr.write(bm, again, &err, Existing::replace)) << err;
    EXPECT_EQ(slurp(fresh), slurp(again));
  }
}

TEST_F(OutputTest, OutputsInTheWayAreEveryNameTakenByAnything) {
  std::ofstream(path("file-1.pcx")) << "x";
  std::filesystem::create_symlink(path("nowhere"), path("dangling-1.pcx"));
  std::filesystem::create_directory(path("dir-1.pcx"));
  std::ofstream(path("unreadable.pcx")) << "x";
  std::filesystem::permissions(path("unreadable.pcx"), std::filesystem::perms::none);
  const std::vector<std::string> names = {path("free-1.pcx"),     path("file-1.pcx"), path("dangling-1.pcx"),
                                          path("dir-1.pcx"),      path("unreadable.pcx"),
                                          path("no/such/dir.pcx"), path("free-2.pcx")};
  EXPECT_EQ(outputs_in_the_way(names), (std::vector<std::string>{path("file-1.pcx"), path("dangling-1.pcx"),
                                                                 path("dir-1.pcx"), path("unreadable.pcx")}));
  EXPECT_TRUE(outputs_in_the_way({path("free-1.pcx"), path("free-2.pcx")}).empty());
}

// ---------------------------------------------------------------- ImageMagick

TEST_F(OutputTest, ImageMagickReadsThePcxAsThePbm) {
  if (!have("identify") || !have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const Bitmap bm = pattern(203, 31, 11);
  ASSERT_TRUE(write_pcx(bm, path("im.pcx"), 400, false, 1, nullptr));
  ASSERT_TRUE(write_pbm(bm, path("ours.pbm"), nullptr));

  const std::string size_cmd = "identify -format '%w %h' " + path("im.pcx") + " > " + path("size.txt");
  ASSERT_EQ(std::system(size_cmd.c_str()), 0);
  EXPECT_EQ(slurp(path("size.txt")), "203 31");

  // ImageMagick shows bit 1 of a 1-bit PCX as black, and our ink is bit 1:
  // its PBM (1 = black) must carry exactly the raster of ours.
  const std::string conv = "convert " + path("im.pcx") + " " + path("im.pbm");
  ASSERT_EQ(std::system(conv.c_str()), 0);
  const Pbm theirs = parse_pbm(slurp(path("im.pbm")));
  const Pbm ours = parse_pbm(slurp(path("ours.pbm")));
  EXPECT_EQ(theirs.width, 203);
  EXPECT_EQ(theirs.height, 31);
  EXPECT_TRUE(theirs.raster == ours.raster) << "ImageMagick's pixels differ from write_pbm's";
}

// ------------------------------------------------------------------------ PDF

// Objects, MediaBoxes and image streams of a PDF that write_pdf made.
struct PdfFile {
  std::string text;
  std::vector<size_t> xref;  // offsets of objects 1, 2, ...
  bool xref_ok = false;
};

PdfFile read_pdf(const std::string& file) {
  PdfFile p;
  p.text = slurp(file);
  const size_t sx = p.text.rfind("startxref\n");
  if (sx == std::string::npos) return p;
  const size_t at = std::stoul(p.text.substr(sx + 10));
  if (p.text.compare(at, 5, "xref\n") != 0) return p;
  std::istringstream in(p.text.substr(at + 5));
  size_t first = 0, count = 0;
  in >> first >> count;
  in.ignore(1);
  for (size_t i = 0; i < count; ++i) {
    char entry[21] = {};
    in.read(entry, 20);
    if (i > 0) p.xref.push_back(std::stoul(std::string(entry, 10)));
  }
  p.xref_ok = first == 0 && in.good();
  return p;
}

// Undoes /FlateDecode: the zlib stream inflated to `size` bytes (empty when
// it is not a whole zlib stream of exactly that many).
std::vector<uint8_t> inflated(const std::string& s, size_t size) {
  std::vector<uint8_t> out(size + 1);
  uLongf n = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size())) != Z_OK ||
      n != size)
    return {};
  out.resize(n);
  return out;
}

TEST_F(OutputTest, PdfPagesAtTrueSizeWithCorrectCrossReferences) {
  const std::vector<Bitmap> pages = {pattern(400, 300, 1), pattern(123, 77, 2)};
  const int dpi = 200;
  ASSERT_TRUE(write_pdf(pages, path("doc.pdf"), dpi, nullptr));
  const PdfFile pdf = read_pdf(path("doc.pdf"));
  EXPECT_EQ(pdf.text.substr(0, 5), "%PDF-");
  ASSERT_TRUE(pdf.xref_ok);
  ASSERT_EQ(pdf.xref.size(), 2 + 3 * pages.size());
  for (size_t i = 0; i < pdf.xref.size(); ++i) {
    const std::string head = std::to_string(i + 1) + " 0 obj";
    EXPECT_EQ(pdf.text.compare(pdf.xref[i], head.size(), head), 0) << "xref entry of object " << i + 1;
  }

  std::regex box(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
  std::vector<std::pair<double, double>> boxes;
  for (auto it = std::sregex_iterator(pdf.text.begin(), pdf.text.end(), box); it != std::sregex_iterator(); ++it)
    boxes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  ASSERT_EQ(boxes.size(), pages.size());
  for (size_t k = 0; k < pages.size(); ++k) {
    EXPECT_NEAR(boxes[k].first, pages[k].width * 72.0 / dpi, 1e-4);
    EXPECT_NEAR(boxes[k].second, pages[k].height * 72.0 / dpi, 1e-4);
  }

  // Each image stream decodes to the packed rows, ink = 1 with /Decode [1 0].
  for (size_t k = 0; k < pages.size(); ++k) {
    const size_t obj = pdf.xref[4 + 3 * k];
    const size_t len_at = pdf.text.find("/Length ", obj);
    ASSERT_NE(pdf.text.find("/Decode [1 0] /Filter /FlateDecode", obj), std::string::npos);
    const size_t len = std::stoul(pdf.text.substr(len_at + 8));
    const size_t data = pdf.text.find("stream\n", len_at) + 7;
    EXPECT_EQ(pdf.text.compare(data + len, 10, "\nendstream"), 0);
    const std::vector<uint8_t> rows = pack_rows(pages[k], (pages[k].width + 7) / 8, false);
    EXPECT_EQ(inflated(pdf.text.substr(data, len), rows.size()), rows);
  }

  std::string err;
  EXPECT_FALSE(write_pdf({}, path("none.pdf"), dpi, &err));
  EXPECT_FALSE(write_pdf(pages, path("zero.pdf"), 0, &err));
  EXPECT_FALSE(std::filesystem::exists(path("none.pdf")) || std::filesystem::exists(path("zero.pdf")));
}

TEST_F(OutputTest, PopplerRendersThePdfAsTheBitmap) {
  if (!have("pdfinfo") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed";
  // Random cells of 7 x 5 pixels: large enough for inner pixels everywhere.
  Bitmap bm(240, 160);
  uint32_t s = 5;
  for (int cy = 0; cy < 160; cy += 5)
    for (int cx = 0; cx < 240; cx += 7) bm.fill(cx, cy, 7, 5, ((s = s * 1664525u + 1013904223u) >> 24) & 1);
  const int dpi = 120;  // 144 x 96 points
  ASSERT_TRUE(write_pdf({bm, bm}, path("doc.pdf"), dpi, nullptr));
  ASSERT_EQ(std::system(("pdfinfo " + path("doc.pdf") + " > " + path("info.txt") + " 2>&1").c_str()), 0);
  const std::string info = slurp(path("info.txt"));
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+2\n)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+144 x 96 pts)"))) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;

  const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -gray -f 2 -l 2 " + path("doc.pdf") + " " +
                          path("r") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string rendered;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".pgm") rendered = e.path();
  ASSERT_FALSE(rendered.empty());
  const std::string f = slurp(rendered);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(f, m, std::regex(R"(^P5\s+(\d+)\s+(\d+)\s+255\s)")));
  ASSERT_EQ(std::stoi(m[1]), 240);
  ASSERT_EQ(std::stoi(m[2]), 160);
  const std::string grey = f.substr(static_cast<size_t>(m.length(0)));
  ASSERT_EQ(grey.size(), 240u * 160u);
  // poppler smooths the image edges; every pixel whose 3 x 3 neighbourhood is
  // all ink or all paper must come out dark or light as drawn.
  int inner = 0, wrong = 0;
  for (int y = 1; y + 1 < 160; ++y)
    for (int x = 1; x + 1 < 240; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += bm.get(x + dx, y + dy);
      if (sum != 0 && sum != 9) continue;
      ++inner;
      wrong += (static_cast<uint8_t>(grey[static_cast<size_t>(y) * 240 + x]) < 128) != (sum == 9);
    }
  EXPECT_GT(inner, 240 * 160 / 3);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zorbel::print
