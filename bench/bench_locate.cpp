// Locating every block of an A4 page at 400 dpi (12 blocks, mark pitch 11):
// the column search with locate, on the clean page and on a simulated scan,
// beside PCXRead of the same page written as a PCX file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/page_search.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"
#include "zorbel/sim.hpp"

namespace zt = zorbel::support;
namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

// One printed page held both ways: bm feeds the search through the line store, pcx the file
// reader. An empty pcx means the file could not be written.
struct Page {
  zp::Bitmap bm;
  size_t blocks = 0;
  std::string pcx;  // the page as a PCX file
};

Page make_page(bool scanned) {
  const zp::PrintLayout lay = zp::layout_for_pitch(11);
  zp::PagePlan plan = zt::printed_page(lay, zp::a4(400), 4);
  Page p;
  // Counts what the layout placed on this first page, so that the located counter can be read
  // against it.
  p.blocks = plan.placed.at(0).size();
  p.bm = std::move(plan.pages.at(0));
  if (scanned) {
    zs::ScanChannel ch;
    ch.seed = 5;
    ch.rotate_deg = 1.0;
    ch.blur = 0.8;
    ch.speckle = 0.005;
    ch.dot_gain = 1;
    p.bm = zs::simulate(p.bm, ch);
  }
  // mkstemp overwrites the X's in place, so the name has to be a writable array. It also creates
  // the file; the descriptor is closed at once because write_pcx goes by path.
  char name[] = "/tmp/bench_locate_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  p.pcx = name;
  std::string err;
  if (fd < 0 || !zp::write_pcx(p.bm, p.pcx, 400, false, 1, &err)) p.pcx.clear();
  return p;
}

// The first call builds both pages, whichever is asked for. The benchmarks call it before their
// loops, which keeps printing and simulation out of the timings.
const Page& page(bool scanned) {
  static const Page clean = make_page(false);
  static const Page scan = make_page(true);
  return scanned ? scan : clean;
}

void BM_LocatePage(benchmark::State& state) {
  const Page& p = page(state.range(0) != 0);
  zorbel::LineStore store;
  zorbel::Reader run(store);
  // Filled once before the loop: the time covers the search alone, repeated over the same store.
  zorbel::sim::store_from_bitmap(store, p.bm);
  size_t found = 0;
  for (auto _ : state) {
    found = zt::search_page(run).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["blocks"] = static_cast<double>(p.blocks);
  state.counters["located"] = static_cast<double>(found);
  state.SetLabel(state.range(0) ? "simulated scan" : "clean");
}
BENCHMARK(BM_LocatePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PCXRead(benchmark::State& state) {
  const Page& p = page(state.range(0) != 0);
  if (p.pcx.empty()) {
    state.SkipWithError("could not write the PCX file");
    return;
  }
  zorbel::LineStore store;
  for (auto _ : state) {
    if (zorbel::PCXRead(zorbel::Observer{}, store, p.pcx.c_str(), SIZE_MAX) != 0) {
      state.SkipWithError("PCXRead failed");
      break;
    }
    benchmark::DoNotOptimize(store.picturey);
    // Releasing is part of the timed iteration, and each read starts from a released store.
    zorbel::release_store(store);
  }
  state.SetLabel(state.range(0) ? "simulated scan" : "clean");
}
BENCHMARK(BM_PCXRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The files must outlast the benchmark runs that read them. If a filter ran neither benchmark,
  // page() builds the pages here first.
  for (bool scanned : {false, true})
    if (!page(scanned).pcx.empty()) std::remove(page(scanned).pcx.c_str());
  return 0;
}
