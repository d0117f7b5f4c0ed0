// frontend_probe: one image file through the bitmap front end with a chosen
// binarizer, every page written as a 1-bit PCX for zorbel to read. The tool
// behind the binarizer comparison in docs/robustness.md.
//
//   frontend_probe [--method otsu|tiled|sauvola] [--no-straighten] [--pdf-dpi N] IN OUTPREFIX
//
// Writes OUTPREFIX-1.pcx, OUTPREFIX-2.pcx, ... and one line per page on
// standard output: label, size, resolution, skew measured, turned or not.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorbel/bitmap.hpp"
#include "zorbel/print.hpp"

namespace {

[[noreturn]] void usage() {
  std::fputs("usage: frontend_probe [--method otsu|tiled|sauvola|background|measured] [--no-straighten] [--pdf-dpi N] IN OUTPREFIX\n",
             stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  zorbel::FrontEndOptions opt;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string a = argv[i];
    if (a == "--no-straighten") {
      opt.straighten = false;
    } else if (a == "--method" && i + 1 < argc) {
      const std::string m = argv[++i];
      if (m == "otsu") opt.method = zorbel::Binarizer::otsu_global;
      else if (m == "tiled") opt.method = zorbel::Binarizer::otsu_tiled;
      else if (m == "sauvola") opt.method = zorbel::Binarizer::sauvola;
      else if (m == "background") opt.method = zorbel::Binarizer::background;
      else if (m == "measured") opt.method = zorbel::Binarizer::measured;
      else usage();
    } else if (a == "--pdf-dpi" && i + 1 < argc) {
      opt.pdf_dpi = std::atoi(argv[++i]);
    } else {
      usage();
    }
  }
  if (argc - i != 2) usage();
  const char* in = argv[i];
  const std::string prefix = argv[i + 1];
  const zorbel::ImageKind kind = zorbel::image_kind_of_file(in);
  int pages = 0;
  if (kind == zorbel::ImageKind::pcx || zorbel::bitmap_page_count(in, kind, &pages) != zorbel::BitmapStatus::ok) {
    std::fprintf(stderr, "frontend_probe: %s is no readable image\n", in);
    return 1;
  }
  for (int p = 0; p < pages; ++p) {
    zorbel::BitmapPage page;
    if (zorbel::read_bitmap_page(in, kind, p, opt, &page) != zorbel::BitmapStatus::ok) {
      std::fprintf(stderr, "frontend_probe: page %d of %s is unreadable\n", p + 1, in);
      return 1;
    }
    const std::string out = prefix + "-" + std::to_string(p + 1) + ".pcx";
    std::string err;
    if (!zorbel::print::write_pcx(page.image, out, page.dpi > 0 ? page.dpi : 400, false, 1, &err)) {
      std::fprintf(stderr, "frontend_probe: %s\n", err.c_str());
      return 1;
    }
    std::printf("%s %s %dx%d dpi=%d depth=%d skew=%s%.2f turned=%d threshold=%d\n",
                zorbel::page_label(in, p, pages).c_str(), zorbel::image_kind_name(kind), page.image.width, page.image.height,
                page.dpi, page.source_depth, page.skew_measured ? "" : "?", page.skew, page.straightened ? 1 : 0,
                page.threshold);
  }
  return 0;
}
