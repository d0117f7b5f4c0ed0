// Printing time per page: drawing one full A4 page of the default layout at
// 400 and 600 dpi (job_page, as zorbel-print draws each page before writing
// it), and writing it as PCX and as a PDF page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zp = zorbel::print;

namespace {

std::vector<uint8_t> random_file(size_t n) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(n);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// A job of three full pages; page 1 is the one measured.
struct Job {
  std::vector<uint8_t> data;
  zp::JobPlan plan;
};

Job job_at(int dpi) {
  zp::JobOptions o;
  o.file = "bench.bin";
  o.dpi = dpi;
  Job j;
  j.plan = zp::job_plan(o, {});
  j.data = random_file(static_cast<size_t>(j.plan.per_page) * static_cast<size_t>(j.plan.per_block) * 3);
  j.plan = zp::job_plan(o, j.data);
  return j;
}

void BM_DrawPage(benchmark::State& state) {
  const Job j = job_at(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zp::Bitmap page = zp::job_page(j.plan, j.data, 1);
    benchmark::DoNotOptimize(page.bits.data());
  }
  state.counters["bytes_per_page"] = static_cast<double>(j.plan.per_page) * j.plan.per_block;
}
BENCHMARK(BM_DrawPage)->Arg(400)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_WritePcxPage(benchmark::State& state) {
  const Job j = job_at(400);
  const zp::Bitmap page = zp::job_page(j.plan, j.data, 1);
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_print.pcx";
  std::string err;
  for (auto _ : state) {
    if (!zp::write_pcx(page, path, 400, false, 1, &err)) state.SkipWithError(err.c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WritePcxPage)->Unit(benchmark::kMillisecond);

void BM_WritePdfPage(benchmark::State& state) {
  const Job j = job_at(400);
  const zp::Bitmap page = zp::job_page(j.plan, j.data, 1);
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_print.pdf";
  std::string err;
  for (auto _ : state) {
    if (!zp::write_pdf({page}, path, 400, &err)) state.SkipWithError(err.c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WritePdfPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
