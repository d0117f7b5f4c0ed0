// robustness: how well a printed page survives the way to the scan file, and
// how much a page carries. For every layout and every cell of a grid of scan
// channel settings it prints one page of random bytes with the printer's code,
// passes the page through simulate, writes the scan as PCX and reads it with
// the program's own image loop in-process (dorecog, a batch console, a trace
// attached, the payloads kept in memory and joined as the reassembly would).
//
//   robustness [--layouts SET] [--grid SET] [--jobs N] [--seed N] [--seeds N] [--tsv FILE] [--md FILE] [--plot PREFIX]
//   robustness files ...   (whole files of several pages: files.cpp)
//
//   --layouts default | dense | presets | sweep400 | sweep600 | sweep
//   --grid    full | core | aim
//
// Output: one TSV line per (layout, cell) and a Markdown report; --plot writes
// gnuplot data (accepted share against rotation and against speckle).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.hpp"
#include "workers.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/restore.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/state.hpp"
#include "zorbel/trace.hpp"

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

using robustness::Config;
using robustness::bytes_per_page;
using robustness::layouts;
using robustness::override;
using robustness::Cell;
using robustness::grid;
using robustness::is_aim;

// ------------------------------------------------------------------ one task

struct Result {
  // Both are indices, config into the layout list and cell into that layout's own grid. run_cell
  // leaves them 0 and the task in run_all fills them in. Labels are looked up through them,
  // because a std::string member would break the trivially copyable record that travels between
  // processes.
  size_t config = 0, cell = 0;
  // These count blocks up to wrong, and text lines from ecc on. located is accepted plus rejected,
  // and wrong is a part of accepted, not a third class beside it.
  int printed = 0, located = 0, accepted = 0, wrong = 0, ecc = 0, secc = 0, retried = 0;
  // bytes adds up what the accepted blocks claim to hold, wrong ones included; file_bytes is the
  // length of the restored file, 0 when there is none.
  long bytes = 0, file_bytes = 0;
  bool identical = false;
  double read_ms = 0;
  bool traced = false;  // the line counts come from the reader's trace
};

// A page together with the bytes it was made from, so that run_cell can check each payload and the
// whole file against them. One Printed serves all the cells of a layout within a worker.
struct Printed {
  zp::Bitmap page;
  std::vector<uint8_t> data;
  std::string name;  // the restored file's name
  int blocks = 0;
};

// Fills one page exactly: the data is as long as the blocks that fit, so 10 blocks of 90 bytes
// would take 900 random bytes. The result depends only on the layout and the seed, so workers that
// each print the same layout get the same page.
Printed print_page(const Config& c, uint64_t seed) {
  Printed p;
  const int n = zp::blocks_per_page(c.lay, c.page, c.per_block);
  p.data.resize(static_cast<size_t>(n) * c.per_block);
  // The + 1 gives seed 0 the state 1; a xorshift generator that starts at 0 stays at 0 and would
  // print a page of zero bytes.
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (uint8_t& b : p.data) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<uint8_t>(s >> 24);
  }
  // The name and extension given here must agree with p.name below, by which run_cell looks for
  // the restored file.
  const std::vector<zp::BlockSpec> blocks = zp::split_file({"RND", "DAT", false}, p.data, c.per_block);
  zp::PagePlan plan = zp::layout_pages(c.lay, c.page, blocks);
  // Only the first page is kept, so a plan with more pages would count blocks that are never
  // scanned.
  if (plan.pages.size() != 1) throw std::runtime_error(c.label + ": the file does not fill exactly one page");
  p.page = std::move(plan.pages[0]);
  p.blocks = static_cast<int>(blocks.size());
  p.name = "RND.DAT";
  return p;
}

// Reads one cell. The scan goes through a PCX file in the worker's directory,
// as a user's would; the reader keeps the payloads in memory.
Result run_cell(const Config& c, const Printed& pr, const Cell& cell, const std::string& dir) {
  Result r;
  r.printed = pr.blocks;
  const zp::Bitmap scan = zs::simulate(pr.page, cell.ch);
  std::string err;
  const std::string pcx = dir + "/scan.pcx";
  // The resolution in the PCX header follows the scale of the scan; adding 0.5 before the cast
  // rounds to the nearest whole number, so 75 dpi at scale 0.5 gives 37.5 + 0.5 = 38.
  if (!zp::write_pcx(scan, pcx, static_cast<int>(c.dpi * cell.ch.scale + 0.5), false, 1, &err))
    throw std::runtime_error("cannot write scan.pcx: " + err);

  std::string transcript;
  zorbel::Console con = zorbel::make_test_console(&transcript);
  zorbel::Trace trace;
  zorbel::ImageOptions opt;
  opt.trace = &trace;
  bool fatal = false;
  // The clock covers read_image alone; simulating the scan, writing the PCX and restoring the file
  // stay outside read_ms.
  const auto t0 = std::chrono::steady_clock::now();
  // Declared outside the try so that it outlives a Fatal: the assignment then never happens, and
  // the counts below are taken from the result as it was constructed.
  zorbel::ImageResult image;
  try {
    image = zorbel::read_image(pcx, opt, zorbel::console_observer(con), zorbel::dorecog);
  } catch (const zorbel::Fatal&) {
    // Counted as what it left: no restored file.
    fatal = true;
  }
  r.read_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // What dorecog decided, each accepted payload against what was printed; the
  // file as the Restorer gives it back.
  int accepted = 0, rejected = 0, wrong = 0;
  long bytes = 0;
  zorbel::Restorer rs;
  for (const zorbel::PageResult& page : image.pages) {
    for (const zorbel::Attempt& a : page.attempts) {
      if (a.result == zorbel::kBlockRejected) ++rejected;
      // An attempt that is neither accepted nor rejected adds to no count, so it is missing from
      // located too.
      if (a.result != zorbel::kBlockAccepted) continue;
      ++accepted;
      bytes += a.blk.block_ocount;
      const std::vector<uint8_t>& got = a.blk.payload;
      // Block numbers start at 1: with 88 bytes a block, block 3 begins at byte 176. For block 0
      // this wraps to a huge offset, which does no harm because the test of block_no comes first
      // in the condition below.
      const size_t from = static_cast<size_t>(a.blk.block_no - 1) * static_cast<size_t>(c.per_block);
      // The range test has to stand before std::equal, which would otherwise read past the printed
      // data when a misread block number or length points beyond its end.
      const bool same = a.blk.block_no >= 1 && from + got.size() <= pr.data.size() &&
                        std::equal(got.begin(), got.end(), pr.data.begin() + static_cast<long>(from));
      wrong += same ? 0 : 1;
    }
    // Pages go in with their wrong payloads as well, so that the restored file shows what a user
    // would get and not what the comparison above knows.
    zorbel::restore_page(rs, page);
  }
  std::vector<uint8_t> got;
  // got stays empty after a Fatal, when the name was misread, or when the file reached neither of
  // the two states; file_bytes is then 0 and the cell does not count as identical.
  if (!fatal)
    for (const zorbel::RestoredFile& f : zorbel::restore_files(rs))
      if (f.filename == pr.name && (f.state == zorbel::RestoredFile::State::restored ||
                                    f.state == zorbel::RestoredFile::State::rebuilt))
        got = f.bytes;

  // Setting the variable is enough, whatever its value: the console output collected during the
  // read then goes to stderr.
  if (std::getenv("ROBUSTNESS_TRANSCRIPT")) std::fprintf(stderr, "%s\n", transcript.c_str());
  if (std::getenv("ROBUSTNESS_KEEP")) {
    static int kept = 0;
    const std::string keep = std::string(std::getenv("ROBUSTNESS_KEEP")) + "/" + std::to_string(kept++);
    mkdir(keep.c_str(), 0700);
    std::rename(pcx.c_str(), (keep + "/scan.pcx").c_str());
    auto save = [&](const std::string& name, const std::vector<uint8_t>& bytes_out) {
      if (std::FILE* f = std::fopen((keep + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes_out.data(), 1, bytes_out.size(), f);
        std::fclose(f);
      }
    };
    if (!got.empty()) save(pr.name, got);
    save("orig.dat", pr.data);
  }
  // run_workers removes the worker's directory with rmdir, which succeeds only on an empty one. If
  // the scan was moved away above, there is nothing left to unlink and the failure is ignored.
  unlink(pcx.c_str());
  r.located = accepted + rejected;
  r.accepted = accepted;
  r.wrong = wrong;
  r.bytes = bytes;
  // Without trace blocks traced stays false, and the tables show "-" in place of a 0 that would
  // look like a measurement.
  if (!trace.blocks.empty()) {
    r.traced = true;
    for (const zorbel::TraceBlock& b : trace.blocks)
      for (const zorbel::TraceLine& l : b.lines) {
        // Lines are counted over all traced blocks, whether or not the block was accepted in the
        // end.
        r.ecc += l.ecc ? 1 : 0;
        r.secc += l.secc ? 1 : 0;
        r.retried += l.passes > 1 ? 1 : 0;
      }
  }
  r.file_bytes = static_cast<long>(got.size());
  r.identical = got == pr.data;
  return r;
}

// One row of 13 columns, used for the TSV file and for the progress output. The order has to match
// the header line that main writes, and the "-" of an untraced run keeps the columns in place.
std::string tsv_line(const Result& r, const std::vector<Config>& cs, const std::vector<std::vector<Cell>>& grids) {
  const Config& c = cs[r.config];
  const Cell& cell = grids[r.config][r.cell];
  std::ostringstream o;
  o << c.label << '\t' << c.dpi << '\t' << c.lay.pitch << '\t' << cell.name << '\t' << r.printed << '\t'
    << r.located << '\t' << r.accepted << '\t' << r.wrong << '\t' << (r.traced ? std::to_string(r.ecc) : "-") << '\t'
    << (r.traced ? std::to_string(r.secc) : "-") << '\t' << r.bytes << '\t' << (r.identical ? "yes" : "no") << '\t'
    << static_cast<long>(r.read_ms) << '\n';
  return o.str();
}

// --------------------------------------------------------------- the workers

// The tasks run in worker processes (workers.hpp), each with a directory for
// its scans.
std::vector<Result> run_all(const std::vector<Config>& cs, const std::vector<std::vector<Cell>>& grids, int jobs,
                            uint64_t seed) {
  // The tasks of one layout stand next to each other. A worker takes every jobs-th task in rising
  // order, so it finishes one layout before it meets the next, and a single cached page is enough.
  std::vector<std::pair<size_t, size_t>> tasks;
  for (size_t i = 0; i < cs.size(); ++i)
    for (size_t j = 0; j < grids[i].size(); ++j) tasks.emplace_back(i, j);
  // A worker prints a layout's page once for all its cells of that layout.
  size_t cached = SIZE_MAX;
  Printed pr;
  // cached and pr are captured by value and changed through mutable, so the cache lives in the
  // task object, and each forked worker goes on with a copy of its own. SIZE_MAX equals no layout
  // index, which makes the first task print its page.
  auto task = [&, cached, pr](size_t t, const std::string& dir) mutable {
    const auto [ci, ce] = tasks[t];
    if (cached != ci) {
      pr = print_page(cs[ci], seed);
      cached = ci;
    }
    Result r = run_cell(cs[ci], pr, grids[ci][ce], dir);
    r.config = ci;
    r.cell = ce;
    // Progress goes to stderr because stdout may carry the Markdown report.
    std::fprintf(stderr, "%s", tsv_line(r, cs, grids).c_str());
    return r;
  };
  auto describe = [&](size_t t) { return cs[tasks[t].first].label + " / " + grids[tasks[t].first][tasks[t].second].name; };
  // This throws if a worker failed, so no report is made from a partial set of results.
  std::vector<Result> all = robustness::run_workers<Result>("robustness", tasks.size(), jobs, task, describe);
  // Results arrive worker by worker, with two jobs as tasks 0, 2, 4 and then 1, 3, 5. Sorting
  // brings back the order of layouts and cells in which the TSV and the cells table list them.
  std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) {
    return a.config != b.config ? a.config < b.config : a.cell < b.cell;
  });
  return all;
}

// ------------------------------------------------------------------ reports

void describe(std::ostream& md, const Config& c) {
  // Writes a sentence without its full stop, which the caller adds. The bytes per page are worked
  // out for A4 and Letter at the layout's dpi, whatever page c.page describes.
  const zp::PrintLayout& l = c.lay;
  md << "pitch " << l.pitch << " px at " << c.dpi << " dpi, mark " << l.mark << ", dot " << l.dot << ", bar " << l.bar
     << ", frame top/side/bottom " << l.frame_top << "/" << l.frame_side << "/" << l.frame_bottom
     << ", gaps side/top/bar/bottom " << l.gap_side << "/" << l.gap_top << "/" << l.gap_bar << "/" << l.gap_bottom
     << ", " << l.per_column << " blocks a column, column gap " << c.page.column_gap << " px; block "
     << zp::block_width(l) << " px wide, " << zp::block_height(l, zorbel::format::block_line_count(c.per_block))
     << " px high, " << c.per_block << " bytes; " << bytes_per_page(l, zp::a4(c.dpi)) << " bytes per A4 page, "
     << bytes_per_page(l, zp::letter(c.dpi)) << " per Letter page";
}

void cells_table(std::ostream& md, const std::vector<Result>& rs, const std::vector<Config>& cs,
                 const std::vector<std::vector<Cell>>& grids) {
  for (size_t ci = 0; ci < cs.size(); ++ci) {
    md << "\n### " << cs[ci].label << " (" << cs[ci].dpi << " dpi)\n\n";
    describe(md, cs[ci]);
    // The leading full stop ends the sentence from describe, and the blank line after it is needed
    // for Markdown to see a table.
    md << ".\n\n| cell | blocks | located | accepted | wrong | lines by ECC | lines by pairs | bytes restored | identical | read ms |\n"
       << "|---|---:|---:|---:|---:|---:|---:|---:|:---:|---:|\n";
    int ok = 0, n = 0;
    for (const Result& r : rs) {
      if (r.config != ci) continue;
      ++n;
      ok += r.identical ? 1 : 0;
      md << "| " << grids[ci][r.cell].name << " | " << r.printed << " | " << r.located << " | " << r.accepted << " | "
         << (r.wrong ? "**" + std::to_string(r.wrong) + "**" : "0") << " | " << (r.traced ? std::to_string(r.ecc) : "-") << " | " << (r.traced ? std::to_string(r.secc) : "-") << " | "
         << r.bytes << " | " << (r.identical ? "yes" : "**no**") << " | " << static_cast<long>(r.read_ms) << " |\n";
    }
    md << "\nRestored byte-identically: " << ok << " of " << n << " cells.\n";
  }
}

// Density against robustness: one row per layout.
void density_table(std::ostream& md, const std::vector<Result>& rs, const std::vector<Config>& cs,
                   const std::vector<std::vector<Cell>>& grids) {
  md << "\n| layout | dpi | pitch | dot | block w x h | blocks/page | bytes per A4 page | bytes per Letter page | "
        "identical | share | aim cells identical | blocks accepted |\n"
     << "|---|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t ci = 0; ci < cs.size(); ++ci) {
    const Config& c = cs[ci];
    int ok = 0, n = 0, aim_ok = 0, aim_n = 0;
    long acc = 0, printed = 0;
    for (const Result& r : rs) {
      if (r.config != ci) continue;
      ++n;
      ok += r.identical;
      // Accepted blocks count here even when their payload was wrong; matrix_table takes those
      // off.
      acc += r.accepted;
      printed += r.printed;
      // The aim cells are counted a second time, as a subset of the n cells that go into the
      // share.
      if (is_aim(grids[ci][r.cell])) {
        ++aim_n;
        aim_ok += r.identical;
      }
    }
    const int h = zp::block_height(c.lay, zorbel::format::block_line_count(c.per_block));
    char share[32];
    // Rounded to a whole percent: 7 of 9 cells give "78 %". A layout without results shows 0
    // instead of dividing by zero.
    std::snprintf(share, sizeof share, "%.0f %%", n ? 100.0 * ok / n : 0.0);
    md << "| " << c.label << " | " << c.dpi << " | " << c.lay.pitch << " | " << c.lay.dot << " | "
       << zp::block_width(c.lay) << " x " << h << " | " << zp::blocks_per_page(c.lay, c.page, c.per_block) << " | "
       << bytes_per_page(c.lay, zp::a4(c.dpi)) << " | " << bytes_per_page(c.lay, zp::letter(c.dpi)) << " | " << ok
       << "/" << n << " | " << share << " | " << aim_ok << "/" << aim_n << " | " << acc << "/" << printed << " |\n";
  }
}

// Cells down, layouts across: accepted blocks, "ok" when byte-identical.
void matrix_table(std::ostream& md, const std::vector<Result>& rs, const std::vector<Config>& cs,
                  const std::vector<std::vector<Cell>>& grids) {
  // Collects the base names of all grids in the order first seen, since each layout has a grid of
  // its own and may lack a cell that another one has.
  std::vector<std::string> names;
  for (const auto& g : grids)
    for (const Cell& c : g)
      if (std::find(names.begin(), names.end(), c.base) == names.end()) names.push_back(c.base);
  md << "\n| cell |";
  for (const Config& c : cs) md << " " << c.label << " |";
  md << "\n|---|";
  for (size_t i = 0; i < cs.size(); ++i) md << ":---:|";
  md << "\n";
  for (const std::string& n : names) {
    md << "| " << n << " |";
    for (size_t ci = 0; ci < cs.size(); ++ci) {
      int runs = 0, same = 0, acc = 0, printed = 0, wrong = 0;
      // Results whose cells share a base name are pooled into one table entry, even if their full
      // names differ.
      for (const Result& r : rs)
        if (r.config == ci && grids[ci][r.cell].base == n) {
          ++runs;
          same += r.identical;
          acc += r.accepted - r.wrong;
          printed += r.printed;
          wrong += r.wrong;
        }
      // The test for no runs must come first, because 0 of 0 identical would otherwise read "ok".
      // Two runs of 20 blocks with 20 and 18 right, the second not identical, give "38/40".
      std::string v = runs == 0 ? "" : same == runs ? "ok" : std::to_string(acc) + "/" + std::to_string(printed);
      if (wrong) v += " (" + std::to_string(wrong) + " wrong)";
      md << " " << v << " |";
    }
    md << "\n";
  }
}

// gnuplot data: per layout, accepted share against rotation and against speckle.
void plot_data(const std::string& prefix, const std::vector<Result>& rs, const std::vector<Config>& cs,
               const std::vector<std::vector<Cell>>& grids) {
  std::ofstream rot(prefix + "-rotation.dat"), noise(prefix + "-speckle.dat"), dens(prefix + "-density.dat");
  dens << "# dpi pitch bytes_per_A4 share_identical_percent\n";
  for (size_t ci = 0; ci < cs.size(); ++ci) {
    // The quoted line heads the layout's data set, where gnuplot can take it as the title of the
    // curve.
    rot << "\"" << cs[ci].label << " " << cs[ci].dpi << "\"\n";
    noise << "\"" << cs[ci].label << " " << cs[ci].dpi << "\"\n";
    std::vector<std::pair<double, double>> rv, nv;
    for (const Result& r : rs) {
      if (r.config != ci) continue;
      const Cell& c = grids[ci][r.cell];
      const double share = r.printed ? 100.0 * r.accepted / r.printed : 0;
      // A negative rotation or speckle keeps the cell out of that curve, so a cell may feed both
      // curves, one or none.
      if (c.rotation >= 0) rv.emplace_back(c.rotation, share);
      // Speckle is a fraction and is plotted in percent, 0.02 as 2.
      if (c.speckle >= 0) nv.emplace_back(c.speckle * 100, share);
    }
    // Sorted by the x value, so that a line drawn through the points runs from left to right and
    // does not double back.
    std::sort(rv.begin(), rv.end());
    std::sort(nv.begin(), nv.end());
    for (auto [x, y] : rv) rot << x << " " << y << "\n";
    for (auto [x, y] : nv) noise << x << " " << y << "\n";
    // Two blank lines end a data set for gnuplot, which lets a script pick a layout by its index.
    rot << "\n\n";
    noise << "\n\n";
    int ok = 0, n = 0;
    for (const Result& r : rs)
      if (r.config == ci) {
        ++n;
        ok += r.identical;
      }
    dens << cs[ci].dpi << " " << cs[ci].lay.pitch << " " << bytes_per_page(cs[ci].lay, zp::a4(cs[ci].dpi)) << " "
         << (n ? 100.0 * ok / n : 0.0) << "\n";
  }
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: robustness [--layouts default|dense|default600|presets|reference|sweep400|sweep600|sweep]\n"
      "                  [--grid full|core|aim] [--jobs N] [--seed N] [--seeds N] [--tsv FILE] [--md FILE]\n"
      "                  [--plot PREFIX] [--report cells|density|matrix]...\n"
      "                  [--set field=value,...]... (each --set makes a variant of every layout)\n",
      stderr);
  std::exit(2);
}

}  // namespace

// Declared outside the unnamed namespace because it is defined in another source file and needs
// external linkage.
int files_main(int argc, char** argv);

int main(int argc, char** argv) {
  // Has to come before the option loop, which would turn the word down as an unknown option.
  if (argc > 1 && std::string(argv[1]) == "files") return files_main(argc, argv);
  std::string set = "default", gridset = "core", tsv, mdfile, plot;
  std::vector<std::string> reports, sets;
  int jobs = 2, seeds = 1;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i onto it, so that the loop continues behind the value; an
    // option at the end without one leads to usage, which does not return.
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--layouts") set = val();
    else if (a == "--grid") gridset = val();
    else if (a == "--jobs") jobs = std::max(1, std::atoi(val().c_str()));
    else if (a == "--seeds") seeds = std::max(1, std::atoi(val().c_str()));
    else if (a == "--seed") seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (a == "--tsv") tsv = val();
    else if (a == "--md") mdfile = val();
    else if (a == "--plot") plot = val();
    else if (a == "--report") reports.push_back(val());
    else if (a == "--set") sets.push_back(val());
    else usage();
  }
  if (reports.empty()) reports.push_back("cells");
  try {
    std::vector<Config> cs;
    // Without --set the layouts are taken as they are. Otherwise each setting is applied to a
    // fresh copy and the plain layout is left out: 3 layouts with 2 settings make 6
    // configurations.
    for (const Config& c : layouts(set)) {
      if (sets.empty()) cs.push_back(c);
      for (const std::string& setting : sets) {
        Config o = c;
        override(o, setting);
        cs.push_back(o);
      }
    }
    std::vector<std::vector<Cell>> grids;
    // grids[i] belongs to cs[i]; the tasks and the reports index both with the same number, so the
    // two must stay equal in length and order.
    for (const Config& c : cs) grids.push_back(grid(gridset, c.dpi, seed, seeds));
    const std::vector<Result> rs = run_all(cs, grids, jobs, seed);
    if (!tsv.empty()) {
      std::ofstream t(tsv);
      t << "layout\tdpi\tpitch\tcell\tblocks\tlocated\taccepted\twrong\tecc_lines\tpair_lines\tbytes\tidentical\tread_ms\n";
      for (const Result& r : rs) t << tsv_line(r, cs, grids);
    }
    std::ostringstream md;
    // Reports are put together in the order given on the command line, and one that is named twice
    // appears twice.
    for (const std::string& rep : reports) {
      if (rep == "cells") cells_table(md, rs, cs, grids);
      else if (rep == "density") density_table(md, rs, cs, grids);
      else if (rep == "matrix") matrix_table(md, rs, cs, grids);
      else usage();
    }
    if (!mdfile.empty()) {
      std::ofstream m(mdfile);
      m << md.str();
    } else {
      std::fputs(md.str().c_str(), stdout);
    }
    if (!plot.empty()) plot_data(plot, rs, cs, grids);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "robustness: %s\n", ex.what());
    return 1;
  }
  return 0;
}
