// The image stage on a page as the reader meets it: a 400 dpi A4 scan
// (3307 x 4677, one bit a pixel) with paper margins and fields of dot cells.
// Measures reading the file's bytes, the decoding pass, and pixel access
// with every line resident and with a budget that forces eviction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/pcx_fixture.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"

namespace {

using namespace zorbel;
using namespace zorbel::support;

constexpr int kW = 3307;
constexpr int kH = 4677;
constexpr int kBpl = 414;             // (3307 + 7) / 8, even as writers pad it
constexpr std::size_t kEvictBudget = 256 * kBpl;  // refused at line 256: lines 0 .. 246 resident

// Blocks of dot cells on white paper: 3 x 3 to 4 x 4 dots on a 6-pixel
// grid, half of them set, inside framed fields with 150-pixel margins.
std::vector<Bytes> page_rows() {
  std::mt19937 rng(400);
  std::vector<Bytes> rows(kH, Bytes(kBpl, 0));
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < kW && y < kH)
      rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  const int blockw = 1000, blockh = 1400, margin = 150, gap = 60;
  for (int by = margin; by + blockh <= kH - margin; by += blockh + gap)
    for (int bx = margin; bx + blockw <= kW - margin; bx += blockw + gap) {
      for (int t = 0; t < 12; ++t)
        for (int x = bx; x < bx + blockw; ++x) set(x, by + t), set(x, by + blockh - 1 - t);
      for (int t = 0; t < 12; ++t)
        for (int y = by; y < by + blockh; ++y) set(bx + t, y), set(bx + blockw - 1 - t, y);
      for (int cy = by + 30; cy + 6 < by + blockh - 20; cy += 6)
        for (int cx = bx + 30; cx + 6 < bx + blockw - 20; cx += 6)
          if (rng() % 2) {
            const int d = 3 + static_cast<int>(rng() % 2);
            for (int dy = 0; dy < d; ++dy)
              for (int dx = 0; dx < d; ++dx) set(cx + dx, cy + dy);
          }
    }
  return rows;
}

// The page, written once per process.
struct Page {
  TempDir dir;
  std::string path;
  std::size_t file_bytes = 0;
  Page() {
    path = dir.file("page.pcx");
    const Bytes f = pcx_file(kW, page_rows());
    write_bytes(path, f);
    file_bytes = f.size();
    benchmark::AddCustomContext("page", std::to_string(kW) + " x " + std::to_string(kH) + ", " +
                                            std::to_string(file_bytes) + " bytes encoded, " +
                                            std::to_string(static_cast<long>(kBpl) * kH) + " decoded");
  }
};

const Page& page() {
  static const Page p;
  return p;
}

// A loaded store with its file open for reloads.
struct Loaded {
  LineStore store;
  explicit Loaded(std::size_t budget) {
    if (PCXRead(Observer{}, store, page().path.c_str(), budget) != 0) std::abort();
    store.virtfd = std::fopen(page().path.c_str(), "rb");
  }
  ~Loaded() { std::fclose(store.virtfd); }
};

void BM_ReadFileBytes(benchmark::State& state) {
  Bytes buf(page().file_bytes);
  for (auto _ : state) {
    std::FILE* f = std::fopen(page().path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page().file_bytes));
}

void BM_PCXRead(benchmark::State& state) {
  const auto budget = state.range(0) == 0 ? SIZE_MAX : kEvictBudget;
  LineStore store;
  for (auto _ : state) {
    if (PCXRead(Observer{}, store, page().path.c_str(), budget) != 0) state.SkipWithError("PCXRead refused the page");
    release_store(store);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page().file_bytes - 128));
}

// Sweeps: 0 rows (every pixel of 64 lines from the middle of the page,
// left to right, as row scans and contour walks go), 1 columns (every line,
// x in steps of 211, top to bottom, as the column probe goes).
template <class Read>
void sweep(benchmark::State& state, std::size_t budget, Read read) {
  Loaded l(budget);
  const bool rows = state.range(0) == 0;
  int64_t calls = 0;
  for (auto _ : state) {
    int sum = 0;
    if (rows) {
      for (int y = 2000; y < 2064; ++y)
        for (int x = 0; x < kW; ++x) sum += read(l.store, x, y);
      calls += 64 * kW;
    } else {
      for (int x = 5; x < kW; x += 211)
        for (int y = 0; y < kH; ++y) sum += read(l.store, x, y);
      calls += ((kW - 5 + 210) / 211) * kH;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(calls);
  // Seconds per call: the rate of calls, inverted.
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

int px(LineStore& s, int x, int y) { return getpixel(s, x, y); }
int pt8(LineStore& s, int x, int y) { return getpoint(s, x, y, 8); }

void BM_getpixel(benchmark::State& state) { sweep(state, SIZE_MAX, px); }
void BM_getpoint8(benchmark::State& state) { sweep(state, SIZE_MAX, pt8); }
void BM_getpixel_evicting(benchmark::State& state) { sweep(state, kEvictBudget, px); }
void BM_getpoint8_evicting(benchmark::State& state) { sweep(state, kEvictBudget, pt8); }

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCXRead)->ArgName("evicting")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getpixel)->ArgName("columns")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getpoint8)->ArgName("columns")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getpixel_evicting)->ArgName("columns")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getpoint8_evicting)->ArgName("columns")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The page is made before the run, so that its size shows in the context.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  page();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
