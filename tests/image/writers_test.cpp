// PCX files written at test time by other programs from a bitmap drawn here:
// every readable pixel must come out as drawn, in the writer's polarity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "image_test_util.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

bool shell_ok(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

// ImageMagick's convert: the packaged binary first, else one on the PATH
// that says it is ImageMagick.
std::string find_convert() {
  if (shell_ok("/usr/bin/convert -version | grep -q ImageMagick")) return "/usr/bin/convert";
  if (shell_ok("convert -version | grep -q ImageMagick")) return "convert";
  return "";
}

// A page in small: a 2-pixel frame, random 3 x 3 dots, a noise stripe and a
// solid band. '#' is black.
std::vector<std::string> drawing(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  };
  for (int x = 0; x < w; ++x)
    for (int t = 0; t < 2; ++t) set(x, t), set(x, h - 1 - t);
  for (int y = 0; y < h; ++y)
    for (int t = 0; t < 2; ++t) set(t, y), set(w - 1 - t, y);
  for (int cy = 3; cy + 3 < h; cy += 4)
    for (int cx = 3; cx + 3 < w; cx += 4)
      if (rng() % 2)
        for (int dy = 0; dy < 3; ++dy)
          for (int dx = 0; dx < 3; ++dx) set(cx + dx, cy + dy);
  for (int x = 0; x < w; ++x)
    if (rng() % 2) set(x, h / 2);
  for (int x = w / 3; x < 2 * w / 3; ++x) set(x, h - 4);
  return art;
}

void write_pbm(const std::string& path, const std::vector<std::string>& art) {
  const int w = static_cast<int>(art[0].size());
  const std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(art.size()) + "\n";
  Bytes f(head.begin(), head.end());
  const Bytes rows = concat(pack_rows(art, (w + 7) / 8));
  f.insert(f.end(), rows.begin(), rows.end());
  write_bytes(path, f);
}

struct Writer {
  const char* name;
  int xorflag;  // 1 when the writer stores black as a clear bit
};

// Converts the drawing with the writer and reads it back.
void check_writer(const Writer& wr, const std::string& tool, const std::vector<std::string>& art) {
  TempDir dir;
  const std::string pbm = dir.file("in.pbm");
  const std::string pcx = dir.file("out.pcx");
  write_pbm(pbm, art);
  std::string cmd;
  if (std::string(wr.name) == "imagemagick-via-gif") {
    cmd = tool + " " + pbm + " gif:- | " + tool + " gif:- " + pcx;
  } else if (std::string(wr.name) == "imagemagick-remap") {
    const std::string pal = dir.file("pal2.gif");
    ASSERT_TRUE(shell_ok(tool + " -size 1x1 xc:black xc:white +append " + pal));
    cmd = tool + " " + pbm + " -colorspace sRGB +dither -remap " + pal + " " + pcx;
  } else {
    cmd = tool + " " + pbm + " > " + pcx;
  }
  ASSERT_TRUE(shell_ok(cmd)) << cmd;

  BoxConsole bc;
  int filefound = 0;
  ASSERT_EQ(Valid_PCX(bc.obs, &filefound, pcx.c_str()), 0);
  LineStore store;
  store.xorflag = wr.xorflag;
  ASSERT_EQ(PCXRead(bc.obs, store, pcx.c_str(), SIZE_MAX), 0);
  ASSERT_EQ(store.PCXInfo.pixPlanes, 1) << "not a one-plane file";
  ASSERT_EQ(store.PCXInfo.pixbits, 1) << "not a one-bit file";
  const int w = static_cast<int>(art[0].size());
  const int h = static_cast<int>(art.size());
  ASSERT_EQ(store.picturex, w);
  ASSERT_EQ(store.picturey, h);
  // Every column but the last, which reads as outside.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w - 1; ++x)
      ASSERT_EQ(getpixel(store, x, y), art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#' ? 1 : 0)
          << x << "," << y;
  for (int y = 0; y < h; ++y) ASSERT_EQ(getpixel(store, w - 1, y), 1 ^ wr.xorflag);
}

TEST(PcxWriters, ImageMagickStoresBlackAsASetBit) {
  const std::string convert = find_convert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick convert is not installed";
  for (const Writer wr : {Writer{"imagemagick-via-gif", 0}, Writer{"imagemagick-remap", 0}})
    for (int w : {8, 9, 37, 100}) {
      SCOPED_TRACE(std::string(wr.name) + " width " + std::to_string(w));
      check_writer(wr, convert, drawing(w, 23, static_cast<unsigned>(w)));
    }
}

TEST(PcxWriters, NetpbmStoresBlackAsAClearBit) {
  if (!shell_ok("command -v ppmtopcx")) GTEST_SKIP() << "netpbm ppmtopcx is not installed";
  for (int w : {7, 8, 9, 37, 100, 1000}) {
    SCOPED_TRACE("ppmtopcx width " + std::to_string(w));
    check_writer(Writer{"netpbm", 1}, "ppmtopcx", drawing(w, 31, static_cast<unsigned>(w)));
  }
}

}  // namespace
}  // namespace zorbel
