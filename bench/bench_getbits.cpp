// The cost of reading one line: clean, repaired by the ECC stage of the first
// pass, and a line that runs all 308 passes and the super-ECC stage; and the
// fast trial search beside the plain loops on the same damaged lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/line_fixture.hpp"

namespace zt = zorbel::support;

namespace {

void reset_sampler(zorbel::Reader& rd) {
  rd.smp.lastxoff = 0;
  rd.smp.lastyoff = 0;
  rd.smp.lastyitter = 0;
  rd.smp.lastlevel = 8;
  rd.smp.retry_Line = 0;
}

void read_printed(benchmark::State& state, void (*damage)(zt::PrintedBlock&)) {
  zt::ConsoleReader run;
  run.con = zorbel::make_test_console(nullptr);
  zt::PrintedBlock b = zt::print_block(run, 40);
  damage(b);
  b.serve_to(run);
  int result = 0;
  for (auto _ : state) {
    reset_sampler(run);
    result = zt::read_line(run, b.args(3));
    benchmark::DoNotOptimize(result);
  }
  state.counters["result"] = result;
  state.counters["retries"] = run.smp.retry_Line;
}

void BM_GetbitsClean(benchmark::State& state) {
  read_printed(state, [](zt::PrintedBlock&) {});
}
void BM_GetbitsEccFirstPass(benchmark::State& state) {
  read_printed(state, [](zt::PrintedBlock& b) { b.flip_cell(3, 60); });
}
void BM_GetbitsAllPassesAndSuperEcc(benchmark::State& state) {
  read_printed(state, [](zt::PrintedBlock& b) { zt::unrepairable(b, 3); });
}

// Seeded lines with `bits` flipped cells, or (bits < 0) an unrepairable syndrome.
std::vector<std::array<uint8_t, 20>> damaged_lines(int bits, int count) {
  std::mt19937 rng(static_cast<unsigned>(1000 + bits));
  const uint16_t syn = zt::unrepairable_syndrome();
  std::vector<std::array<uint8_t, 20>> lines;
  for (int i = 0; i < count; ++i) {
    std::array<uint8_t, 20> l{};
    for (int k = 0; k < 18; ++k) l[static_cast<size_t>(k)] = static_cast<uint8_t>(rng());
    const uint16_t c = zorbel::format::crc_of(l.data(), 18);
    l[18] = static_cast<uint8_t>((c ^ (bits < 0 ? syn : 0)) >> 8);
    l[19] = static_cast<uint8_t>(c ^ (bits < 0 ? syn : 0));
    for (int f = 0; f < bits; ++f) {
      const int b = static_cast<int>(rng() % 160);
      l[static_cast<size_t>(b / 8)] ^= static_cast<uint8_t>(0x80 >> (b % 8));
    }
    lines.push_back(l);
  }
  return lines;
}

// Time per line of one correction stage over a set of damaged lines.
void stage_over(benchmark::State& state, bool (*stage)(zorbel::Reader&, uint16_t*), int bits) {
  const auto lines = damaged_lines(bits, 16);
  zt::ConsoleReader run;
  run.con = zorbel::make_test_console(nullptr);
  size_t i = 0;
  for (auto _ : state) {
    std::memcpy(run.smp.byteline, lines[i % lines.size()].data(), 20);
    uint16_t crctmp = 0;
    benchmark::DoNotOptimize(stage(run, &crctmp));
    ++i;
  }
}

void BM_EccFast(benchmark::State& state) { stage_over(state, zorbel::ecc_stage, static_cast<int>(state.range(0))); }
void BM_EccPlain(benchmark::State& state) { stage_over(state, zorbel::ecc_stage_plain, static_cast<int>(state.range(0))); }
void BM_SuperEccFast(benchmark::State& state) { stage_over(state, zorbel::secc_stage, static_cast<int>(state.range(0))); }
void BM_SuperEccPlain(benchmark::State& state) {
  stage_over(state, zorbel::secc_stage_plain, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_GetbitsClean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetbitsEccFirstPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetbitsAllPassesAndSuperEcc)->Unit(benchmark::kMillisecond);
// Argument: flipped cells per line; -1 a syndrome no trial repairs.
BENCHMARK(BM_EccFast)->Arg(1)->Arg(2)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EccPlain)->Arg(1)->Arg(2)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuperEccFast)->Arg(2)->Arg(4)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuperEccPlain)->Arg(2)->Arg(4)->Arg(-1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
