// The rebuild of a 100-page file with one page lost, at the default's
// numbers (21 blocks a page, 87 protected lines a block, groups of up to 12
// data blocks and 3 recovery blocks): every group lacks one member whole, so
// each group inverts one matrix and rebuilds 87 lines. Compare with the time
// the reader takes for the 99 pages it read (bench_page: a page of the
// default layout takes tens of milliseconds to read).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zorbel/recover.hpp"

namespace rc = zorbel::recover;

namespace {

constexpr int kPages = 100, kPerPage = 21, kLines = 87, kGroupSize = 12, kParity = 3;

struct File {
  rc::Spread spread;
  std::vector<std::vector<rc::Member>> groups;  // as printed: every line present
};

const File& file() {
  static const File f = [] {
    File out;
    // The most data blocks that fit 100 pages with their recovery blocks.
    for (int b = 1; b < kPages * kPerPage; ++b) {
      const rc::Spread s = rc::spread_for(b, kPerPage, kGroupSize, kParity);
      if (b + rc::recovery_blocks(s) <= kPages * kPerPage) out.spread = s;
    }
    std::mt19937 rng(1);
    for (int g = 0; g < out.spread.groups; ++g) {
      const int k = rc::data_members(out.spread, g);
      std::vector<std::vector<rc::Line>> data(static_cast<size_t>(k), std::vector<rc::Line>(kLines));
      for (auto& m : data)
        for (rc::Line& l : m)
          for (uint8_t& b : l) b = static_cast<uint8_t>(rng());
      std::vector<rc::Member> members;
      for (auto& d : data) members.push_back(rc::Member{d, std::vector<uint8_t>(kLines, 1)});
      for (auto& r : rc::encode_group(data, out.spread.parity))
        members.push_back(rc::Member{r, std::vector<uint8_t>(kLines, 1)});
      out.groups.push_back(std::move(members));
    }
    return out;
  }();
  return f;
}

// Page `page` lost: the members printed on it lose every line.
std::vector<std::vector<rc::Member>> without_page(int page) {
  const File& f = file();
  std::vector<std::vector<rc::Member>> groups = f.groups;
  const int first = page * kPerPage, last = first + kPerPage;
  for (int q = first; q < last; ++q) {
    const int b = q + 1;
    const rc::Slot s = b <= f.spread.data_blocks ? rc::data_slot(f.spread, b)
                                                 : rc::recovery_slot(f.spread, b - f.spread.data_blocks);
    if (s.group < 0) continue;
    rc::Member& m = groups[static_cast<size_t>(s.group)][static_cast<size_t>(s.member)];
    std::fill(m.present.begin(), m.present.end(), 0);
  }
  return groups;
}

void BM_RebuildOneLostPage(benchmark::State& state) {
  const File& f = file();
  const std::vector<std::vector<rc::Member>> damaged = without_page(37);
  long lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::vector<rc::Member>> groups = damaged;
    state.ResumeTiming();
    for (int g = 0; g < f.spread.groups; ++g) {
      const rc::Rebuilt r = rc::rebuild_group(groups[static_cast<size_t>(g)], rc::data_members(f.spread, g));
      if (!r.complete) state.SkipWithError("a group did not rebuild");
      lines += r.lines;
    }
  }
  state.counters["data_blocks"] = f.spread.data_blocks;
  state.counters["groups"] = f.spread.groups;
  state.counters["lines_rebuilt"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RebuildOneLostPage)->Unit(benchmark::kMillisecond);

// The printer's side: every recovery block of the file.
void BM_EncodeFile(benchmark::State& state) {
  const File& f = file();
  for (auto _ : state)
    for (const auto& g : f.groups) {
      const int k = static_cast<int>(g.size()) - f.spread.parity;
      std::vector<std::vector<rc::Line>> data;
      for (int m = 0; m < k; ++m) data.push_back(g[static_cast<size_t>(m)].lines);
      benchmark::DoNotOptimize(rc::encode_group(data, f.spread.parity));
    }
}
BENCHMARK(BM_EncodeFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
