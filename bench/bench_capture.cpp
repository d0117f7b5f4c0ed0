// What a capture costs: one A4 page of the printer's default (with recovery
// blocks) as a phone's photo of it and as clean gray pages, each read by the
// library's face (read_page over the gray page in memory: the front end and
// the column search; no file to decode). BM_PhotoRatio reads the photo and a
// clean gray page of the same size (the same resolution, upright) in every
// iteration and reports the photo's CPU time over the clean page's
// (ratio_cpu): the budget is 3.
//
// Pages: 0 clean gray 400 dpi, 1 clean gray 300 dpi, 2 clean gray 200 dpi,
// 3 photo (keystone 20 %, 200 dpi, vignette and uneven light of 30 %, motion
// 1 pixel, blur 0.5, noise 3, JPEG quality 70), 4 turned 40 degrees at 300
// dpi, 5 keystone 35 % at 300 dpi, 6 turned 90 degrees at 300 dpi.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <malloc.h>

#include <ctime>
#include <string>
#include <vector>

#include "zorbel/codes.hpp"
#include "zorbel/print.hpp"
#include "zorbel/read.hpp"
#include "zorbel/sim.hpp"

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

constexpr int kKinds = 7;
const char* const kLabels[kKinds] = {"clean gray 400 dpi", "clean gray 300 dpi", "clean gray 200 dpi",
                                     "photo at 200 dpi",   "turned 40 deg, 300 dpi", "keystone 35 %, 300 dpi",
                                     "turned 90 deg, 300 dpi"};

zp::Bitmap printed_page() {
  const zp::PrintLayout lay = zp::recovery_layout(400);
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, lay.per_column);
  // A full page of the default (21 blocks).
  const size_t blocks = static_cast<size_t>(zp::blocks_per_page(lay, a4, per));
  std::vector<uint8_t> data(static_cast<size_t>(per) * blocks, 0);
  uint32_t s = 12345;
  for (uint8_t& b : data) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  zp::PagePlan plan = zp::layout_pages(lay, a4, zp::split_file({"PAGE", "DAT", false}, data, per));
  return std::move(plan.pages.at(0));
}

struct Gray {
  int width = 0, height = 0, dpi = 0;
  std::vector<uint8_t> px;
};

// A gray page saved as JPEG of `quality` and decoded again, as a camera's file is.
void through_jpeg(zs::GrayScan& g, int quality) {
  Pix* pix = pixCreate(g.width, g.height, 8);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) pixSetPixel(pix, x, y, g.px[static_cast<size_t>(y) * g.width + x]);
  l_uint8* bytes = nullptr;
  size_t n = 0;
  pixWriteMemJpeg(&bytes, &n, pix, quality, 0);
  pixDestroy(&pix);
  pix = bytes ? pixReadMemJpeg(bytes, n, 0, 1, nullptr, 0) : nullptr;
  lept_free(bytes);
  if (!pix) return;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      l_uint32 v = 0;
      pixGetPixel(pix, x, y, &v);
      g.px[static_cast<size_t>(y) * g.width + x] = static_cast<uint8_t>(v);
    }
  pixDestroy(&pix);
}

Gray make(int kind) {
  static const zp::Bitmap page = printed_page();
  zs::ScanChannel ch;
  int dpi = 300;
  if (kind == 0) dpi = 400;
  if (kind == 2 || kind == 3) dpi = 200;
  ch.scale = dpi / 400.0;
  if (kind == 3) {
    ch.keystone = 0.2;
    ch.whole = true;
    ch.vignette = ch.uneven = 0.3;
    ch.motion = 1;
    ch.blur = 0.5;
    ch.noise = 3;
  }
  if (kind == 4) ch.rotate_deg = 40, ch.whole = true;
  if (kind == 5) ch.keystone = 0.35, ch.whole = true;
  if (kind == 6) ch.quarter = 1;
  zs::GrayScan g = zs::simulate_gray(page, ch);
  if (kind == 3) through_jpeg(g, 70);
  return Gray{g.width, g.height, dpi, std::move(g.px)};
}

const Gray& gray(int kind) {
  static std::vector<Gray> pages = [] {
    std::vector<Gray> v;
    for (int k = 0; k < kKinds; ++k) v.push_back(make(k));
    return v;
  }();
  return pages.at(static_cast<size_t>(kind));
}

int read(const Gray& g) {
  zorbel::ImageView view{g.px.data(), g.width, g.height, g.width, zorbel::PixelFormat::gray8};
  view.dpi = g.dpi;
  const zorbel::PageResult page = zorbel::read_page(view);
  int accepted = 0;
  for (const zorbel::Attempt& a : page.attempts) accepted += a.result == zorbel::kBlockAccepted;
  return accepted;
}

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_Capture(benchmark::State& state) {
  const Gray& g = gray(static_cast<int>(state.range(0)));
  int blocks = 0;
  for (auto _ : state) blocks = read(g);
  state.counters["blocks"] = blocks;
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " + std::to_string(g.width) + " x " +
                 std::to_string(g.height));
}
BENCHMARK(BM_Capture)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond);

// The photo and the clean page of its resolution, both in every iteration.
void BM_PhotoRatio(benchmark::State& state) {
  const Gray& photo = gray(3);
  const Gray& clean = gray(2);
  double photo_cpu = 0, clean_cpu = 0;
  int photo_blocks = 0, clean_blocks = 0;
  for (auto _ : state) {
    const double t0 = cpu_now();
    photo_blocks = read(photo);
    const double t1 = cpu_now();
    clean_blocks = read(clean);
    const double t2 = cpu_now();
    photo_cpu += t1 - t0;
    clean_cpu += t2 - t1;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ratio_cpu"] = clean_cpu > 0 ? photo_cpu / clean_cpu : 0;
  state.counters["photo_ms"] = photo_cpu / n * 1e3;
  state.counters["clean_ms"] = clean_cpu / n * 1e3;
  state.counters["photo_blocks"] = photo_blocks;
  state.counters["clean_blocks"] = clean_blocks;
}
BENCHMARK(BM_PhotoRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // As zorbel's main: freed page memory stays in the heap for the next page.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
