// A file printed to pages in memory, each page read back, the file restored
// from the blocks found and compared: restore [FILE] (a short text without).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "zorbel/print.hpp"
#include "zorbel/read.hpp"
#include "zorbel/restore.hpp"

int main(int argc, char** argv) {
  std::vector<uint8_t> data{'P', 'a', 'p', 'e', 'r', '\n'};
  zorbel::print::JobOptions job;
  // Without an argument this is only the name to print under; the bytes come from data, and no
  // file PAPER.TXT is opened here.
  job.file = argc > 1 ? argv[1] : "PAPER.TXT";
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 1;
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  const zorbel::print::JobPlan plan = zorbel::print::job_plan(job, data);
  if (!plan.error.empty()) return std::fprintf(stderr, "%s\n", plan.error.c_str()), 1;
  zorbel::Restorer restorer;
  for (int k = 0; k < plan.pages; ++k) {
    const zorbel::Bitmap page = zorbel::print::job_page(plan, data, k);
    // The view points into page.bits and owns nothing, so page has to live until read_page is
    // done.
    const zorbel::ImageView view{page.bits.data(), page.width, page.height, static_cast<std::ptrdiff_t>(page.stride)};
    zorbel::Error err;
    zorbel::restore_page(restorer, zorbel::read_page(view, {}, &err));
    // A page that fails ends the run, so restore_files below is reached only when every page was
    // read without an error.
    if (err) return std::fprintf(stderr, "page %d: %s\n", k + 1, err.text.c_str()), 1;
  }
  // Called after the last page, since the blocks of a file may be spread over all of them.
  const std::vector<zorbel::RestoredFile> files = zorbel::restore_files(restorer);
  if (files.size() != 1 || files[0].bytes != data) return std::fprintf(stderr, "not restored\n"), 1;
  std::printf("%s: %u bytes on %d pages, restored equal\n", files[0].filename.c_str(), files[0].size, plan.pages);
  return 0;
}
