// What measuring a page's look costs, on an A4 page of the printer's default
// layout at 400 dpi: look_at_page on the page in the line store (zorbel
// takes it only of a page that read nothing), look_at_gray on the gray page,
// and the front end on the gray page without and with the look (zorbel asks
// for it only when it decodes a page that read nothing once more).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zorbel/bitmap.hpp"
#include "zorbel/look.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

const zp::Bitmap& clean_page() {
  static const zp::Bitmap page = [] {
    const zp::PrintLayout lay = zp::recovery_layout(400);
    const zp::PageSpec a4 = zp::a4(400);
    const int per = zp::payload_for(lay, a4, lay.per_column);
    std::mt19937 rng(3);
    // A full page of the default (21 blocks).
    const size_t blocks = static_cast<size_t>(zp::blocks_per_page(lay, a4, per));
    std::vector<uint8_t> data(static_cast<size_t>(per) * blocks);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    zp::PagePlan plan = zp::layout_pages(lay, a4, zp::split_file({"PAGE", "DAT", false}, data, per));
    return std::move(plan.pages.at(0));
  }();
  return page;
}

// A gray scan of it: a little blur and a scanner's noise.
const zs::GrayScan& gray_page() {
  static const zs::GrayScan scan = [] {
    zs::ScanChannel ch;
    ch.blur = 0.8;
    ch.noise = 2;
    return zs::simulate_gray(clean_page(), ch);
  }();
  return scan;
}

void BM_LookAtPage(benchmark::State& state) {
  zorbel::LineStore store;
  zorbel::store_from_page(store, clean_page());
  for (auto _ : state) benchmark::DoNotOptimize(zorbel::look_at_page(store));
}
BENCHMARK(BM_LookAtPage)->Unit(benchmark::kMillisecond);

void BM_LookAtGray(benchmark::State& state) {
  const zs::GrayScan& g = gray_page();
  for (auto _ : state) benchmark::DoNotOptimize(zorbel::look_at_gray(g.px.data(), g.width, g.height, g.width, 400));
}
BENCHMARK(BM_LookAtGray)->Unit(benchmark::kMillisecond);

// range(0): 0 the front end as zorbel runs it on every page, 1 with the look.
void BM_FrontEnd(benchmark::State& state) {
  const zs::GrayScan& g = gray_page();
  zorbel::FrontEndOptions opt;
  opt.look = state.range(0) != 0;
  for (auto _ : state) {
    zorbel::BitmapPage page;
    zorbel::page_from_gray(g.px.data(), g.width, g.height, g.width, 400, opt, &page);
    benchmark::DoNotOptimize(page.image.bits.data());
  }
}
BENCHMARK(BM_FrontEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
