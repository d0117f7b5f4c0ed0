// The fast getpoint against the plain one, sample by sample: every position in
// and around small seeded images, every level, both polarities, and a store
// that evicts, where the lines reloaded and the cursor must also agree.
#include <gtest/gtest.h>

#include <random>

#include "image_test_util.hpp"
#include "store_limits.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

// Seeded rows: mostly noise, with stretches of all ink and all paper so that
// full and empty windows occur as well.
Bytes seeded_rows(int height, int bpl, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(static_cast<std::size_t>(height) * static_cast<std::size_t>(bpl));
  for (auto& b : rows) {
    const auto kind = rng() % 5;
    b = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(rng());
  }
  return rows;
}

// Widths around byte boundaries; the rows are exactly as long as pixel access
// needs, so a read past a window's last byte shows under the sanitizers.
TEST(GetpointFast, EqualsThePlainVoteEverywhere) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {9, 3}, {10, 4}, {11, 5}, {17, 6}, {18, 2}, {25, 7}, {40, 9}};
  for (const Case& c : cases) {
    const int bpl = std::max(1, bytes_needed(c.width));
    const Bytes rows = seeded_rows(c.height, bpl, static_cast<unsigned>(c.width * 100 + c.height));
    LineStore store;
    store_from_rows(store, c.width, c.height, bpl, rows.data());
    for (int xorflag : {0, 1}) {
      store.xorflag = xorflag;
      for (int level = -1; level <= 17; ++level)
        for (int y = -3; y < c.height + 3; ++y)
          for (int x = -3; x < c.width + 3; ++x)
            ASSERT_EQ(getpoint(store, x, y, level), getpoint_plain(store, x, y, level))
                << c.width << "x" << c.height << " at " << x << "," << y << " level " << level << " xorflag " << xorflag;
    }
  }
}

// The ends of the int range read as outside without overflowing.
TEST(GetpointFast, FarOutsideReadsAsOutside) {
  LineStore store;
  const Bytes rows = seeded_rows(4, 2, 5);
  store_from_rows(store, 16, 4, 2, rows.data());
  const int far[] = {-2147483647, -1073741824, -32768, 32767, 1073741824, 2147483646};
  for (int xorflag : {0, 1}) {
    store.xorflag = xorflag;
    for (int v : far)
      for (int level : {1, 8, 16}) {
        EXPECT_EQ(getpoint(store, v, 1, level), getpoint_plain(store, v, 1, level)) << v;
        EXPECT_EQ(getpoint(store, 3, v, level), getpoint_plain(store, 3, v, level)) << v;
      }
  }
}

// An image on disk with a small budget and its file open for reloads.
struct Evicting {
  TempDir dir;
  BoxConsole bc;
  LineStore store;
  Evicting(const Bytes& file, std::size_t budget) {
    const std::string path = dir.file("scan.pcx");
    write_bytes(path, file);
    if (PCXRead(bc.obs, store, path.c_str(), budget) != 0) throw std::runtime_error("PCXRead refused");
    store.virtfd = std::fopen(path.c_str(), "rb");
    if (store.virtfd == nullptr) throw std::runtime_error("cannot reopen the scan");
  }
  ~Evicting() { std::fclose(store.virtfd); }
  Evicting(const Evicting&) = delete;
  Evicting& operator=(const Evicting&) = delete;
};

std::vector<bool> resident(const LineStore& s) {
  std::vector<bool> r;
  for (const auto& p : s.lineptrptr) r.push_back(p != nullptr);
  return r;
}

// Two stores of one file with the same budget, one read by the fast vote and
// one by the plain: after every call the answers, the resident lines and the
// eviction cursor agree, so the fast path reloads the same lines in the same order.
TEST(GetpointFast, EvictingStoreReloadsLikeThePlainVote) {
  constexpr int kW = 43, kH = 60, kBpl = 6;
  const Bytes raw = seeded_rows(kH, kBpl, 77);
  std::vector<Bytes> lines;
  for (int y = 0; y < kH; ++y)
    lines.emplace_back(raw.begin() + y * kBpl, raw.begin() + (y + 1) * kBpl);
  const Bytes file = pcx_file(kW, lines);
  for (int budget_lines : {1, 2, 3, 4, 12, 59}) {
    SCOPED_TRACE(budget_lines);
    Evicting fast(file, static_cast<std::size_t>(budget_lines) * kBpl);
    Evicting plain(file, static_cast<std::size_t>(budget_lines) * kBpl);
    std::mt19937 rng(static_cast<unsigned>(budget_lines));
    auto both = [&](int x, int y, int level) -> ::testing::AssertionResult {
      const int a = getpoint(fast.store, x, y, level);
      const int b = getpoint_plain(plain.store, x, y, level);
      if (a != b || fast.store.lastfree != plain.store.lastfree || resident(fast.store) != resident(plain.store))
        return ::testing::AssertionFailure() << "at " << x << "," << y << " level " << level << ": vote " << a
                                             << " against " << b << ", cursor " << fast.store.lastfree << " against "
                                             << plain.store.lastfree;
      return ::testing::AssertionSuccess();
    };
    // Along rows (windows mostly resident), down columns (a reload on nearly
    // every call), then at random over every level and both polarities.
    for (int level : {1, 8})
      for (int y = -2; y < kH + 2; y += 3)
        for (int x = -2; x < kW + 2; ++x) ASSERT_TRUE(both(x, y, level));
    for (int x = -2; x < kW + 2; x += 5)
      for (int y = -2; y < kH + 2; ++y) ASSERT_TRUE(both(x, y, 8));
    for (int i = 0; i < 4000; ++i) {
      if (i == 2000) fast.store.xorflag = plain.store.xorflag = 1;
      ASSERT_TRUE(both(static_cast<int>(rng() % (kW + 6)) - 3, static_cast<int>(rng() % (kH + 6)) - 3,
                       static_cast<int>(rng() % 19) - 1));
    }
  }
}

}  // namespace
}  // namespace zorbel
