// zorbel-print: prints a file as framed blocks of dot cells onto page images
// that zorbel reads back after printing and scanning.
//
//   zorbel-print [options] FILE     (FILE - : standard input)
//
// Pages are PREFIX-1.pcx, PREFIX-2.pcx, ... (or .pbm), or one PREFIX.pdf;
// with --out - one PDF (or PBM stream) on standard output. On a terminal,
// standard error shows a progress line while the pages are written.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli.hpp"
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
    "Prints FILE (- for standard input) as blocks of dot cells onto page images for zorbel.\n"
    "\n"
    "  --page a4|letter     paper size (default a4)\n"
    "  --dpi N              resolution of the pages, 100..1200 (default 400)\n"
    "  --pitch PX           mark pitch in pixels, 6..100 (default 11 at 400 dpi, 15 with --recovery 0)\n"
    "  --pitch-mm MM        mark pitch in millimetres\n"
    "  --payload N          payload bytes per block, 1..65535 (default: seven blocks a column,\n"
    "                       three columns: about 26,000 bytes of a large file per A4 page at 400\n"
    "                       dpi, recovery blocks included; 17984 with --recovery 0)\n"
    "  --dense              pitch 8 at 400 dpi, six blocks a column, four columns: about 53,900\n"
    "                       bytes of a large file per A4 page at 400 dpi (68640 with --recovery 0),\n"
    "                       for flat, sharp scans at the printed resolution\n"
    "  --columns N          block columns per page (default: as many as fit)\n"
    "  --recovery N         recovery blocks per group of up to 12 data blocks, 0..16 (default 3);\n"
    "                       0 prints the data blocks alone\n"
    "  --format pcx|pbm|pdf page format (default pcx; pdf with --out -)\n"
    "  --out PREFIX         output name prefix (default: FILE's name without extension);\n"
    "                       PREFIX - is standard output: one PDF, or PBM pages one after another\n"
    "  --name NAME          the file's name as the blocks carry it and the label shows it\n"
    "                       (default: FILE's name; stdin when FILE is -)\n"
    "  --invert             PCX with ink as clear bits (read with zorbel -i)\n"
    "  --calibration        add a calibration block before the data blocks\n"
    "  --no-label           no label (file, page, blocks, how to scan) in the left margin\n"
    "  --force              write over files of the output names (without it, a file of\n"
    "                       one of the names stops the job before anything is written)\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

// The command line: the job, where its input comes from, and whether the
// format was chosen (--out - makes a PDF unless told otherwise).
struct Command {
  zp::JobOptions job;
  std::string input;  // the path to read, or "-"
};

Command parse(int argc, char** argv) {
  Command cmd;
  zp::JobOptions& o = cmd.job;
  std::vector<std::string> files;
  bool format_given = false;
  std::string name;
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
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    } else if (arg == "--version") {
      zorbel::cli::version();
    } else if (arg == "--page") {
      const std::string page = val();
      if (page != "a4" && page != "letter") die("--page is a4 or letter, not '" + shown(page) + "'");
      o.paper = page == "letter" ? zp::Paper::letter : zp::Paper::a4;
    } else if (arg == "--dpi") {
      o.dpi = whole(arg, val(), zp::kMinDpi, zp::kMaxDpi);
    } else if (arg == "--pitch") {
      o.pitch = whole(arg, val(), zp::kMinPitch, zp::kMaxPitch);
    } else if (arg == "--pitch-mm") {
      o.pitch_mm = real(arg, val(), zp::kMinPitchMm, zp::kMaxPitchMm);
    } else if (arg == "--payload") {
      o.payload = whole(arg, val(), zp::kMinPayload, zp::kMaxPayload);
    } else if (arg == "--columns") {
      o.columns = whole(arg, val(), zp::kMinColumns, zp::kMaxColumns);
    } else if (arg == "--recovery") {
      o.recovery = whole(arg, val(), zp::kMinRecovery, zp::kMaxRecovery);
    } else if (arg == "--format") {
      const std::string format = val();
      if (format != "pcx" && format != "pbm" && format != "pdf")
        die("--format is pcx, pbm or pdf, not '" + shown(format) + "'");
      o.format = format == "pdf" ? zp::PageFormat::pdf : format == "pbm" ? zp::PageFormat::pbm : zp::PageFormat::pcx;
      format_given = true;
    } else if (arg == "--out") {
      o.out = val();
      if (o.out.empty()) die("--out needs a prefix");
    } else if (arg == "--name") {
      name = val();
      if (name.empty()) die("--name needs a name");
    } else if (arg == "--invert") {
      flag();
      o.invert = true;
    } else if (arg == "--calibration") {
      flag();
      o.calibration = true;
    } else if (arg == "--dense") {
      flag();
      o.dense = true;
    } else if (arg == "--no-label") {
      flag();
      o.label = false;
    } else if (arg == "--force") {
      flag();
      o.force = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      die("unknown option " + shown(arg) + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) die(files.empty() ? "no FILE given (see --help)" : "one FILE at a time (see --help)");
  cmd.input = files[0];
  // The job's file is the name it carries and shows: FILE's own, unless named.
  o.file = !name.empty() ? name : cmd.input == "-" ? "stdin" : cmd.input;
  if (o.out == "-") {
    o.stream = stdout;
    if (!format_given) o.format = zp::PageFormat::pdf;
  }
  const std::string conflict = zp::check_job(o);
  if (!conflict.empty()) die(conflict);
  return cmd;
}

std::vector<uint8_t> read_input(const std::string& path, off_t size) {
  const bool piped = path == "-";
  std::FILE* f = piped ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) die("cannot read " + shown(path) + ": " + std::strerror(errno));
  std::vector<uint8_t> data;
  // The whole file, once: no doubling while it is read.
  if (size > 0 && static_cast<uint64_t>(size) <= 0xFFFFFFFFu) data.reserve(static_cast<size_t>(size));
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + n);
    if (data.size() > 0xFFFFFFFFu) die(shown(path) + " is larger than 4 GiB, more than a block header can carry");
  }
  const bool bad = std::ferror(f) != 0;
  const int e = errno;
  if (!piped) std::fclose(f);
  if (bad) die("cannot read " + shown(piped ? std::string("standard input") : path) + ": " + std::strerror(e));
  return data;
}

// "a-1.pcx, a-2.pcx and a-3.pcx exist already; ...": the first few names
// of those in the way, and how many more.
std::string in_the_way_text(const std::vector<std::string>& taken) {
  constexpr size_t kNamed = 4;
  const size_t named = taken.size() > kNamed + 1 ? kNamed : taken.size();
  std::string text;
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named && named == taken.size() ? " and " : ", ";
    text += shown(taken[i]);
  }
  if (named < taken.size()) text += " and " + std::to_string(taken.size() - named) + " more";
  return text + (taken.size() == 1 ? " exists already; nothing is written (--force writes over it)"
                                   : " exist already; nothing is written (--force writes over them)");
}

// The progress line on standard error while the pages are written, when
// that is a terminal: from half a second on (a short job shows none),
// redrawn in place at most four times a second, and gone at the end.
struct Progress {
  const zp::JobPlan& plan;
  bool on = false;
  timespec start{};
  double shown_at = -1;
  size_t width = 0;  // of the line on the screen
};

double seconds_since(const timespec& t0) {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec - t0.tv_sec) + static_cast<double>(t.tv_nsec - t0.tv_nsec) / 1e9;
}

void show_progress(Progress& p, int pages_written) {
  if (!p.on) return;
  const double now = seconds_since(p.start);
  if (now < 0.5 || now - p.shown_at < 0.25) return;
  std::string line = std::string(zorbel::cli::tool_name()) + ": " + zp::progress_line(p.plan, pages_written, now);
  const size_t width = line.size();
  if (line.size() < p.width) line.append(p.width - line.size(), ' ');  // over a longer line before
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  p.width = width;
  p.shown_at = now;
}

void clear_progress(const Progress& p) {
  if (p.width > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(p.width), "");
}

// What the job makes, for the person or script that started it: the blocks,
// the pages, what a page holds and what this file takes of it.
void summary(std::FILE* out, const zp::JobOptions& o, const zp::JobPlan& plan, size_t file_size) {
  const zorbel::recover::Spread& spread = plan.recovery.spread;
  std::fprintf(out, "blocks: %zu%s\n", plan.data_blocks, o.calibration ? " and a calibration block" : "");
  if (spread.groups > 0)
    std::fprintf(out, "recovery blocks: %d (%d a group, %d group%s of up to %d data blocks)\n",
                 zorbel::recover::recovery_blocks(spread), spread.parity, spread.groups, spread.groups == 1 ? "" : "s",
                 zp::kGroupSize);
  std::fprintf(out, "pages: %d\n", plan.pages);
  std::fprintf(out, "payload bytes per block: %d\n", plan.per_block);
  // A page's capacity: for a file of full groups, net of the recovery blocks
  // the options ask for (a short file's groups may get fewer).
  const long per_page = static_cast<long>(plan.per_page) * plan.per_block;
  const int parity = o.recovery < 0 ? zp::kDefaultRecovery : o.recovery;
  if (spread.groups > 0)
    std::fprintf(out, "payload bytes per page: %ld (%d blocks, net of recovery blocks in full groups)\n",
                 per_page * zp::kGroupSize / (zp::kGroupSize + parity), plan.per_page);
  else
    std::fprintf(out, "payload bytes per page: %ld (%d blocks)\n", per_page, plan.per_page);
  if (plan.pages > 1)
    std::fprintf(out, "this file: %zu bytes on %d pages, %zu a page\n", file_size, plan.pages,
                 file_size / static_cast<size_t>(plan.pages));
  else
    std::fprintf(out, "this file: %zu byte%s on 1 page\n", file_size, file_size == 1 ? "" : "s");
}

}  // namespace

int run(int argc, char** argv) {
  const Command cmd = parse(argc, argv);
  const zp::JobOptions& o = cmd.job;
  const bool piped = cmd.input == "-";

  struct stat input;
  if ((piped ? ::fstat(STDIN_FILENO, &input) : ::stat(cmd.input.c_str(), &input)) != 0)
    die("cannot read " + shown(piped ? std::string("standard input") : cmd.input) + ": " + std::strerror(errno));
  if (S_ISDIR(input.st_mode)) die(shown(cmd.input) + " is a directory");
  if (piped && ::isatty(STDIN_FILENO)) die("standard input is a terminal: pipe the file in, or give its name");
  if (o.stream != nullptr && ::isatty(STDOUT_FILENO))
    die("standard output is a terminal: redirect it to a file or a pipe for --out -");
  const std::vector<uint8_t> data = read_input(cmd.input, input.st_size);

  const zp::JobPlan plan = zp::job_plan(o, data);
  // With the pages on standard output, what is said goes to standard error.
  std::FILE* const info = o.stream != nullptr ? stderr : stdout;
  if (plan.name.changed) {
    const std::string stored = plan.name.name + "." + plan.name.ext;
    if (info != stderr) std::fprintf(stderr, "note: %s is stored as %s\n", shown(o.file).c_str(), stored.c_str());
    // Said before any page: a script that restores the file needs the name.
    std::fprintf(info, "stored as: %s\n", stored.c_str());
    std::fflush(info);
  }
  if (!plan.error.empty()) die(shown(plan.error));
  // Checked against the input before anything is written, --force or not.
  for (const std::string& n : plan.names)
    if (same_file(input, n)) die("writing " + shown(n) + " would overwrite the input");
  // Nor any other file of the names, unless told to: all of them before the
  // first page, so that a job never stops half-written at a file in its way.
  const std::vector<std::string> in_the_way = zp::outputs_in_the_way(plan.names);
  if (!o.force && !in_the_way.empty()) die(in_the_way_text(in_the_way));

  Progress progress{plan};
  progress.on = ::isatty(STDERR_FILENO) != 0;
  ::clock_gettime(CLOCK_MONOTONIC, &progress.start);
  const std::string err = zp::write_job(o, plan, data, in_the_way, [&](int pages) { show_progress(progress, pages); });
  clear_progress(progress);
  if (!err.empty()) die(shown(err));

  summary(info, o, plan, data.size());
  if (o.stream != nullptr)
    std::fprintf(info, "wrote %d page%s to standard output\n", plan.pages, plan.pages == 1 ? "" : "s");
  for (const std::string& n : plan.names) std::fprintf(info, "wrote %s\n", shown(n).c_str());
  return std::fflush(stdout) == 0 && std::fflush(stderr) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // The buffers of run were freed while the exception unwound, so there is memory again to build
    // this message.
    die("not enough memory for the file and one page");
  }
}
