// Reading a whole A4 page at 400 dpi in batch mode (12 blocks, mark pitch 11):
// main1 with dorecog, from the PCX file to fragments and info file, on the
// clean page and on a simulated scan (rotation 1 degree, blur, speckle),
// beside PCXRead of the same page. Counters: blocks stored, payload bytes
// stored per page, and how many of them equal the printed bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zorbel/print.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"

namespace fs = std::filesystem;
namespace zp = zorbel::print;

namespace {

struct Page {
  std::vector<zp::BlockSpec> blocks;  // the blocks printed on the page
  std::string pcx;                    // the page (or its scan) as a PCX file
};

// A scratch directory for the fragments, made the working directory while
// the benchmarks run.
struct Workdir {
  std::string path;
  std::string old;
  Workdir() {
    old = fs::current_path().string();
    char name[] = "/tmp/bench_page_XXXXXX";
    if (mkdtemp(name) != nullptr) {
      path = name;
      fs::current_path(path);
    }
  }
  ~Workdir() {
    fs::current_path(old);
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  // Everything but the page files.
  void clear() const {
    for (const auto& e : fs::directory_iterator(path))
      if (e.path().extension() != ".pcx") fs::remove(e.path());
  }
};

Page make_page(const std::string& dir, bool scanned) {
  const zp::PrintLayout lay = zp::layout_for_pitch(11);
  const zp::PageSpec a4 = zp::a4(400);
  // A file of 40 blocks, four to a column: its first page holds 12 of them.
  const int per = zp::payload_for(lay, a4, 4);
  std::vector<uint8_t> data(static_cast<size_t>(per) * 40, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  Page p;
  p.blocks = zp::split_file({"PAGE", "DAT", false}, data, per);
  zp::PagePlan plan = zp::layout_pages(lay, a4, p.blocks);
  p.blocks.resize(plan.placed.at(0).size());
  zp::Bitmap bm = std::move(plan.pages.at(0));
  if (scanned) {
    zp::ScanChannel ch;
    ch.seed = 5;
    ch.rotate_deg = 1.0;
    ch.blur = 0.7;
    ch.speckle = 0.0005;
    bm = zp::simulate(bm, ch);
  }
  p.pcx = dir + (scanned ? "/scan.pcx" : "/clean.pcx");
  std::string err;
  if (!zp::write_pcx(bm, p.pcx, 400, false, 1, &err)) p.pcx.clear();
  return p;
}

const Workdir& workdir() {
  static const Workdir w;
  return w;
}

const Page& page(bool scanned) {
  static const Page clean = make_page(workdir().path, false);
  static const Page scan = make_page(workdir().path, true);
  return scanned ? scan : clean;
}

std::string read_all(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void BM_ReadPage(benchmark::State& state) {
  const Page& p = page(state.range(0) != 0);
  if (p.pcx.empty() || workdir().path.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    workdir().clear();
    zorbel::Run run;
    run.con = zorbel::make_test_console(nullptr);
    state.ResumeTiming();
    zorbel::main1(run, {p.pcx}, zorbel::dorecog);
    stored = run.flags.totalblocks;
  }
  // What the last reading stored, against what was printed.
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
  state.SetLabel(state.range(0) ? "simulated scan" : "clean");
}
BENCHMARK(BM_ReadPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PCXRead(benchmark::State& state) {
  const Page& p = page(state.range(0) != 0);
  if (p.pcx.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  zorbel::Console con = zorbel::make_test_console(nullptr);
  zorbel::LineStore store;
  for (auto _ : state) {
    if (zorbel::PCXRead(con, store, p.pcx.c_str(), SIZE_MAX) != 0) {
      state.SkipWithError("PCXRead failed");
      break;
    }
    benchmark::DoNotOptimize(store.picturey);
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
  return 0;
}
