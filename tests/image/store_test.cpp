// The line store when memory runs short: which lines stay resident, which
// buffer a reload takes, and that the pixels never depend on the budget.
#include <gtest/gtest.h>

#include <random>

#include "image_test_util.hpp"
#include "zorbel/fatal.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

// Seeded rows with long runs of paper and ink and stretches of noise, so
// that the encoding has runs and literals of every kind.
std::vector<Bytes> random_rows(int lines, int bpl, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> rows;
  for (int y = 0; y < lines; ++y) {
    Bytes row;
    while (row.size() < static_cast<std::size_t>(bpl)) {
      const unsigned kind = rng() % 4;
      const std::size_t len = 1 + rng() % 20;
      for (std::size_t i = 0; i < len && row.size() < static_cast<std::size_t>(bpl); ++i)
        row.push_back(kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(rng()));
    }
    rows.push_back(row);
  }
  return rows;
}

// An image on disk, loaded with a budget, and its file opened for reloads.
struct Loaded {
  TempDir dir;
  std::string path;
  BoxConsole bc;
  LineStore store;

  Loaded(const Bytes& file, std::size_t budget, int lastfree = 0) {
    path = dir.file("scan.pcx");
    write_bytes(path, file);
    store.lastfree = lastfree;
    if (PCXRead(bc.obs, store, path.c_str(), budget) != 0) throw std::runtime_error("PCXRead refused");
    store.virtfd = std::fopen(path.c_str(), "rb");
  }
  ~Loaded() {
    if (store.virtfd != nullptr) std::fclose(store.virtfd);
  }
  std::string status() const { return field(bc.row(6), 3); }
};

constexpr int kW = 40;  // pixels a line: 5 bytes, the last column outside
constexpr int kBpl = 5;

std::size_t lines_of(int n) { return static_cast<std::size_t>(n) * kBpl; }

// A refused buffer at line y: y - 10 is shown; from line 10 on the nine
// buffers before it go back.
TEST(LineStoreBudget, RefusedBufferReleasesNineLines) {
  struct Case {
    int budget_lines;
    const char* shown;
    int resident_to;  // lines 0 .. resident_to stay in memory
  };
  const Case cases[] = {
      {5, "Virtueller Speicher für y>=-5", 4},   {100, "Virtueller Speicher für y>=90", 90},
      {0, "Virtueller Speicher für y>=-10", -1}, {1, "Virtueller Speicher für y>=-9", 0},
      {9, "Virtueller Speicher für y>=-1", 8},   {10, "Virtueller Speicher für y>=0", 0},
      {11, "Virtueller Speicher für y>=1", 1},   {249, "Virtueller Speicher für y>=239", 239},
  };
  const Bytes file = pcx_file(kW, random_rows(250, kBpl, 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget_lines);
    Loaded l(file, lines_of(c.budget_lines));
    EXPECT_EQ(l.status(), cp437(c.shown));
    for (int y = 0; y < l.store.picturey; ++y)
      EXPECT_EQ(l.store.lineptrptr[static_cast<std::size_t>(y)] != nullptr, y <= c.resident_to) << y;
    EXPECT_TRUE(l.bc.boxes.empty());
  }
}

TEST(LineStoreBudget, BudgetForEveryLineKeepsAllWithoutAStatus) {
  const Bytes file = pcx_file(kW, random_rows(250, kBpl, 8));
  Loaded l(file, lines_of(250));
  EXPECT_EQ(resident_lines(l.store), 250);
  EXPECT_EQ(l.status(), "");
  // One byte less and the last line is refused.
  Loaded m(file, lines_of(250) - 1);
  EXPECT_EQ(m.status(), cp437("Virtueller Speicher für y>=239"));
  EXPECT_EQ(resident_lines(m.store), 240);
}

// The victim is the first resident line at or after the cursor; the cursor
// stays on the slot it emptied.
TEST(LineStoreEviction, ReloadTakesTheBufferAtTheCursor) {
  const std::vector<Bytes> rows = random_rows(250, kBpl, 9);
  Loaded l(pcx_file(kW, rows), lines_of(100));  // lines 0 .. 90 resident
  LineStore& s = l.store;
  ASSERT_EQ(s.lastfree, 0);
  const uint8_t* buf0 = s.lineptrptr[0];
  const uint8_t* buf1 = s.lineptrptr[1];
  const uint8_t* buf2 = s.lineptrptr[2];

  getpixel(s, 3, 200);
  EXPECT_EQ(s.lineptrptr[200], buf0);
  EXPECT_EQ(s.lineptrptr[0], nullptr);
  EXPECT_EQ(s.lastfree, 0);
  EXPECT_EQ(Bytes(buf0, buf0 + kBpl), rows[200]);

  getpixel(s, 3, 201);
  EXPECT_EQ(s.lineptrptr[201], buf1);
  EXPECT_EQ(s.lineptrptr[1], nullptr);
  EXPECT_EQ(s.lastfree, 1);
  EXPECT_EQ(Bytes(buf1, buf1 + kBpl), rows[201]);

  // A resident line costs no eviction; line 0 back takes line 2's buffer.
  getpixel(s, 3, 200);
  EXPECT_EQ(s.lastfree, 1);
  getpixel(s, 3, 0);
  EXPECT_EQ(s.lineptrptr[0], buf2);
  EXPECT_EQ(s.lastfree, 2);
  EXPECT_EQ(Bytes(buf2, buf2 + kBpl), rows[0]);
  EXPECT_EQ(resident_lines(s), 91);
}

TEST(LineStoreEviction, CursorWrapsAndLivesAcrossImages) {
  const std::vector<Bytes> rows = random_rows(250, kBpl, 10);
  const Bytes file = pcx_file(kW, rows);
  {
    // A cursor past the last line counts as 0.
    Loaded l(file, lines_of(100), 400);
    const uint8_t* buf0 = l.store.lineptrptr[0];
    getpixel(l.store, 0, 249);
    EXPECT_EQ(l.store.lineptrptr[249], buf0);
    EXPECT_EQ(l.store.lastfree, 0);
  }
  {
    // From line 91 on nothing is resident: the search wraps to line 0.
    Loaded l(file, lines_of(100), 120);
    const uint8_t* buf0 = l.store.lineptrptr[0];
    getpixel(l.store, 0, 249);
    EXPECT_EQ(l.store.lineptrptr[249], buf0);
    EXPECT_EQ(l.store.lastfree, 0);
  }
  {
    // The cursor is the run's: a new image in the same store starts where
    // the last one left it.
    Loaded l(file, lines_of(100), 0);
    for (int y = 150; y < 160; ++y) getpixel(l.store, 0, y);
    EXPECT_EQ(l.store.lastfree, 9);
    std::fclose(l.store.virtfd);
    l.store.virtfd = nullptr;
    release_store(l.store);
    EXPECT_EQ(l.store.lastfree, 9);
    ASSERT_EQ(PCXRead(l.bc.obs, l.store, l.path.c_str(), lines_of(100)), 0);
    l.store.virtfd = std::fopen(l.path.c_str(), "rb");
    const uint8_t* buf9 = l.store.lineptrptr[9];
    getpixel(l.store, 0, 200);
    EXPECT_EQ(l.store.lineptrptr[200], buf9);
    EXPECT_EQ(l.store.lastfree, 9);
  }
}

// getpoint's samples go in a fixed order, which decides which lines are
// reloaded first: the centre line, then the line below, then the one above.
TEST(LineStoreEviction, GetpointSamplesInItsOrder) {
  Loaded l(pcx_file(kW, random_rows(40, kBpl, 11)), lines_of(3));  // lines 0 .. 2
  LineStore& s = l.store;
  const uint8_t* buf[3] = {s.lineptrptr[0], s.lineptrptr[1], s.lineptrptr[2]};
  getpoint(s, 10, 20, 8);
  EXPECT_EQ(s.lineptrptr[20], buf[0]);
  EXPECT_EQ(s.lineptrptr[21], buf[1]);
  EXPECT_EQ(s.lineptrptr[19], buf[2]);
  EXPECT_EQ(s.lastfree, 2);
  // level 1: the pixel, then its lower-right neighbour. The cursor moves on
  // from line 2 to the next resident line, 19, then to 20.
  getpoint(s, 10, 30, 1);
  EXPECT_EQ(s.lineptrptr[30], buf[2]);
  EXPECT_EQ(s.lineptrptr[31], buf[0]);
  EXPECT_EQ(s.lastfree, 20);
}

// Whatever the budget, every pixel and every vote reads as in the fully
// resident store, in any order of access.
TEST(LineStoreEviction, PixelsDoNotDependOnTheBudget) {
  const int lines = 120;
  const Bytes file = pcx_file(kW, random_rows(lines, kBpl, 12));
  Loaded full(file, SIZE_MAX);
  ASSERT_EQ(resident_lines(full.store), lines);
  std::mt19937 rng(13);
  for (int budget : {1, 2, 3, 9, 10, 11, 12, 37, 119}) {
    SCOPED_TRACE(budget);
    Loaded l(file, lines_of(budget));
    ASSERT_LT(resident_lines(l.store), lines);
    // Rows, then columns (a reload on nearly every read), then at random.
    for (int y = -2; y < lines + 2; ++y)
      for (int x = -2; x < kW + 2; ++x) ASSERT_EQ(getpixel(l.store, x, y), getpixel(full.store, x, y)) << x << "," << y;
    for (int x = -2; x < kW + 2; ++x)
      for (int y = -2; y < lines + 2; ++y)
        ASSERT_EQ(getpoint(l.store, x, y, 8), getpoint(full.store, x, y, 8)) << x << "," << y;
    for (int i = 0; i < 3000; ++i) {
      const int x = static_cast<int>(rng() % (kW + 4)) - 2;
      const int y = static_cast<int>(rng() % (lines + 4)) - 2;
      const int level = static_cast<int>(rng() % 18) - 1;
      ASSERT_EQ(getpoint(l.store, x, y, level), getpoint(full.store, x, y, level)) << x << "," << y << "," << level;
    }
    l.store.xorflag = full.store.xorflag = 1;
    for (int y = 0; y < lines; y += 7) ASSERT_EQ(getpixel(l.store, 5, y), getpixel(full.store, 5, y));
    full.store.xorflag = 0;
  }
}

TEST(LineStoreEviction, NoBufferOrNoFileIsFatal) {
  const Bytes file = pcx_file(kW, random_rows(30, kBpl, 14));
  {
    // Not even line 0 got a buffer: outside still reads, inside is fatal.
    Loaded l(file, lines_of(1) - 1);
    EXPECT_EQ(resident_lines(l.store), 0);
    EXPECT_EQ(getpixel(l.store, -1, 0), 1);
    EXPECT_EQ(getpixel(l.store, 0, 30), 1);
    try {
      getpixel(l.store, 0, 0);
      ADD_FAILURE() << "no Fatal";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.text, cp437("SYSTEM ERROR, VIRTUAL MEMORY PROBLEMS"));
    }
  }
  {
    // The file for reloads is not open: fatal, and no buffer has moved.
    Loaded l(file, lines_of(20));
    std::fclose(l.store.virtfd);
    l.store.virtfd = nullptr;
    EXPECT_THROW(getpixel(l.store, 0, 25), Fatal);
    EXPECT_EQ(resident_lines(l.store), 11);
    EXPECT_NE(l.store.lineptrptr[0], nullptr);
  }
}

TEST(LineStore, ReleaseEmptiesTheImageAndKeepsTheRunState) {
  Loaded l(pcx_file(kW, random_rows(30, kBpl, 15)), SIZE_MAX);
  l.store.lastfree = 7;
  l.store.xorflag = 1;
  release_store(l.store);
  EXPECT_EQ(l.store.picturex, 0);
  EXPECT_EQ(l.store.picturey, 0);
  EXPECT_EQ(l.store.lineCnt, 0);
  EXPECT_TRUE(l.store.lineptrptr.empty());
  EXPECT_TRUE(l.store.lseekptr.empty());
  EXPECT_EQ(l.store.lastfree, 7);
  EXPECT_EQ(l.store.xorflag, 1);
  EXPECT_NE(l.store.virtfd, nullptr) << "the driver closes it";
  EXPECT_EQ(getpixel(l.store, 0, 0), 0) << "outside, inverted";
  release_store(l.store);  // twice is harmless
}

TEST(LineStore, FromRowsServesEveryPixelAndChecksItsArguments) {
  const std::vector<std::string> art = {
      "#........#.",
      ".#......##.",
      "..######...",
  };
  const std::vector<Bytes> rows = pack_rows(art, 2);
  const Bytes packed = concat(rows);
  LineStore store;
  store_from_rows(store, 11, 3, 2, packed.data());
  EXPECT_EQ(store.picturex, 11);
  EXPECT_EQ(store.picturey, 3);
  EXPECT_EQ(store.lineCnt, 2);
  EXPECT_EQ(store.planes, 1);
  // A page in memory has no PCX header.
  EXPECT_EQ(store.PCXInfo.dMAN, 0);
  EXPECT_EQ(store.PCXInfo.maxX, 0);
  EXPECT_EQ(store_bytes(store), packed);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(getpixel(store, x, y), art[y][x] == '#' ? 1 : 0) << x << "," << y;

  EXPECT_FALSE(store_from_rows(store, 0, 3, 2, packed.data()));
  EXPECT_FALSE(store_from_rows(store, 11, 0, 2, packed.data()));
  EXPECT_FALSE(store_from_rows(store, 18, 3, 2, packed.data()));
  EXPECT_FALSE(store_from_rows(store, 11, 3, 2, nullptr));
  EXPECT_EQ(store_bytes(store), packed) << "a refused call leaves the store as it was";
  store_from_rows(store, 17, 1, 2, packed.data());  // 17 pixels: the last is outside
  EXPECT_EQ(store.picturey, 1);
}

}  // namespace
}  // namespace zorbel
