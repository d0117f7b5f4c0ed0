// The scan channel on a whole A4 page at 400 dpi (3307 x 4677): the identity,
// rotation with blur as a test scan uses it, the same with a change of
// resolution, and the noise effects alone.
#include <benchmark/benchmark.h>

#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

// A page of 3 x 3 dots on a 6-pixel grid, about 40 % of the cells inked.
const zp::Bitmap& page() {
  static const zp::Bitmap p = [] {
    zp::Bitmap bm(3307, 4677);
    for (int y = 100; y < 4500; y += 6)
      for (int x = 100; x < 3200; x += 6)
        if ((x * 7 + y * 13) % 5 < 2) bm.fill(x, y, 3, 3);
    return bm;
  }();
  return p;
}

void run(benchmark::State& state, const zs::ScanChannel& ch) {
  const zp::Bitmap& clean = page();
  for (auto _ : state) {
    zp::Bitmap scan = zs::simulate(clean, ch);
    benchmark::DoNotOptimize(scan.bits.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{clean.width} * clean.height);
}

void Identity(benchmark::State& state) { run(state, zs::ScanChannel{}); }

void RotateBlur(benchmark::State& state) {
  zs::ScanChannel ch;
  ch.rotate_deg = 1.5;
  ch.blur = 1.0;
  run(state, ch);
}

void To300DpiRotateBlur(benchmark::State& state) {
  zs::ScanChannel ch;
  ch.scale = 300.0 / 400.0;
  ch.rotate_deg = 0.7;
  ch.blur = 0.8;
  run(state, ch);
}

void NoiseOnly(benchmark::State& state) {
  zs::ScanChannel ch;
  ch.dot_gain = 1;
  ch.speckle = 0.001;
  ch.scratches = 5;
  ch.ink_scratches = 5;
  run(state, ch);
}

}  // namespace

BENCHMARK(Identity)->Unit(benchmark::kMillisecond);
BENCHMARK(RotateBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(To300DpiRotateBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(NoiseOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
