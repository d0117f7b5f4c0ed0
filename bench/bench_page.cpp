// Reading a whole A4 page at 400 dpi in batch mode: main1 with dorecog, from
// the PCX file to fragments and info file, beside PCXRead of the same page.
// Pages (the argument): 0 and 1 twelve blocks at mark pitch 11, 2 and 3 the
// printer's default layout (zorbel-print without options: pitch 15, eight
// blocks); even the clean page, odd a simulated scan of it (rotation 1
// degree, blur, speckle). Counters: blocks stored, payload bytes stored per
// page, and how many of them equal the printed bytes. BM_PageRatio times
// both in one run, alternating, and reports the page's time over PCXRead's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_workdir.hpp"
#include "zorbel/block.hpp"
#include "zorbel/print.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"

namespace fs = std::filesystem;
namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

struct Page {
  std::vector<zp::BlockSpec> blocks;  // the blocks printed on the page
  std::string pcx;                    // the page (or its scan) as a PCX file
};


Page make_page(const std::string& dir, int kind) {
  const bool scanned = kind % 2 != 0;
  const bool printer_default = kind >= 2;
  const zp::PrintLayout lay = printer_default ? zp::layout_for_dpi(400) : zp::layout_for_pitch(11);
  const zp::PageSpec a4 = zp::a4(400);
  // A file of 40 blocks: its first page holds as many as the layout puts on one.
  const int per = zp::payload_for(lay, a4, printer_default ? lay.per_column : 4);
  std::vector<uint8_t> data(static_cast<size_t>(per) * 40, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  Page p;
  p.blocks = zp::split_file({"PAGE", "DAT", false}, data, per);
  zp::PagePlan plan = zp::layout_pages(lay, a4, p.blocks);
  p.blocks.resize(plan.placed.at(0).size());
  zp::Bitmap bm = std::move(plan.pages.at(0));
  if (scanned) {
    zs::ScanChannel ch;
    ch.seed = 5;
    ch.rotate_deg = 1.0;
    ch.blur = 0.7;
    ch.speckle = 0.0005;
    bm = zs::simulate(bm, ch);
  }
  p.pcx = dir + "/page" + std::to_string(kind) + ".pcx";
  std::string err;
  if (!zp::write_pcx(bm, p.pcx, 400, false, 1, &err)) p.pcx.clear();
  return p;
}

const zorbel::bench::Workdir& workdir() {
  static const zorbel::bench::Workdir w("bench_page");
  return w;
}

constexpr int kPages = 4;

const Page& page(int64_t kind) {
  static const std::vector<Page> pages = [] {
    std::vector<Page> v;
    for (int k = 0; k < kPages; ++k) v.push_back(make_page(workdir().path, k));
    return v;
  }();
  return pages.at(static_cast<size_t>(kind));
}

const char* label(int64_t kind) {
  static const char* const names[kPages] = {"pitch 11, clean", "pitch 11, simulated scan", "default layout, clean",
                                            "default layout, simulated scan"};
  return names[kind];
}

std::string read_all(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One reading of the page with fresh run state, as the program does it.
int read_page(const Page& p) {
  zorbel::Run run;
  run.con = zorbel::make_test_console(nullptr);
  zorbel::main1(run, {p.pcx}, zorbel::dorecog);
  return run.store.flags.totalblocks;
}

// What the last reading stored, against what was printed.
void count_stored(benchmark::State& state, const Page& p, int stored) {
  double bytes = 0, intact = 0;
  for (const zp::BlockSpec& b : p.blocks) {
    const std::string frag = read_all("PAGE." + std::to_string(b.number));
    bytes += static_cast<double>(frag.size());
    if (frag == std::string(b.payload.begin(), b.payload.end())) intact += static_cast<double>(frag.size());
  }
  state.counters["blocks_printed"] = static_cast<double>(p.blocks.size());
  state.counters["blocks"] = static_cast<double>(stored);
  state.counters["payload_bytes"] = bytes;
  state.counters["intact_bytes"] = intact;
}

void BM_ReadPage(benchmark::State& state) {
  const Page& p = page(state.range(0));
  if (p.pcx.empty() || workdir().path.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    workdir().clear();
    state.ResumeTiming();
    stored = read_page(p);
  }
  count_stored(state, p, stored);
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_ReadPage)->DenseRange(0, kPages - 1)->Unit(benchmark::kMillisecond);

bool load(const Page& p, zorbel::LineStore& store) {
  const bool ok = zorbel::PCXRead(zorbel::Observer{}, store, p.pcx.c_str(), SIZE_MAX) == 0;
  benchmark::DoNotOptimize(store.picturey);
  zorbel::release_store(store);
  return ok;
}

void BM_PCXRead(benchmark::State& state) {
  const Page& p = page(state.range(0));
  if (p.pcx.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  zorbel::LineStore store;
  for (auto _ : state) {
    if (!load(p, store)) {
      state.SkipWithError("PCXRead failed");
      break;
    }
  }
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_PCXRead)->DenseRange(0, kPages - 1)->Unit(benchmark::kMillisecond);

// Seconds of process CPU time (user and system, as the benchmark library
// counts it) and of wall time.
struct Clocks {
  double cpu, wall;
  static Clocks now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    const auto w = std::chrono::steady_clock::now().time_since_epoch();
    return {static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9,
            std::chrono::duration<double>(w).count()};
  }
};

// The page read whole and PCXRead of the same file, one after the other in
// every iteration so that both meet the same machine. ratio_cpu and
// ratio_wall: the page's time over PCXRead's, summed over the iterations;
// page_ms and pcxread_ms the CPU milliseconds of one of each.
void BM_PageRatio(benchmark::State& state) {
  const Page& p = page(state.range(0));
  if (p.pcx.empty() || workdir().path.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  zorbel::LineStore store;
  double page_cpu = 0, page_wall = 0, pcx_cpu = 0, pcx_wall = 0;
  int stored = 0;
  for (auto _ : state) {
    workdir().clear();
    const Clocks t0 = Clocks::now();
    stored = read_page(p);
    const Clocks t1 = Clocks::now();
    if (!load(p, store)) {
      state.SkipWithError("PCXRead failed");
      return;
    }
    const Clocks t2 = Clocks::now();
    page_cpu += t1.cpu - t0.cpu;
    page_wall += t1.wall - t0.wall;
    pcx_cpu += t2.cpu - t1.cpu;
    pcx_wall += t2.wall - t1.wall;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ratio_cpu"] = pcx_cpu > 0 ? page_cpu / pcx_cpu : 0;
  state.counters["ratio_wall"] = pcx_wall > 0 ? page_wall / pcx_wall : 0;
  state.counters["page_ms"] = page_cpu / n * 1e3;
  state.counters["pcxread_ms"] = pcx_cpu / n * 1e3;
  state.counters["blocks"] = static_cast<double>(stored);
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_PageRatio)->DenseRange(0, kPages - 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
