// The bitmap front end against the PCX path, one A4 page of the printer's
// default layout at 400 dpi, both through main1: the PCX path decodes the
// PCX file into the line store, the bitmap path reads the same page saved as
// a scanner would save it through the front end; the column search and the
// fragments are the same. BM_Ratio runs both in every iteration and reports
// the bitmap path's CPU time over the PCX path's (ratio_cpu): the budget is 2.
// Pages: 0 PBM, 1 G4 TIFF, 2 gray PNG, 3 gray JPEG q85, 4 colour JPEG q85,
// 5 gray PNG of a scan turned 4 degrees with blur and uneven light, 6 the
// printer's PDF (its 1-bit image taken out), 7 a gray PDF as Leptonica
// writes a scan (JPEG q75, taken out), 8 a black-and-white PDF as Leptonica
// writes one (a stencil mask in CCITT G4, taken out through libtiff).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_workdir.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"
#include "zorbel/print.hpp"
#include "zorbel/block.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"

namespace fs = std::filesystem;
namespace zp = zorbel::print;

namespace {

constexpr int kKinds = 9;
const char* const kLabels[kKinds] = {"PBM",
                                     "G4 TIFF",
                                     "gray PNG",
                                     "gray JPEG q85",
                                     "colour JPEG q85",
                                     "gray PNG, turned 4 deg, blur, uneven light",
                                     "printer's PDF, image taken",
                                     "gray JPEG PDF, image taken",
                                     "G4 PDF, image taken"};


const zorbel::bench::Workdir& workdir() {
  static const zorbel::bench::Workdir w("bench_frontend");
  return w;
}

zp::Bitmap clean_page() {
  const zp::PrintLayout lay = zp::layout_for_dpi(400);
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, lay.per_column);
  std::vector<uint8_t> data(static_cast<size_t>(per) * 8, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const std::vector<zp::BlockSpec> blocks = zp::split_file({"PAGE", "DAT", false}, data, per);
  zp::PagePlan plan = zp::layout_pages(lay, a4, blocks);
  return std::move(plan.pages.at(0));
}

// The page as an 8-bit gray Pix, white 255, at 400 dpi.
Pix* gray_of(const zp::Bitmap& bm) {
  Pix* pix = pixCreate(bm.width, bm.height, 8);
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) pixSetPixel(pix, x, y, bm.get(x, y) ? 20 : 235);
  pixSetResolution(pix, 400, 400);
  return pix;
}

// Turned, blurred, and lit from the left: the right side of the page a
// third darker, as under a lid that does not close.
Pix* scanned_of(Pix* gray) {
  Pix* turned = pixRotate(gray, static_cast<l_float32>(4.0 * M_PI / 180.0), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
  Pix* blurred = pixBlockconv(turned, 1, 1);
  const int w = pixGetWidth(blurred), h = pixGetHeight(blurred);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(blurred, x, y, &v);
      pixSetPixel(blurred, x, y, static_cast<l_uint32>(v * (1.0 - 0.33 * x / w)));
    }
  pixSetResolution(blurred, 400, 400);
  pixDestroy(&turned);
  return blurred;
}

std::string write_page(int kind) {
  static const zp::Bitmap bm = clean_page();
  const std::string base = workdir().path + "/page" + std::to_string(kind);
  std::string err;
  if (kind == -1) return zp::write_pcx(bm, base + ".pcx", 400, false, 1, &err) ? base + ".pcx" : "";
  if (kind == 0) return zp::write_pbm(bm, base + ".pbm", &err) ? base + ".pbm" : "";
  if (kind == 6) return zp::write_pdf({bm}, base + ".pdf", 400, &err) ? base + ".pdf" : "";
  Pix* gray = gray_of(bm);
  std::string out;
  if (kind == 1) {
    Pix* bw = pixThresholdToBinary(gray, 128);
    pixSetResolution(bw, 400, 400);
    out = base + ".tif";
    if (pixWrite(out.c_str(), bw, IFF_TIFF_G4)) out.clear();
    pixDestroy(&bw);
  } else if (kind == 2 || kind == 5) {
    Pix* p = kind == 5 ? scanned_of(gray) : pixClone(gray);
    out = base + ".png";
    if (pixWrite(out.c_str(), p, IFF_PNG)) out.clear();
    pixDestroy(&p);
  } else if (kind == 7 || kind == 8) {
    Pix* p = kind == 8 ? pixThresholdToBinary(gray, 128) : pixClone(gray);
    out = base + ".pdf";
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr || pixWriteStreamPdf(f, p, 400, nullptr)) out.clear();
    if (f != nullptr) std::fclose(f);
    pixDestroy(&p);
  } else if (kind == 3 || kind == 4) {
    Pix* p = kind == 4 ? pixConvertTo32(gray) : pixClone(gray);
    pixSetResolution(p, 400, 400);
    out = base + ".jpg";
    if (pixWriteJpeg(out.c_str(), p, 85, 0)) out.clear();
    pixDestroy(&p);
  }
  pixDestroy(&gray);
  return out;
}

const std::string& page_file(int kind) {
  static std::vector<std::string> files = [] {
    std::vector<std::string> v;
    for (int k = -1; k < kKinds; ++k) v.push_back(write_page(k));
    return v;
  }();
  return files.at(static_cast<size_t>(kind + 1));
}

// One page through zorbel's own image loop (main1: the image checked or
// read through the front end, the line store, the column search, fragments).
int read_files(const std::vector<std::string>& files) {
  zorbel::Run run;
  run.con = zorbel::make_test_console(nullptr);
  zorbel::main1(run, files, zorbel::dorecog);
  return run.store.flags.totalblocks;
}
int read_page(const std::string& file) { return read_files({file}); }

// Processor time of the process and of its children that ended: a PDF's
// pages are taken out or drawn by a child, reaped when its file is closed.
struct Clocks {
  double cpu;
  static Clocks now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9 + secs(ru.ru_utime) +
            secs(ru.ru_stime)};
  }
};

// One page through main1: -1 the PCX, 0.. the scanner formats.
void BM_Page(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& f = page_file(kind);
  if (f.empty()) return state.SkipWithError("could not write the page");
  int blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    workdir().clear();
    state.ResumeTiming();
    blocks = read_page(f);
  }
  state.counters["blocks"] = blocks;
  state.SetLabel(kind < 0 ? "PCX" : kLabels[kind]);
}
BENCHMARK(BM_Page)->DenseRange(-1, kKinds - 1)->Unit(benchmark::kMillisecond);

// The front end alone (decode, gray, binarize, skew, pack), per method.
void BM_FrontEnd(benchmark::State& state) {
  const std::string& f = page_file(static_cast<int>(state.range(0)));
  if (f.empty()) return state.SkipWithError("could not write the page");
  zorbel::FrontEndOptions opt;
  opt.method = static_cast<zorbel::Binarizer>(state.range(1));
  const zorbel::ImageKind kind = zorbel::image_kind_of_file(f.c_str());
  for (auto _ : state) {
    zorbel::BitmapPage page;
    zorbel::read_bitmap_page(f.c_str(), kind, 0, opt, &page);
    benchmark::DoNotOptimize(page.image.bits.data());
  }
  static const char* const methods[] = {"global Otsu", "tiled Otsu", "Sauvola"};
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " + methods[state.range(1)]);
}
BENCHMARK(BM_FrontEnd)->ArgsProduct({{2, 4, 5}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// Both paths in every iteration, so that both meet the same machine.
void BM_Ratio(benchmark::State& state) {
  const std::string& pcx = page_file(-1);
  const std::string& f = page_file(static_cast<int>(state.range(0)));
  if (pcx.empty() || f.empty()) return state.SkipWithError("could not write the page");
  double bitmap_cpu = 0, pcx_cpu = 0;
  int blocks = 0, pcx_blocks = 0;
  for (auto _ : state) {
    workdir().clear();
    const Clocks t0 = Clocks::now();
    blocks = read_page(f);
    const Clocks t1 = Clocks::now();
    workdir().clear();
    const Clocks t2 = Clocks::now();
    pcx_blocks = read_page(pcx);
    const Clocks t3 = Clocks::now();
    bitmap_cpu += t1.cpu - t0.cpu;
    pcx_cpu += t3.cpu - t2.cpu;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ratio_cpu"] = pcx_cpu > 0 ? bitmap_cpu / pcx_cpu : 0;
  state.counters["bitmap_ms"] = bitmap_cpu / n * 1e3;
  state.counters["pcx_ms"] = pcx_cpu / n * 1e3;
  state.counters["blocks"] = blocks;
  state.counters["pcx_blocks"] = pcx_blocks;
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_Ratio)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A document of kDocPages pages, all the same page, against as many PCX
// files of it: a PDF's worker and the document's loading come once a file,
// so a document of pages shows what a page costs.
constexpr int kDocPages = 8;

std::string document(int kind) {
  static const zp::Bitmap bm = clean_page();
  const std::string path = workdir().path + "/pages" + std::to_string(kind) + ".pdf";
  std::string err;
  if (kind == 6) return zp::write_pdf(std::vector<zp::Bitmap>(kDocPages, bm), path, 400, &err) ? path : "";
  Pix* gray = gray_of(bm);
  if (kind == 8) {
    Pix* bw = pixThresholdToBinary(gray, 128);
    pixDestroy(&gray);
    gray = bw;
  }
  Pixa* pages = pixaCreate(kDocPages);
  for (int i = 0; i < kDocPages; ++i) pixaAddPix(pages, gray, L_COPY);
  const bool ok =
      pixaConvertToPdf(pages, 400, 1.0f, kind == 8 ? L_G4_ENCODE : L_JPEG_ENCODE, 75, nullptr, path.c_str()) == 0;
  pixaDestroy(&pages);
  pixDestroy(&gray);
  return ok ? path : "";
}

void BM_RatioDocument(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& pcx = page_file(-1);
  static std::string docs[kKinds];
  if (docs[kind].empty()) docs[kind] = document(kind);
  const std::string& doc = docs[kind];
  if (pcx.empty() || doc.empty()) return state.SkipWithError("could not write the pages");
  const std::vector<std::string> pcx_files(kDocPages, pcx);
  double doc_cpu = 0, pcx_cpu = 0;
  int blocks = 0, pcx_blocks = 0;
  for (auto _ : state) {
    workdir().clear();
    const Clocks t0 = Clocks::now();
    blocks = read_files({doc});
    const Clocks t1 = Clocks::now();
    workdir().clear();
    const Clocks t2 = Clocks::now();
    pcx_blocks = read_files(pcx_files);
    const Clocks t3 = Clocks::now();
    doc_cpu += t1.cpu - t0.cpu;
    pcx_cpu += t3.cpu - t2.cpu;
  }
  const auto n = static_cast<double>(state.iterations()) * kDocPages;
  state.counters["ratio_cpu"] = pcx_cpu > 0 ? doc_cpu / pcx_cpu : 0;
  state.counters["page_ms"] = doc_cpu / n * 1e3;
  state.counters["pcx_page_ms"] = pcx_cpu / n * 1e3;
  state.counters["blocks"] = blocks;
  state.counters["pcx_blocks"] = pcx_blocks;
  state.SetLabel(std::string(kLabels[kind]) + ", " + std::to_string(kDocPages) + " pages");
}
BENCHMARK(BM_RatioDocument)->Arg(6)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
