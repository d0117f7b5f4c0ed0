// zorbel-scan: the scan-channel simulator on the command line. Reads a clean
// page (PCX or PBM), passes it through the channel and writes the scan as PCX,
// or with --gray as an 8-bit gray PGM, as a scanner saves it before anything
// is made black and white.
//
//   zorbel-scan [options] IN OUT.pcx|OUT.pgm
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

// Loads a black and white page into a Bitmap in which 1 is ink, runs it through simulate or
// simulate_gray with the settings from the command line, and writes the result. The first two
// bytes of the input choose the reader: P1 or P4 goes to read_pbm, anything else to read_pcx.
// parse stores the settings straight into Options::ch, but a scale that follows from --to-dpi is
// worked out in main, after the input has been read and its resolution is known. The helpers end
// the tool through die, while the simulators and write_pcx report through err.
const char* zorbel::cli::tool_name() { return "zorbel-scan"; }

using zorbel::cli::die;
using zorbel::cli::real;
using zorbel::cli::same_file;
using zorbel::cli::shown;
using zorbel::cli::whole;

namespace {

const char* const kUsage =
    "usage: zorbel-scan [options] IN OUT.pcx|OUT.pgm\n"
    "Turns a clean page (1-bit PCX or PBM) into a simulated scan, written as PCX\n"
    "(or with --gray as an 8-bit gray PGM).\n"
    "\n"
    "  --seed N             seed of the random effects (default 1)\n"
    "  --scale X            resampling factor, output dpi / input dpi\n"
    "  --from-dpi N         resolution of IN (instead of --scale; default: IN's header)\n"
    "  --to-dpi N           resolution of the scan (instead of --scale)\n"
    "  --rotate DEG         rotation about the page centre, clockwise\n"
    "  --stretch-x F        extra horizontal scale, 0.01 for 1 %\n"
    "  --stretch-y F        extra vertical scale\n"
    "  --shift-x PX         move the page right by PX scan pixels\n"
    "  --shift-y PX         move the page down by PX scan pixels\n"
    "  --blur SIGMA         Gaussian blur in scan pixels\n"
    "  --threshold T        ink when the blurred coverage reaches T (default 0.5)\n"
    "  --dot-gain N         grow ink by N pixels (negative: shrink)\n"
    "  --speckle P          share of pixels flipped at random\n"
    "  --scratches N        paper-coloured scratches across the page\n"
    "  --ink-scratches N    ink-coloured scratches across the page\n"
    "  --scratch-width N    pixels across a scratch (default 1)\n"
    "  --invert             invert every pixel of the scan (read it with zorbel -i)\n"
    "  --blots N            round ink blots at random places\n"
    "  --blot-diameter PX   pixels across a blot, in the scan\n"
    "  --keystone F         the page's top edge (1 - F) times its bottom edge (a photo\n"
    "                       from below; negative: the bottom edge shorter)\n"
    "  --whole              the scan grows to hold the whole turned or keystoned page\n"
    "  --motion PX          the camera moved PX pixels to the right while exposing\n"
    "  --mirror             the scan flipped left to right (through the back of the sheet)\n"
    "  --quarter N          the finished scan turned clockwise N quarter turns (0..3)\n"
    "  --planes N           planes in the PCX, each a copy of the row (default 1)\n"
    "  --in-invert          IN holds ink as clear bits (a page printed with --invert)\n"
    "  --gray               write OUT as a gray PGM: the blurred coverage as gray under\n"
    "                       the light below, no threshold, dot gain or speckle\n"
    "  --ink N              gray of ink in full light, 0..255 (default 35; with --gray)\n"
    "  --paper N            gray of paper in full light, 0..255 (default 235; with --gray)\n"
    "  --vignette F         light at the corners 1 - F of the light at the centre, 0..1\n"
    "  --uneven F           light falling to 1 - F from the top-left to the bottom-right\n"
    "  --noise SIGMA        Gaussian sensor noise in gray levels\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

struct Options {
  std::string in, out;
  zs::ScanChannel ch;
  // Set when --scale was typed: parse then refuses --to-dpi, and main works out the output
  // resolution from the factor.
  bool scale_given = false;
  // Zero can stand for "not given" because parse accepts only 1 and up for both.
  int from_dpi = 0, to_dpi = 0;  // 0: not given
  int planes = 1;
  bool in_invert = false;
  bool gray = false;
  bool light_given = false;  // a gray option without --gray
};

// An option written as "--name=value" is split at the top of the loop, so the comparisons below
// see the bare name in either spelling. Options with a value call val, switches call flag. Ranges
// are checked as each option is read, but rules between options wait until the loop is over, so
// their order does not matter. A repeated option keeps its last value.
Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    const bool is_opt = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
    // Splits at the first '=' only, so a value may contain more of them. A file name such as
    // "a=b.pcx" has no leading "--" and stays whole.
    const size_t eq = is_opt ? arg.find('=') : std::string::npos;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Gives the text after '=', even when it is empty, or else the next argument, moving i past
    // it. That argument is taken whatever it starts with, which is what lets "--shift-x -5" work.
    auto val = [&]() -> std::string {
      if (eq != std::string::npos) return value;
      if (i + 1 >= argc) die(arg + " needs a value");
      return argv[++i];
    };
    // Refuses "--gray=1" instead of silently dropping the 1.
    auto flag = [&] {
      if (eq != std::string::npos) die(arg + " takes no value");
    };
    zs::ScanChannel& ch = o.ch;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (arg == "--version") {
      zorbel::cli::version();
    } else if (arg == "--seed") {
      const std::string v = val();
      char* end = nullptr;
      // strtoull leaves errno alone on success, so an older error has to be cleared to make the
      // test below mean anything.
      errno = 0;
      ch.seed = std::strtoull(v.c_str(), &end, 10);
      // strtoull would take "-1" and wrap it to a huge number, hence the test for a minus sign. An
      // empty value, as in "--seed=", needs its own test, because end then points at the
      // terminator just as after a complete number. A number too large for the type shows in
      // errno.
      if (v.empty() || v[0] == '-' || *end != '\0' || errno != 0) die("--seed needs a whole number from 0, not '" + shown(v) + "'");
    } else if (arg == "--scale") {
      ch.scale = real(arg, val(), 0.01, 100);
      o.scale_given = true;
    } else if (arg == "--from-dpi") {
      o.from_dpi = (whole(arg, val(), 1, 65535));
    } else if (arg == "--to-dpi") {
      o.to_dpi = (whole(arg, val(), 1, 65535));
    } else if (arg == "--rotate") {
      ch.rotate_deg = real(arg, val(), -360, 360);
    } else if (arg == "--stretch-x") {
      // The range stops at -0.9, which leaves a tenth of the width; -1 would leave nothing.
      ch.stretch_x = real(arg, val(), -0.9, 10);
    } else if (arg == "--stretch-y") {
      ch.stretch_y = real(arg, val(), -0.9, 10);
    } else if (arg == "--shift-x") {
      ch.shift_x = real(arg, val(), -65536, 65536);
    } else if (arg == "--shift-y") {
      ch.shift_y = real(arg, val(), -65536, 65536);
    } else if (arg == "--blur") {
      ch.blur = real(arg, val(), 0, 100);
    } else if (arg == "--threshold") {
      ch.threshold = real(arg, val(), 0, 1);
    } else if (arg == "--dot-gain") {
      ch.dot_gain = (whole(arg, val(), -100, 100));
    } else if (arg == "--speckle") {
      ch.speckle = real(arg, val(), 0, 1);
    } else if (arg == "--scratches") {
      ch.scratches = (whole(arg, val(), 0, 100000));
    } else if (arg == "--ink-scratches") {
      ch.ink_scratches = (whole(arg, val(), 0, 100000));
    } else if (arg == "--scratch-width") {
      ch.scratch_width = (whole(arg, val(), 1, 1000));
    } else if (arg == "--invert") {
      flag();
      ch.invert = true;
    } else if (arg == "--blots") {
      ch.blots = whole(arg, val(), 0, 100000);
    } else if (arg == "--blot-diameter") {
      ch.blot_diameter = whole(arg, val(), 0, 10000);
    } else if (arg == "--keystone") {
      // At 0.89 the top edge is 0.11 times the bottom edge; a value of 1 would shrink it to a
      // point.
      ch.keystone = real(arg, val(), -0.89, 0.89);
    } else if (arg == "--whole") {
      flag();
      ch.whole = true;
    } else if (arg == "--motion") {
      ch.motion = real(arg, val(), 0, 1000);
    } else if (arg == "--mirror") {
      flag();
      ch.mirror = true;
    } else if (arg == "--quarter") {
      ch.quarter = whole(arg, val(), 0, 3);
    } else if (arg == "--gray") {
      flag();
      o.gray = true;
    } else if (arg == "--paper") {
      ch.paper = whole(arg, val(), 0, 255);
      // Only noted here, not refused, because --gray may still follow on the command line.
      o.light_given = true;
    } else if (arg == "--ink") {
      ch.ink_level = whole(arg, val(), 0, 255);
      o.light_given = true;
    } else if (arg == "--vignette") {
      ch.vignette = real(arg, val(), 0, 1);
      o.light_given = true;
    } else if (arg == "--uneven") {
      ch.uneven = real(arg, val(), 0, 1);
      o.light_given = true;
    } else if (arg == "--noise") {
      ch.noise = real(arg, val(), 0, 255);
      o.light_given = true;
    } else if (arg == "--planes") {
      o.planes = (whole(arg, val(), 1, 255));
    } else if (arg == "--in-invert") {
      flag();
      o.in_invert = true;
    } else if (arg == "--") {
      // Runs i to the end of argv, so the outer loop stops too and names with a leading dash are
      // taken as files.
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      die("unknown option " + shown(arg) + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) die("give IN and OUT.pcx (see --help)");
  o.in = files[0];
  o.out = files[1];
  // --from-dpi may go with --scale: it then sets the resolution that the factor is applied to, so
  // 300 with a scale of 2 gives 600 dpi.
  if (o.scale_given && o.to_dpi) die("give --scale or --to-dpi, not both");
  if (o.light_given && !o.gray) die("--ink, --paper, --vignette, --uneven and --noise shape a gray scan: give --gray");
  // The test is on the value, so an explicit "--planes 1" passes with --gray.
  if (o.gray && o.planes != 1) die("--planes is for PCX files, not with --gray");
  return o;
}

// Returns the file's bytes as they are, zero bytes included, since each append is given its
// length.
std::string slurp(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) die("cannot read " + shown(path) + ": " + std::strerror(errno));
  std::string data;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and has
  // to be asked before fclose.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) die("cannot read " + shown(path));
  return data;
}

// A PBM, plain (P1) or binary (P4); 1 is black, which is ink.
zp::Bitmap read_pbm(const std::string& path, const std::string& f) {
  // Starts behind the two bytes "P1" or "P4", which main has checked to be there, so f[1] below is
  // in range as well.
  size_t at = 2;
  // Skips white space and # comments, reads the digits that follow and leaves at on the first
  // character after them. Without a digit it gives -1, which the size check below refuses.
  auto number = [&]() -> long {
    for (;;) {
      while (at < f.size() && std::isspace(static_cast<unsigned char>(f[at]))) ++at;
      if (at < f.size() && f[at] == '#') {
        while (at < f.size() && f[at] != '\n') ++at;
        continue;
      }
      break;
    }
    // Digits are added only while v is at most 65536, so v never exceeds 655369 and cannot
    // overflow, however long the number is. A value cut short this way is over the limit and is
    // refused.
    long v = 0;
    const size_t from = at;
    while (at < f.size() && std::isdigit(static_cast<unsigned char>(f[at])) && v <= 65536) v = v * 10 + (f[at++] - '0');
    return at == from ? -1 : v;
  };
  const bool plain = f[1] == '1';
  // The two calls run from left to right, so the width is read first, as the header has it.
  const long w = number(), h = number();
  if (w < 1 || h < 1 || w > 65536 || h > 65536) die(shown(path) + ": PBM size missing or out of range");
  zp::Bitmap bm(static_cast<int>(w), static_cast<int>(h));
  if (plain) {
    // Each 0 or 1 is a pixel of its own, with or without space between them: "0110" is four
    // pixels. Bytes other than these two are skipped.
    for (int y = 0; y < bm.height; ++y)
      for (int x = 0; x < bm.width; ++x) {
        while (at < f.size() && f[at] != '0' && f[at] != '1') ++at;
        if (at >= f.size()) die(shown(path) + ": PBM data end early");
        bm.set(x, y, f[at++] == '1');
      }
    return bm;
  }
  ++at;  // the single whitespace byte before the raster
  // Rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes, and the last 6 bits are
  // not used.
  const size_t bpl = (static_cast<size_t>(w) + 7) / 8;
  // One test for the whole raster lets the loop index without checks. With both sides at 65536 the
  // raster is 8192 x 65536 = 536870912 bytes, which a 32-bit size_t still holds.
  if (f.size() < at + bpl * static_cast<size_t>(h)) die(shown(path) + ": PBM data end early");
  // The leftmost pixel is the highest bit: x = 10 lies in byte 1 of its row and is shifted down by
  // 7 - 2 = 5.
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x)
      bm.set(x, y, (static_cast<uint8_t>(f[at + y * bpl + x / 8]) >> (7 - x % 8)) & 1);
  return bm;
}

// A PCX through the reader's own line store, so the page is seen as zorbel
// sees it; plane 0 of each line gives the pixels. Sets *dpi from the header.
zp::Bitmap read_pcx(const std::string& path, bool in_invert, int* dpi) {
  const zorbel::Observer quiet;
  int filefound = 0;
  if (zorbel::Valid_PCX(quiet, &filefound, path.c_str()) != 0) die(shown(path) + " is not a usable PCX file");
  zorbel::LineStore store;
  if (zorbel::PCXRead(quiet, store, path.c_str(), SIZE_MAX) != 0) die(shown(path) + " is not a usable PCX file");
  // Must be open before the loop, whose getpixel calls may reload lines from it, and stay open
  // until the last line is copied.
  store.virtfd = std::fopen(path.c_str(), "rb");  // serves lines the heap had no room for
  if (!store.virtfd) die("cannot read " + shown(path) + ": " + std::strerror(errno));
  const zorbel::PCXFileHDR& h = store.PCXInfo;
  *dpi = h.resX;
  // Both limits are part of the page, hence the + 1: columns 0 to 799 make 800 pixels.
  zp::Bitmap bm(h.maxX - h.minX + 1, store.picturey);
  for (int y = 0; y < bm.height; ++y) {
    // getpixel is called only for its side effect of filling the line pointer, so its result is
    // dropped and the pointer is read again afterwards.
    if (!store.lineptrptr[y]) zorbel::getpixel(store, 0, y);  // reloads line y
    const uint8_t* line = store.lineptrptr[y];
    // Bits read straight from the line: getpixel counts the last column as outside.
    for (int x = 0; x < bm.width; ++x) bm.set(x, y, static_cast<uint8_t>(((line[x / 8] >> (7 - x % 8)) & 1) ^ in_invert));
  }
  std::fclose(store.virtfd);
  store.virtfd = nullptr;
  zorbel::release_store(store);
  return bm;
}

// A binary PGM (P5) of the gray scan, written whole or removed.
void write_pgm(const zs::GrayScan& scan, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + shown(path) + ": " + std::strerror(errno));
  // The header ends in a single newline and the pixels follow at once, one byte each, with 255 as
  // the highest level.
  bool ok = std::fprintf(f, "P5\n%d %d\n255\n", scan.width, scan.height) > 0;
  ok = ok && std::fwrite(scan.px.data(), 1, scan.px.size(), f) == scan.px.size();
  // Saved before fclose can change errno; the message uses it only if the writing itself failed.
  const int write_errno = errno;
  // The file is closed whether or not the writing worked. Closing flushes the rest of the buffer
  // and so can fail on its own.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    die("cannot write " + shown(path) + ": " + std::strerror(ok ? errno : write_errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);

  struct stat in_st {};
  if (::stat(o.in.c_str(), &in_st) != 0) die("cannot read " + shown(o.in) + ": " + std::strerror(errno));
  // Tested before anything is opened for writing, since opening OUT would already empty the input
  // if both were one file.
  if (same_file(in_st, o.out))
    die("writing " + shown(o.out) + " would overwrite the input");

  // read_pbm works on these bytes; for a PCX only the first two matter here, and read_pcx opens
  // the path itself.
  const std::string head = slurp(o.in);
  // Zero means unknown and stays so for a PBM, which carries no resolution.
  int in_dpi = 0;
  zp::Bitmap clean;
  if (head.size() >= 2 && head[0] == 'P' && (head[1] == '1' || head[1] == '4')) {
    clean = read_pbm(o.in, head);
    // read_pbm takes 1 as ink in any case, so the flip is done here; read_pcx does its own while
    // copying the bits.
    if (o.in_invert)
      for (int y = 0; y < clean.height; ++y)
        for (int x = 0; x < clean.width; ++x) clean.set(x, y, clean.get(x, y) ^ 1);
  } else {
    clean = read_pcx(o.in, o.in_invert, &in_dpi);
  }
  // --from-dpi wins over the PCX header, and 400 is used when neither gives a resolution. The
  // result is above zero, as the division below needs.
  if (o.from_dpi) in_dpi = o.from_dpi;
  if (in_dpi <= 0) in_dpi = 400;
  int out_dpi = in_dpi;
  if (o.to_dpi) {
    // From 400 to 300 dpi the factor is 300 / 400 = 0.75.
    o.ch.scale = static_cast<double>(o.to_dpi) / in_dpi;
    out_dpi = o.to_dpi;
  } else if (o.scale_given) {
    // A 400 dpi page at scale 1.5 becomes 600 dpi. The cap is applied before rounding: 1200 dpi at
    // scale 100 would give 120000, more than the 16-bit resolution field of a PCX header holds.
    out_dpi = static_cast<int>(std::lround(std::min(65535.0, in_dpi * o.ch.scale)));
  }

  std::string err;
  if (o.gray) {
    const zs::GrayScan scan = zs::simulate_gray(clean, o.ch, &err);
    // The simulators report failure through err alone, so it is tested before OUT is touched.
    if (!err.empty()) die(err);
    write_pgm(scan, o.out);
    // The resolution appears only in this message, as the PGM header written above has no place
    // for it.
    std::printf("%s: %d x %d at %d dpi, gray\n", shown(o.out).c_str(), scan.width, scan.height, out_dpi);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const zp::Bitmap scan = zs::simulate(clean, o.ch, &err);
  if (!err.empty()) die(err);
  if (!zp::write_pcx(scan, o.out, out_dpi, false, o.planes, &err)) die(shown(err));
  std::printf("%s: %d x %d at %d dpi\n", shown(o.out).c_str(), scan.width, scan.height, out_dpi);
  // OUT is complete by now; status 1 here means that the line above could not be written.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
