// Reading a whole A4 page at 400 dpi in batch mode: main1 with dorecog, from
// the PCX file to fragments and info file, beside a plain decode of the same
// page. Pages (the argument): 0 and 1 twelve blocks at mark pitch 11; 2 and 3
// pages of data blocks only (zorbel-print --recovery 0: pitch 15, eight
// blocks); 4 and 5 the printer's default (zorbel-print FILE: pitch 12, blocks
// marked for recovery blocks, the page label), its first page, eight data
// blocks; even the clean page, odd a simulated scan of it (rotation 1
// degree, blur, speckle). Counters: blocks stored, payload bytes stored per
// page, and how many of them equal the printed bytes. BM_PageRatio times
// the whole run and the plain decode in one run, alternating, and reports
// the page's time over the plain decode's (and PCXRead's beside it).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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


std::vector<uint8_t> file_of(size_t size) {
  std::vector<uint8_t> data(size, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  return data;
}

// The first page of a file of 40 blocks in a layout of data blocks only.
zp::Bitmap data_block_page(const zp::PrintLayout& lay, int per_column, std::vector<zp::BlockSpec>* blocks) {
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, per_column);
  const std::vector<uint8_t> data = file_of(static_cast<size_t>(per) * 40);
  *blocks = zp::split_file({"PAGE", "DAT", false}, data, per);
  zp::PagePlan plan = zp::layout_pages(lay, a4, *blocks);
  blocks->resize(plan.placed.at(0).size());
  return std::move(plan.pages.at(0));
}

// The first page of a file of 40 data blocks as zorbel-print makes it
// without options (the job's own plan, page and label), and its data blocks.
zp::Bitmap default_page(const std::string& dir, std::vector<zp::BlockSpec>* blocks) {
  zp::JobOptions o;
  o.file = dir + "/PAGE.DAT";
  const int per = zp::job_plan(o, file_of(1)).per_block;
  const std::vector<uint8_t> data = file_of(static_cast<size_t>(per) * 40);
  const zp::JobPlan plan = zp::job_plan(o, data);
  blocks->clear();
  for (size_t j = 0; j < plan.slots.size() && j < plan.data_blocks; ++j)
    if (plan.slots[j].page == 0)
      blocks->push_back(zp::file_block(plan.name, data, plan.per_block, j, plan.identity, zorbel::format::kMarkRecovery));
  zp::Bitmap bm = zp::job_page(plan, data, 0);
  if (!plan.error.empty() || !zp::draw_label(bm, zp::job_label(plan, o.file, data.size(), 0), o.dpi)) return {};
  return bm;
}

Page make_page(const std::string& dir, int kind) {
  const bool scanned = kind % 2 != 0;
  Page p;
  zp::Bitmap bm = kind >= 4   ? default_page(dir, &p.blocks)
                  : kind >= 2 ? data_block_page(zp::layout_for_dpi(400), zp::layout_for_dpi(400).per_column, &p.blocks)
                              : data_block_page(zp::layout_for_pitch(11), 4, &p.blocks);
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

constexpr int kPages = 6;

// Each page is made when a benchmark first needs it, so that a filtered run
// (and a profile of it) makes only its own.
const Page& page(int64_t kind) {
  static std::vector<std::unique_ptr<Page>> pages(kPages);
  std::unique_ptr<Page>& p = pages.at(static_cast<size_t>(kind));
  if (!p) p = std::make_unique<Page>(make_page(workdir().path, static_cast<int>(kind)));
  return *p;
}

const char* label(int64_t kind) {
  static const char* const names[kPages] = {"pitch 11, clean",
                                            "pitch 11, simulated scan",
                                            "data blocks only (pitch 15), clean",
                                            "data blocks only (pitch 15), simulated scan",
                                            "default (pitch 12, recovery), clean",
                                            "default (pitch 12, recovery), simulated scan"};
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

// What any PCX reader does, written plainly: the file read whole, its
// run-length code decoded into one block of rows (every line cut at its own
// end, as PCXRead does; bytes past the file's end 0xFF). The denominator of
// the page's cost. The image's rows, or none when the file is not a PCX
// this can decode.
struct Rows {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

Rows plain_decode(const std::string& path) {
  std::vector<uint8_t> file;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    file.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (std::fread(file.data(), 1, file.size(), f) != file.size()) file.clear();
    std::fclose(f);
  }
  if (file.size() < 128 || file[0] != 10 || file[2] != 1) return {};
  auto u16 = [&](size_t at) { return static_cast<int>(file[at] | file[at + 1] << 8); };
  const int height = u16(10) - u16(6) + 1;
  const int line = file[65] * u16(66);
  if (height < 1 || line < 1) return {};
  Rows r;
  r.size = static_cast<size_t>(height) * static_cast<size_t>(line);
  r.bytes.reset(new uint8_t[r.size]);
  size_t in = 128, n = 0;
  for (int y = 0; y < height; ++y) {
    const size_t end = n + static_cast<size_t>(line);
    while (n < end && in < file.size()) {
      const uint8_t c = file[in++];
      if ((c & 0xC0) == 0xC0) {
        if (in == file.size()) break;
        const size_t k = std::min(static_cast<size_t>(c & 0x3F), end - n);
        std::memset(&r.bytes[n], file[in++], k);
        n += k;
      } else {
        r.bytes[n++] = c;
      }
    }
    if (n < end) std::memset(&r.bytes[n], 0xFF, end - n);
    n = end;
  }
  return r;
}

void BM_PlainDecode(benchmark::State& state) {
  const Page& p = page(state.range(0));
  if (p.pcx.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  for (auto _ : state) {
    const Rows rows = plain_decode(p.pcx);
    if (rows.size == 0) {
      state.SkipWithError("the plain decode failed");
      break;
    }
    benchmark::DoNotOptimize(rows.bytes.get());
  }
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_PlainDecode)->DenseRange(0, kPages - 1)->Unit(benchmark::kMillisecond);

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

// The page read whole, the plain decode and PCXRead of the same file, one
// after the other in every iteration so that all meet the same machine.
// ratio_cpu and ratio_wall: the page's time over the plain decode's, summed
// over the iterations; ratio_pcxread the page's processor time over
// PCXRead's; page_ms, plain_ms and pcxread_ms the CPU milliseconds of one of each.
void BM_PageRatio(benchmark::State& state) {
  const Page& p = page(state.range(0));
  if (p.pcx.empty() || workdir().path.empty()) {
    state.SkipWithError("could not write the page");
    return;
  }
  zorbel::LineStore store;
  double page_cpu = 0, page_wall = 0, plain_cpu = 0, plain_wall = 0, pcx_cpu = 0;
  int stored = 0;
  for (auto _ : state) {
    workdir().clear();
    const Clocks t0 = Clocks::now();
    stored = read_page(p);
    const Clocks t1 = Clocks::now();
    {
      const Rows rows = plain_decode(p.pcx);
      benchmark::DoNotOptimize(rows.bytes.get());
      if (rows.size == 0) {
        state.SkipWithError("the plain decode failed");
        return;
      }
    }
    const Clocks t2 = Clocks::now();
    if (!load(p, store)) {
      state.SkipWithError("PCXRead failed");
      return;
    }
    const Clocks t3 = Clocks::now();
    page_cpu += t1.cpu - t0.cpu;
    page_wall += t1.wall - t0.wall;
    plain_cpu += t2.cpu - t1.cpu;
    plain_wall += t2.wall - t1.wall;
    pcx_cpu += t3.cpu - t2.cpu;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ratio_cpu"] = plain_cpu > 0 ? page_cpu / plain_cpu : 0;
  state.counters["ratio_wall"] = plain_wall > 0 ? page_wall / plain_wall : 0;
  state.counters["ratio_pcxread"] = pcx_cpu > 0 ? page_cpu / pcx_cpu : 0;
  state.counters["page_ms"] = page_cpu / n * 1e3;
  state.counters["plain_ms"] = plain_cpu / n * 1e3;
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
