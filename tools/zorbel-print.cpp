// zorbel-print: prints a file as framed blocks of dot cells onto page images
// that zorbel reads back after printing and scanning.
//
//   zorbel-print [options] FILE
//
// Pages are PREFIX-1.pcx, PREFIX-2.pcx, ... (or .pbm), or one PREFIX.pdf.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.hpp"
#include "zorbel/format.hpp"
#include "zorbel/print.hpp"

namespace zp = zorbel::print;

const char* zorbel::cli::tool_name() { return "zorbel-print"; }

using zorbel::cli::die;
using zorbel::cli::real;
using zorbel::cli::same_file;
using zorbel::cli::shown;
using zorbel::cli::whole;

namespace {

const char* const kUsage =
    "usage: zorbel-print [options] FILE\n"
    "Prints FILE as blocks of dot cells onto page images for zorbel.\n"
    "\n"
    "  --page a4|letter     paper size (default a4)\n"
    "  --dpi N              resolution of the pages, 100..1200 (default 400)\n"
    "  --pitch PX           mark pitch in pixels, 6..100 (default 15 at 400 dpi)\n"
    "  --pitch-mm MM        mark pitch in millimetres\n"
    "  --payload N          payload bytes per block, 1..65535 (default: four blocks a column,\n"
    "                       two columns: 17984 bytes per A4 page at 400 dpi, survives 3 degrees)\n"
    "  --dense              pitch 8 at 400 dpi, six blocks a column, four columns: 68640 bytes\n"
    "                       per A4 page at 400 dpi, for flat, sharp scans at the printed resolution\n"
    "  --columns N          block columns per page (default: as many as fit)\n"
    "  --format pcx|pbm|pdf page format (default pcx)\n"
    "  --out PREFIX         output name prefix (default: FILE's name without extension)\n"
    "  --invert             PCX with ink as clear bits (read with zorbel -i)\n"
    "  --calibration        add a calibration block before the data blocks\n"
    "  --help               show this text\n";

struct Options {
  std::string file;
  std::string page = "a4";
  int dpi = 400;
  int pitch = 0;          // 0: the default pitch scaled to the dpi
  double pitch_mm = 0.0;  // 0: not given
  int payload = 0;        // 0: payload_for the page
  int columns = 0;
  std::string format = "pcx";
  std::string out;
  bool invert = false;
  bool calibration = false;
  bool dense = false;
};





Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    const bool is_opt = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
    const size_t eq = arg.find('=');
    if (is_opt && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    auto val = [&]() -> std::string {
      if (eq != std::string::npos && is_opt) return value;
      if (i + 1 >= argc) die(arg + " needs a value");
      return argv[++i];
    };
    auto flag = [&] {
      if (eq != std::string::npos && is_opt) die(arg + " takes no value");
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--page") {
      o.page = val();
      if (o.page != "a4" && o.page != "letter") die("--page is a4 or letter, not '" + shown(o.page) + "'");
    } else if (arg == "--dpi") {
      o.dpi = whole(arg, val(), 100, 1200);
    } else if (arg == "--pitch") {
      o.pitch = whole(arg, val(), 6, 100);
    } else if (arg == "--pitch-mm") {
      o.pitch_mm = real(arg, val(), 0.1, 25.4);
    } else if (arg == "--payload") {
      o.payload = whole(arg, val(), 1, 65535);
    } else if (arg == "--columns") {
      o.columns = whole(arg, val(), 1, 100);
    } else if (arg == "--format") {
      o.format = val();
      if (o.format != "pcx" && o.format != "pbm" && o.format != "pdf")
        die("--format is pcx, pbm or pdf, not '" + shown(o.format) + "'");
    } else if (arg == "--out") {
      o.out = val();
      if (o.out.empty()) die("--out needs a prefix");
    } else if (arg == "--invert") {
      flag();
      o.invert = true;
    } else if (arg == "--calibration") {
      flag();
      o.calibration = true;
    } else if (arg == "--dense") {
      flag();
      o.dense = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      die("unknown option " + shown(arg) + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) die(files.empty() ? "no FILE given (see --help)" : "one FILE at a time (see --help)");
  o.file = files[0];
  if (o.pitch && o.pitch_mm > 0) die("give --pitch or --pitch-mm, not both");
  if (o.invert && o.format != "pcx") die("--invert applies to PCX pages only");
  if (o.dense && (o.pitch || o.pitch_mm > 0)) die("--dense sets the pitch: give --dense or --pitch, not both");
  return o;
}

std::vector<uint8_t> read_input(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) die("cannot read " + shown(path) + ": " + std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + n);
    if (data.size() > 0xFFFFFFFFu) die(shown(path) + " is larger than 4 GiB, more than a block header can carry");
  }
  const bool bad = std::ferror(f) != 0;
  const int e = errno;
  std::fclose(f);
  if (bad) die("cannot read " + shown(path) + ": " + std::strerror(e));
  return data;
}

// The default prefix: the file's name without its directory and extension.
std::string default_prefix(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "page" : base;
}


}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);

  struct stat input;
  if (::stat(o.file.c_str(), &input) != 0) die("cannot read " + shown(o.file) + ": " + std::strerror(errno));
  if (S_ISDIR(input.st_mode)) die(shown(o.file) + " is a directory");
  const std::vector<uint8_t> data = read_input(o.file);

  zp::PageSpec page = o.page == "letter" ? zp::letter(o.dpi) : zp::a4(o.dpi);
  page.columns = o.columns;
  int pitch = o.pitch;
  if (o.pitch_mm > 0) pitch = static_cast<int>(std::lround(o.pitch_mm * o.dpi / 25.4));
  if (pitch != 0 && (pitch < 6 || pitch > 100))
    die("a mark pitch of " + std::to_string(pitch) + " pixels is out of range 6..100 at " + std::to_string(o.dpi) +
        " dpi");
  // The default and the dense preset keep their size on paper at every
  // resolution (at least 6 pixels, below which a dot gets too small for the
  // reader's 3 x 3 vote); a pitch given scales the reference geometry.
  const zp::PrintLayout lay = o.dense ? zp::dense_layout(o.dpi)
                              : pitch ? zp::layout_for_pitch(pitch)
                                      : zp::layout_for_dpi(o.dpi);
  pitch = lay.pitch;
  if (zp::block_width(lay) > page.width - 2 * page.margin)
    die("a block at pitch " + std::to_string(pitch) + " is wider than the page: choose a smaller pitch");

  const int per_block = o.payload ? o.payload : zp::payload_for(lay, page, lay.per_column);
  // Judged by a full block, so the answer does not depend on the file's size.
  const int per_page = zp::blocks_per_page(lay, page, per_block);
  if (per_page == 0)
    die("a block of " + std::to_string(per_block) + " payload bytes does not fit on a " + o.page +
        " page: choose a smaller --payload, --pitch or --columns");
  const zp::CarriedName name = zp::carried_name(o.file);
  if (name.changed)
    std::fprintf(stderr, "note: %s is stored as %s.%s\n", shown(o.file).c_str(), name.name.c_str(), name.ext.c_str());
  std::vector<zp::BlockSpec> blocks = zp::split_file(name, data, per_block);
  if (blocks.empty())
    die(shown(o.file) + " needs more than 65535 blocks of " + std::to_string(per_block) +
        " bytes: choose a larger --payload");
  const size_t data_blocks = blocks.size();
  if (o.calibration) blocks.insert(blocks.begin(), zp::calibration_block());

  // Output names, checked against the input before anything is written.
  const std::string prefix = o.out.empty() ? default_prefix(o.file) : o.out;
  std::vector<std::string> names;
  zp::PagePlan plan = zp::layout_pages(lay, page, blocks);
  if (plan.pages.empty())
    die("the blocks do not fit on a " + o.page + " page: choose a smaller --payload, --pitch or --columns");
  if (o.format == "pdf") {
    names.push_back(prefix + ".pdf");
  } else {
    for (size_t k = 0; k < plan.pages.size(); ++k) names.push_back(prefix + "-" + std::to_string(k + 1) + "." + o.format);
  }
  for (const std::string& n : names)
    if (same_file(input, n)) die("writing " + shown(n) + " would overwrite the input");

  std::string err;
  bool ok = true;
  if (o.format == "pdf") {
    ok = zp::write_pdf(plan.pages, names[0], o.dpi, &err);
  } else {
    for (size_t k = 0; k < plan.pages.size() && ok; ++k)
      ok = o.format == "pcx" ? zp::write_pcx(plan.pages[k], names[k], o.dpi, o.invert, 1, &err)
                             : zp::write_pbm(plan.pages[k], names[k], &err);
  }
  if (!ok) die(shown(err));

  std::printf("blocks: %zu%s\n", data_blocks, o.calibration ? " and a calibration block" : "");
  std::printf("pages: %zu\n", plan.pages.size());
  std::printf("payload bytes per block: %d\n", per_block);
  std::printf("payload bytes per page: %ld (%d blocks)\n", static_cast<long>(per_page) * per_block, per_page);
  for (const std::string& n : names) std::printf("wrote %s\n", shown(n).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
