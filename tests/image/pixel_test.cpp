// Pixel access on small drawn images: the outside rules, inversion, the bit
// order, and the weights of the neighbourhood vote.
#include <gtest/gtest.h>

#include "image_test_util.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

// A store drawn as text: '#' ink (a set bit), '.' paper.
void draw(LineStore& store, const std::vector<std::string>& art) {
  const int width = static_cast<int>(art[0].size());
  const int bpl = (width + 7) / 8;
  const Bytes rows = concat(pack_rows(art, bpl));
  store_from_rows(store, width, static_cast<int>(art.size()), bpl, rows.data());
}

TEST(Getpixel, OutsideRulesAndInversion) {
  // Paper everywhere, so that every ink read is the outside. The last
  // column is drawn as paper too and still reads as outside.
  LineStore store;
  draw(store, {"..........", "..........", ".........."});
  struct Case {
    int x, y;
    bool outside;
  };
  const Case cases[] = {
      {0, 0, false},   {8, 0, false},  {8, 2, false},   // last line inside
      {9, 0, true},    {9, 2, true},                    // last column outside
      {10, 1, true},   {-1, 0, true},  {0, -1, true},  {0, 3, true},  {-1, -1, true},
      {-32768, 0, true}, {32767, 1, true}, {2, -32768, true}, {2, 32767, true},
  };
  for (int xorflag : {0, 1}) {
    store.xorflag = xorflag;
    for (const Case& c : cases)
      EXPECT_EQ(getpixel(store, c.x, c.y), c.outside ? 1 ^ xorflag : xorflag)
          << c.x << "," << c.y << " xorflag " << xorflag;
  }
}

TEST(Getpixel, LeftmostPixelIsTheTopBit) {
  LineStore store;
  const Bytes rows = {0x80, 0x01, 0x80, 0x01};  // two lines of 16 pixels
  store_from_rows(store, 17, 2, 2, rows.data());
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(getpixel(store, 0, y), 1);
    EXPECT_EQ(getpixel(store, 1, y), 0);
    EXPECT_EQ(getpixel(store, 7, y), 0);
    EXPECT_EQ(getpixel(store, 15, y), 1);
  }
  store.xorflag = 1;
  EXPECT_EQ(getpixel(store, 0, 0), 0);
  EXPECT_EQ(getpixel(store, 1, 0), 1);
  EXPECT_EQ(getpixel(store, 15, 1), 0);
}

TEST(Getpixel, DrawnImageReadsAsDrawn) {
  const std::vector<std::string> art = {
      "##..#.#.#..###.#.",
      ".#.#..##...#....#",
      "#...######.#.#..#",
      "..#.....#.#.##.#.",
  };
  LineStore store;
  draw(store, art);
  for (int xorflag : {0, 1}) {
    store.xorflag = xorflag;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) EXPECT_EQ(getpixel(store, x, y), (art[y][x] == '#') ^ xorflag) << x << "," << y;
  }
}

// The vote at the centre of a paper image with one pixel of the 3 x 3
// neighbourhood set. Levels 0 and 1 are not votes: the pixel alone, and the
// pixel or its lower-right neighbour. For the weighted sum the centre is set
// as well (level 1 is taken), so the smallest level giving 1 is 4 plus the
// neighbour's weight.
TEST(Getpoint, WeightOfEachNeighbour) {
  struct Case {
    int dx, dy, weight;
  };
  const Case cases[] = {
      {0, 0, 0},  {1, 0, 2},  {-1, 0, 2}, {0, 1, 2},   {0, -1, 2},
      {1, 1, 1},  {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    std::vector<std::string> art(5, "......");
    art[static_cast<std::size_t>(2 + c.dy)][static_cast<std::size_t>(2 + c.dx)] = '#';
    LineStore store;
    draw(store, art);
    const bool centre = c.dx == 0 && c.dy == 0;
    EXPECT_EQ(getpoint(store, 2, 2, 0), centre ? 1 : 0);
    EXPECT_EQ(getpoint(store, 2, 2, 1), centre || (c.dx == 1 && c.dy == 1) ? 1 : 0);
    art[2][2] = '#';
    draw(store, art);
    EXPECT_EQ(getpoint(store, 2, 2, 4 + c.weight), 1);
    EXPECT_EQ(getpoint(store, 2, 2, 5 + c.weight), 0);
  }
}

TEST(Getpoint, HalfTheNeighbourhoodAtLevel8) {
  struct Case {
    const char* name;
    std::vector<std::string> art;  // 3 x 3 neighbourhood of (1, 1) inside a paper border
    int level8;
  };
  const Case cases[] = {
      {"centre_alone", {"...", ".#.", "..."}, 0},
      {"centre_and_two_edges", {"...", "##.", ".#."}, 1},
      {"centre_and_four_corners", {"#.#", ".#.", "#.#"}, 1},
      {"four_edges", {".#.", "#.#", ".#."}, 1},
      {"three_edges_and_a_corner", {".#.", "#.#", "#.."}, 0},
      {"all_but_the_centre", {"###", "#.#", "###"}, 1},
      {"full", {"###", "###", "###"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> art = {"......"};
    for (const std::string& r : c.art) art.push_back("." + r + "..");
    art.push_back("......");
    LineStore store;
    draw(store, art);
    EXPECT_EQ(getpoint(store, 2, 2, 8), c.level8);
  }
}

// Outside neighbours count as ink: at the top-left corner of a paper image
// five of them are outside, weight 2 + 2 + 1 + 1 + 1 = 7. Inverted, the
// inside is ink and the outside paper: 16 - 7 = 9.
TEST(Getpoint, OutsideNeighboursVote) {
  LineStore store;
  draw(store, {"......", "......", "......"});
  EXPECT_EQ(getpoint(store, 0, 0, 7), 1);
  EXPECT_EQ(getpoint(store, 0, 0, 8), 0);
  EXPECT_EQ(getpoint(store, 1, 1, 1), 0);
  EXPECT_EQ(getpoint(store, 4, 2, 1), 1) << "the lower-right neighbour is outside";
  store.xorflag = 1;
  EXPECT_EQ(getpoint(store, 0, 0, 9), 1);
  EXPECT_EQ(getpoint(store, 0, 0, 10), 0);
}

TEST(Getpoint, LevelsBeyondTheWeightsAreConstant) {
  LineStore store;
  draw(store, {"#.#.##..", "..####..", "########", "........"});
  for (int xorflag : {0, 1}) {
    store.xorflag = xorflag;
    for (int y = -2; y < 6; ++y)
      for (int x = -2; x < 10; ++x) {
        EXPECT_EQ(getpoint(store, x, y, 17), 0) << x << "," << y;
        EXPECT_EQ(getpoint(store, x, y, 1000), 0) << x << "," << y;
        EXPECT_EQ(getpoint(store, x, y, -1), 1) << x << "," << y;
        EXPECT_EQ(getpoint(store, x, y, -1000), 1) << x << "," << y;
      }
  }
  // Level 16 needs the whole neighbourhood: inside the ink row of line 2
  // the lines above and below are not full, outside everything is.
  store.xorflag = 0;
  EXPECT_EQ(getpoint(store, 3, 2, 16), 0);
  EXPECT_EQ(getpoint(store, -5, -5, 16), 1);
}

}  // namespace
}  // namespace zorbel
