// zorbel-inspect: the debug view. Reads one scan (one page of a multi-page
// file) as zorbel does, with the reader's trace attached, and draws what it
// saw over the page as the reader saw it (binarized and straightened where
// the scan is no PCX): frames with their block numbers, the sync bar line,
// marks measured and repaired, and every line's sample points coloured by
// how the line read. A summary per block goes to standard output, what the
// page looks like (the measures zorbel takes of a page that reads nothing),
// and hints on what is wrong with a scan that cannot work. Exit status 4
// when no block was accepted.
//
//   zorbel-inspect [options] SCAN [-i] OUT.png|OUT.ppm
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

// Parses the command line, checks both paths, then reads the page twice: read_scan gives the
// transcript and the trace of what the reader found, load_scan gives the pixels that the trace is
// drawn over. The picture is written to OUT before the report is printed; only the transcript
// comes earlier. The helpers return no error codes: a failure ends the tool through die, with
// status 1. The trace also supplies the count of accepted blocks, which decides between status 0
// and 4.
const char* zorbel::cli::tool_name() { return "zorbel-inspect"; }

using zorbel::cli::die;
using zorbel::cli::same_file;
using zorbel::cli::shown;
using zorbel::cli::whole;

namespace {

// As zorbel's status when nothing was found.
constexpr int kNothingAccepted = 4;

const char* const kUsage =
    "usage: zorbel-inspect [options] SCAN [-i] OUT\n"
    "Reads SCAN as zorbel does and draws what the reader saw over the page as it\n"
    "read it (binarized and straightened, for a scan that is no PCX): a PNG, or a\n"
    "PPM when OUT ends in .ppm. Then a summary per block, numbered as in its file,\n"
    "what the page looks like (ink, mark pitch, skew, which way up; for a gray\n"
    "scan contrast, noise, light and edges), and hints on what keeps it from\n"
    "reading: turned, upside down or sideways, inverted, too little contrast,\n"
    "uneven light, blur, too low a resolution. No fragment or info file is written.\n"
    "SCAN: PCX, PNG, TIFF, JPEG, PNM, BMP or PDF, as zorbel takes them.\n"
    "\n"
    "  -i            the scan is inverted (as zorbel -i)\n"
    "  --page N      the page of a multi-page TIFF or PDF (default 1)\n"
    "  --scale N     one picture pixel for every N x N scan pixels (default 1)\n"
    "  --transcript  print the reader's own transcript before the summary\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 when a block was accepted; 4 when none was (the picture and\n"
    "the hints are written all the same); 1 after an error.\n";



struct Options {
  std::string scan, out;
  bool inverted = false;
  // Counted from 1, as typed; main passes page - 1 to the reader.
  int page = 1;
  int scale = 1;
  bool transcript = false;
};

// Options and file names may come in any order, and a repeated option keeps its last value.
// Exactly two names must remain, SCAN first. In "SCAN -i OUT" the -i is the inversion switch and
// takes no value, so OUT is still the second name.
Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes "--scale 4" from the next argument and moves i past it; for "--scale=4" it cuts the 8
    // characters of "--scale=" off the front. The cut is not checked, so call this only after is()
    // has matched the same name.
    auto value = [&](const char* name) {
      const std::string eq = std::string(name) + "=";
      if (arg == name) {
        if (i + 1 >= argc) die(std::string(name) + " needs a value");
        return std::string(argv[++i]);
      }
      return arg.substr(eq.size());
    };
    // The '=' is part of the match, so "--scales" is not taken for --scale and ends up as an
    // unknown option.
    auto is = [&](const char* name) { return arg == name || arg.rfind(std::string(name) + "=", 0) == 0; };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (arg == "--version") {
      zorbel::cli::version();
    } else if (arg == "-i") {
      o.inverted = true;
    } else if (arg == "--transcript") {
      o.transcript = true;
    } else if (is("--scale")) {
      o.scale = whole("--scale", value("--scale"), 1, 64);
    } else if (is("--page")) {
      o.page = whole("--page", value("--page"), 1, 65535);
    } else if (arg == "--") {
      // Everything after "--" is a file name, even with a leading dash. The loop runs i up to
      // argc, which ends the outer loop too.
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      die("unknown option " + shown(arg) + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) die("give SCAN and OUT (see --help)");
  o.scan = files[0];
  o.out = files[1];
  return o;
}

// Only s is folded to lower case, so tail must be given in lower case: "OUT.PPM" ends with ".ppm".
// The size check keeps the index s.size() - n + i from wrapping around.
bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

// Writes all of bytes or ends the tool; a file that came out incomplete is removed, so that no
// cut-off picture is left behind.
void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) die("cannot write " + shown(path) + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Kept now, because fclose may change errno.
  const int write_errno = errno;
  // fclose comes first in the test, so the file is closed after a short write as well. It also
  // flushes what is still buffered, so a full disk may show up only here.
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
  // Compared by device and inode, so a link to the scan is caught too. An OUT that does not exist
  // yet passes.
  if (same_file(in_st, o.out))
    die("writing " + shown(o.out) + " would overwrite the scan");
  if (S_ISDIR(in_st.st_mode)) die(shown(o.scan) + " is a directory, not an image file");
  if (!zorbel::is_image_file(o.scan.c_str()))
    die(shown(o.scan) + " is not an image file (neither a PCX nor a format that scanners save)");

  const std::size_t budget = zorbel::line_store_budget();
  std::string err;
  zi::ScanInfo info;
  // The page count has to be known before --page can be checked against it.
  if (!zi::scan_pages(o.scan, &info, &err)) die(shown(o.scan) + ": " + err);
  if (o.page > info.pages)
    die(shown(o.scan) + " has " + std::to_string(info.pages) + (info.pages == 1 ? " page" : " pages"));
  const int page = o.page - 1;
  zi::Reading reading;
  if (!zi::read_scan(o.scan, page, o.inverted, budget, &reading, &err)) die(shown(o.scan) + ": " + err);
  // Printed before the check below, so that the transcript is also seen for a scan that turns out
  // not to be usable.
  if (o.transcript) std::fputs(reading.transcript.c_str(), stdout);
  if (!reading.usable)
    die(shown(o.scan) + (info.kind == zorbel::ImageKind::pcx
                             ? std::string(" is not a usable PCX file")
                             : std::string(" is not a readable ") + zorbel::image_kind_name(info.kind) + " image"));

  zorbel::LineStore store;
  // Declared outside the try block because the exit status needs it at the end.
  int accepted = 0;
  try {
    // Must get the same page, inversion and budget as read_scan did, since the trace from that
    // read is drawn over these lines.
    if (!zi::load_scan(o.scan, page, o.inverted, budget, &store, &info, &err)) die(shown(o.scan) + ": " + err);
    // Multiplied in 64 bits, as 65536 x 65536 would already overflow an int. The limit is tested
    // before draw makes the picture.
    const int64_t pixels = int64_t{zi::scaled(store.picturex, o.scale)} * zi::scaled(store.picturey, o.scale);
    if (pixels > zi::kMaxPicturePixels)
      die("a picture of " + std::to_string(store.picturex) + " x " + std::to_string(store.picturey) +
          " pixels at scale " + std::to_string(o.scale) + " is too large; use a larger --scale");
    const zi::Picture pic = zi::draw(store, reading.trace, o.scale);
    const zorbel::PageLook look = zi::look_of(store, info);
    // The picture and the page's measures are both taken from the store, so it can go only now,
    // before the picture is encoded.
    if (store.virtfd != nullptr) std::fclose(store.virtfd);
    store.virtfd = nullptr;
    zorbel::release_store(store);
    // Any ending but .ppm gets a PNG, even a name such as "page.jpg".
    const std::string bytes = ends_with(o.out, ".ppm") ? zi::ppm_bytes(pic) : zi::png_bytes(pic);
    if (bytes.empty()) die("cannot make the PNG picture");
    write_file(o.out, bytes);
    // A page that reads nothing as it is: would it read the other way round?
    int accepted_other = -1;
    accepted = zi::accepted_blocks(reading.trace);
    if (accepted == 0) {
      // A second reading with the inversion flipped, made only when the first accepted nothing. If
      // it fails, that is no error: accepted_other stays -1, whereas 0 means that the flipped page
      // was read and gave no block either.
      zi::Reading other;
      if (zi::read_scan(o.scan, page, !o.inverted, budget, &other, &err)) accepted_other = zi::accepted_blocks(other.trace);
    }
    if (info.pages > 1) std::printf("page %d of %d\n", o.page, info.pages);
    if (info.kind != zorbel::ImageKind::pcx) {
      // One line printed in pieces, for example the format's name followed by ", 8-bit, 300 dpi,
      // turned 1.50 degrees upright".
      std::printf("%s, %d-bit, ", zorbel::image_kind_name(info.kind), info.source_depth);
      if (info.dpi > 0)
        std::printf("%d dpi", info.dpi);
      else
        std::printf("resolution unknown");
      if (info.straightened) std::printf(", turned %.2f degrees upright", info.skew);
      std::printf("\n");
    }
    std::fputs(zi::legend().c_str(), stdout);
    std::fputs(zi::summary(reading.trace).c_str(), stdout);
    std::fputs(zi::look_lines(look).c_str(), stdout);
    for (const std::string& h : zi::hints(info, reading.trace, o.inverted, accepted_other, look))
      std::printf("hint: %s\n", h.c_str());
    std::printf("wrote %s: %d x %d\n", shown(o.out).c_str(), pic.width, pic.height);
  } catch (const zorbel::Fatal& fatal) {
    die(shown(o.scan) + ": " + zorbel::cp437_to_utf8(fatal.text));
  } catch (const std::bad_alloc&) {
    die("not enough memory");
  }
  // The report is buffered, so a failed write may appear only here; it gives status 1 even when
  // blocks were accepted.
  if (std::fflush(stdout) != 0) return 1;
  return accepted > 0 ? 0 : kNothingAccepted;
}
