// zorbel-inspect: the debug view. Reads one scan as zorbel does, with the
// reader's trace attached, and draws what it saw over the scan: frames, the
// sync bar line, marks measured and repaired, and every line's sample points
// coloured by how the line read. A summary per block goes to standard output.
//
//   zorbel-inspect [options] SCAN.pcx [-i] OUT.png|OUT.ppm
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli.hpp"
#include "zorbel/inspect.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"

namespace zi = zorbel::inspect;

const char* zorbel::cli::tool_name() { return "zorbel-inspect"; }

using zorbel::cli::die;
using zorbel::cli::same_file;
using zorbel::cli::shown;
using zorbel::cli::whole;

namespace {

const char* const kUsage =
    "usage: zorbel-inspect [options] SCAN.pcx [-i] OUT\n"
    "Reads SCAN as zorbel does and draws what the reader saw over it: a PNG, or a\n"
    "PPM when OUT ends in .ppm. No fragment or info file is written anywhere.\n"
    "\n"
    "  -i            the scan is inverted (as zorbel -i)\n"
    "  --scale N     one picture pixel for every N x N scan pixels (default 1)\n"
    "  --transcript  print the reader's own transcript before the summary\n"
    "  --help        show this text\n";



struct Options {
  std::string scan, out;
  bool inverted = false;
  int scale = 1;
  bool transcript = false;
};

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "-i") {
      o.inverted = true;
    } else if (arg == "--transcript") {
      o.transcript = true;
    } else if (arg == "--scale" || arg.rfind("--scale=", 0) == 0) {
      std::string v;
      if (arg == "--scale") {
        if (i + 1 >= argc) die("--scale needs a value");
        v = argv[++i];
      } else {
        v = arg.substr(8);
      }
      o.scale = whole("--scale", v, 1, 64);
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      die("unknown option " + shown(arg) + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) die("give SCAN.pcx and OUT (see --help)");
  o.scan = files[0];
  o.out = files[1];
  return o;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) die("cannot write " + shown(path) + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int write_errno = errno;
  if (std::fclose(f) != 0 || !written) {
    std::remove(path.c_str());
    die("cannot write " + shown(path) + ": " + std::strerror(written ? errno : write_errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);

  struct stat in_st {};
  if (::stat(o.scan.c_str(), &in_st) != 0) die("cannot read " + shown(o.scan) + ": " + std::strerror(errno));
  if (same_file(in_st, o.out))
    die("writing " + shown(o.out) + " would overwrite the scan");

  const std::size_t budget = zorbel::line_store_budget();
  zi::Reading reading;
  std::string err;
  if (!zi::read_scan(o.scan, o.inverted, budget, &reading, &err)) die(shown(o.scan) + ": " + err);
  if (o.transcript) std::fputs(reading.transcript.c_str(), stdout);
  if (!reading.usable) die(shown(o.scan) + " is not a usable PCX file");

  zorbel::LineStore store;
  try {
    if (!zi::load_scan(o.scan, o.inverted, budget, &store, &err)) die(shown(o.scan) + ": " + err);
    const int64_t pixels = int64_t{zi::scaled(store.picturex, o.scale)} * zi::scaled(store.picturey, o.scale);
    if (pixels > zi::kMaxPicturePixels)
      die("a picture of " + std::to_string(store.picturex) + " x " + std::to_string(store.picturey) +
          " pixels at scale " + std::to_string(o.scale) + " is too large; use a larger --scale");
    const zi::Picture pic = zi::draw(store, reading.trace, o.scale);
    std::fclose(store.virtfd);
    store.virtfd = nullptr;
    zorbel::release_store(store);
    write_file(o.out, ends_with(o.out, ".ppm") ? zi::ppm_bytes(pic) : zi::png_bytes(pic));
    std::fputs(zi::legend().c_str(), stdout);
    std::fputs(zi::summary(reading.trace).c_str(), stdout);
    std::printf("wrote %s: %d x %d\n", shown(o.out).c_str(), pic.width, pic.height);
  } catch (const zorbel::Fatal& fatal) {
    die(shown(o.scan) + ": " + zorbel::cp437_to_utf8(fatal.text));
  } catch (const std::bad_alloc&) {
    die("not enough memory");
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
