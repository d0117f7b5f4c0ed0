// The contour walks' fast steps against the straightforward step, one
// getpoint_plain per probe: every step equal on seeded images in and around
// their borders, and on a store that evicts, the same lines reloaded in the
// same order. And the sync bar fit, whose column votes reuse rows, the same
// whatever the store keeps resident.
#include <gtest/gtest.h>

#include <random>

#include "support/pcx_fixture.hpp"
#include "crawler.hpp"
#include "zorbel/console.hpp"
#include "zorbel/state.hpp"

namespace zorbel {
namespace {

using support::Bytes;

constexpr int kDx[4] = {-1, 0, 1, 0};
constexpr int kDy[4] = {0, -1, 0, 1};

// The step as written down: the four neighbours in probe order, each one
// getpoint_plain.
int plain_step(LineStore& st, int* x, int* y, int* lastcrawl) {
  const int* order = crawltable[*lastcrawl & 3];
  for (int i = 0; i < 4; ++i) {
    const int d = order[i];
    if (getpoint_plain(st, *x + kDx[d], *y + kDy[d], 8)) {
      *lastcrawl = d;
      *x += kDx[d];
      *y += kDy[d];
      return 0;
    }
  }
  return 1;
}

// Seeded rows of blobs: ink squares of 2 to 9 pixels on paper, so that the
// walks follow contours of every shape and meet the image's borders.
Bytes blob_rows(int width, int height, int bpl, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(static_cast<std::size_t>(height * bpl), 0);
  for (int n = width * height / 40; n > 0; --n) {
    const int w = 2 + static_cast<int>(rng() % 8), h = 2 + static_cast<int>(rng() % 8);
    const int x0 = static_cast<int>(rng() % static_cast<unsigned>(width));
    const int y0 = static_cast<int>(rng() % static_cast<unsigned>(height));
    for (int y = y0; y < std::min(height, y0 + h); ++y)
      for (int x = x0; x < std::min(width, x0 + w); ++x)
        rows[static_cast<std::size_t>(y * bpl + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return rows;
}

struct Walk {
  int x, y, dir;
};

// Walks `steps` steps from every tenth position with each start direction,
// the fast step on `fast` and the plain one on `plain`, and stops at the
// first difference in result, position, direction, resident lines or cursor.
::testing::AssertionResult same_walks(LineStore& fast, LineStore& plain, int steps) {
  for (int y0 = -1; y0 <= fast.picturey; y0 += 3)
    for (int x0 = -1; x0 <= fast.picturex; x0 += 10)
      for (int dir = 0; dir < 4; ++dir) {
        Crawler c;
        c.x = x0;
        c.y = y0;
        c.lastcrawl = dir;
        Walk p{x0, y0, dir};
        for (int i = 0; i < steps; ++i) {
          const int rf = crawl_step(fast, c);
          const int rp = plain_step(plain, &p.x, &p.y, &p.dir);
          bool same_store = fast.lastfree == plain.lastfree;
          for (std::size_t k = 0; same_store && k < fast.lineptrptr.size(); ++k)
            same_store = (fast.lineptrptr[k] != nullptr) == (plain.lineptrptr[k] != nullptr);
          if (rf != rp || c.x != p.x || c.y != p.y || c.lastcrawl != p.dir || !same_store)
            return ::testing::AssertionFailure()
                   << "from " << x0 << "," << y0 << " dir " << dir << ", step " << i << ": fast " << rf << " at "
                   << c.x << "," << c.y << " dir " << c.lastcrawl << ", plain " << rp << " at " << p.x << "," << p.y
                   << " dir " << p.dir << (same_store ? "" : ", stores differ");
          if (rf != 0) break;
        }
      }
  return ::testing::AssertionSuccess();
}

TEST(CrawlStep, EqualsThePlainStepOnEveryWalk) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{9, 7}, Case{23, 17}, Case{64, 40}}) {
    const int bpl = (c.width + 7) / 8;
    const Bytes rows = blob_rows(c.width, c.height, bpl, static_cast<unsigned>(c.width));
    LineStore a, b;
    store_from_rows(a, c.width, c.height, bpl, rows.data());
    store_from_rows(b, c.width, c.height, bpl, rows.data());
    for (int xorflag : {0, 1}) {
      a.xorflag = b.xorflag = xorflag;
      EXPECT_TRUE(same_walks(a, b, 120)) << c.width << "x" << c.height << " xorflag " << xorflag;
    }
  }
}

// An image on disk with room for a few lines and its file open for reloads.
struct Evicting {
  support::TempDir dir;
  LineStore store;
  Evicting(const Bytes& file, std::size_t budget) {
    const std::string path = dir.file("scan.pcx");
    support::write_bytes(path, file);
    if (PCXRead(Observer{}, store, path.c_str(), budget) != 0) throw std::runtime_error("PCXRead refused");
    store.virtfd = std::fopen(path.c_str(), "rb");
    if (store.virtfd == nullptr) throw std::runtime_error("cannot reopen the scan");
  }
  ~Evicting() { std::fclose(store.virtfd); }
  Evicting(const Evicting&) = delete;
  Evicting& operator=(const Evicting&) = delete;
};

TEST(CrawlStep, ReloadsLikeThePlainStepOnAnEvictingStore) {
  constexpr int kW = 48, kH = 40, kBpl = 6;
  const Bytes raw = blob_rows(kW, kH, kBpl, 3);
  std::vector<Bytes> lines;
  for (int y = 0; y < kH; ++y) lines.emplace_back(raw.begin() + y * kBpl, raw.begin() + (y + 1) * kBpl);
  const Bytes file = support::pcx_file(kW, lines);
  for (int budget_lines : {1, 4, 6, 12, 39}) {
    SCOPED_TRACE(budget_lines);
    Evicting fast(file, static_cast<std::size_t>(budget_lines) * kBpl);
    Evicting plain(file, static_cast<std::size_t>(budget_lines) * kBpl);
    EXPECT_TRUE(same_walks(fast.store, plain.store, 60));
  }
}

// A top edge, paper, then a sloping bar with speckles, on 64 columns.
std::vector<Bytes> bar_lines(int width, int height, int bpl) {
  std::mt19937 rng(8);
  std::vector<Bytes> lines(static_cast<std::size_t>(height), Bytes(static_cast<std::size_t>(bpl), 0));
  auto set = [&](int x, int y) { lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < 3; ++y) set(x, y);
    for (int y = 9 + x / 12; y < 13 + x / 12; ++y) set(x, y);
    if (rng() % 5 == 0) set(x, 4 + static_cast<int>(rng() % 30));
  }
  return lines;
}

TEST(Gerade, SameFitWhateverTheStoreKeepsResident) {
  constexpr int kW = 64, kH = 40, kBpl = 8;
  const Bytes file = support::pcx_file(kW, bar_lines(kW, kH, kBpl));
  support::TempDir dir;
  const std::string path = dir.file("bar.pcx");
  support::write_bytes(path, file);
  auto fit = [&](std::size_t budget, double* c0, double* c1) {
    LineStore store;
    Reader rd(store);
    if (PCXRead(rd.obs, store, path.c_str(), budget) != 0) throw std::runtime_error("PCXRead refused");
    store.virtfd = std::fopen(path.c_str(), "rb");
    const int r = gerade(rd, 0, kW - 1, 0, kH - 1);
    std::fclose(store.virtfd);
    *c0 = rd.geo.valc0;
    *c1 = rd.geo.valc1;
    return r;
  };
  double c0 = 0, c1 = 0;
  ASSERT_EQ(fit(SIZE_MAX, &c0, &c1), 0) << "the bar gives a line";
  for (int budget_lines : {1, 3, 5, 11, 20}) {
    double b0 = 0, b1 = 0;
    EXPECT_EQ(fit(static_cast<std::size_t>(budget_lines) * kBpl, &b0, &b1), 0) << budget_lines;
    EXPECT_EQ(b0, c0) << budget_lines;
    EXPECT_EQ(b1, c1) << budget_lines;
  }
}

}  // namespace
}  // namespace zorbel
