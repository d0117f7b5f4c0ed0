// robustness: how well a printed page survives the way to the scan file, and
// how much a page carries. For every layout and every cell of a grid of scan
// channel settings it prints one page of random bytes with the printer's code,
// passes the page through simulate, writes the scan as PCX and reads it with
// the program's own image loop in-process (dorecog, a batch console, a trace
// attached, the payloads kept in memory and joined as the reassembly would).
//
//   robustness [--layouts SET] [--grid SET] [--jobs N] [--seed N] [--seeds N] [--tsv FILE] [--md FILE] [--plot PREFIX]
//
//   --layouts default | dense | presets | sweep400 | sweep600 | sweep
//   --grid    full | core | aim
//
// Output: one TSV line per (layout, cell) and a Markdown report; --plot writes
// gnuplot data (accepted share against rotation and against speckle).
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/state.hpp"
#include "zorbel/trace.hpp"

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

namespace {

// ------------------------------------------------------------------ layouts

struct Config {
  std::string label;
  int dpi = 400;
  zp::PrintLayout lay;
  zp::PageSpec page;      // the page the robustness cells are printed on
  int per_block = 0;      // payload bytes per block
};

long bytes_per_page(const zp::PrintLayout& lay, const zp::PageSpec& page) {
  const int per = zp::payload_for(lay, page, lay.per_column);
  return static_cast<long>(zp::blocks_per_page(lay, page, per)) * per;
}

Config config(const std::string& label, int dpi, const zp::PrintLayout& lay) {
  Config c;
  c.label = label;
  c.dpi = dpi;
  c.lay = lay;
  c.page = zp::a4(dpi);
  c.per_block = zp::payload_for(lay, c.page, lay.per_column);
  return c;
}

// The matching pitch at 600 dpi of a 400 dpi pitch: the same size on paper.
int pitch600(int p400) { return (p400 * 3 + 1) / 2; }

// A pitch of the density sweep: the default's proportions at it, with as few
// blocks a column as keep the side edge thicker than a 3.5 degree skew across
// the block's height (the rotation the defaults aim at, with some room).
zp::PrintLayout swept(int pitch, int dpi) {
  zp::PrintLayout lay = zp::layout_for_pitch(pitch);
  const zp::PrintLayout def = zp::layout_for_dpi(400);
  lay.frame_side = (def.frame_side * pitch + def.pitch / 2) / def.pitch;
  lay.frame_top = (def.frame_top * pitch + def.pitch / 2) / def.pitch;
  const zp::PageSpec page = zp::a4(dpi);
  const double skew = std::tan(3.5 * 3.14159265358979 / 180.0);
  for (lay.per_column = 1; lay.per_column < 40; ++lay.per_column) {
    const int per = zp::payload_for(lay, page, lay.per_column);
    if (zp::block_height(lay, zorbel::format::block_line_count(per)) * skew < lay.frame_side) break;
  }
  return lay;
}

std::vector<Config> layouts(const std::string& set) {
  std::vector<Config> out;
  if (set == "default" || set == "presets") out.push_back(config("default", 400, zp::layout_for_dpi(400)));
  if (set == "reference") out.push_back(config("reference", 400, zp::PrintLayout{}));
  if (set == "dense" || set == "presets") out.push_back(config("dense", 400, zp::dense_layout()));
  if (set == "default600" || set == "presets") out.push_back(config("default", 600, zp::layout_for_dpi(600)));
  if (set == "sweep400" || set == "sweep")
    for (int p = 8; p <= 15; ++p) out.push_back(config("pitch " + std::to_string(p), 400, swept(p, 400)));
  if (set == "sweep600" || set == "sweep")
    for (int p = 8; p <= 15; ++p)
      out.push_back(config("pitch " + std::to_string(pitch600(p)), 600, swept(pitch600(p), 600)));
  if (out.empty()) throw std::invalid_argument("unknown layout set " + set);
  return out;
}

// --------------------------------------------------------------------- grid

struct Cell {
  std::string name;
  std::string base;  // the name without the seed number
  zs::ScanChannel ch;
  double rotation = 0;  // for the plot: the rotation axis (-1: not on it)
  double speckle = 0;   // for the plot: the noise axis (-1: not on it)
};

struct Effect {
  std::string name;
  void (*apply)(zs::ScanChannel&, double);
  double v;
};

void rot(zs::ScanChannel& c, double v) { c.rotate_deg = v; }
void rescale(zs::ScanChannel& c, double v) { c.scale = v; }
void stretch(zs::ScanChannel& c, double v) {
  c.stretch_x = v;
  c.stretch_y = v;
}
// Blur of sigma 1 scan pixel, then the threshold: 0.3 fat .. 0.7 thin.
void blur(zs::ScanChannel& c, double v) {
  c.blur = 1.0;
  c.threshold = v;
}
void gain(zs::ScanChannel& c, double v) { c.dot_gain = static_cast<int>(v); }
void speckle(zs::ScanChannel& c, double v) { c.speckle = v; }
void paper_scratch(zs::ScanChannel& c, double v) {
  c.scratches = static_cast<int>(v);
  c.scratch_width = 2;
}
void ink_scratch(zs::ScanChannel& c, double v) {
  c.ink_scratches = static_cast<int>(v);
  c.scratch_width = 2;
}

std::string pct(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g %%", v * 100);
  return b;
}
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The single effects of the grid for pages printed at `dpi`. Rescans go to
// every lower resolution of 400 and 300 dpi.
std::vector<Effect> effects(int dpi) {
  std::vector<Effect> e;
  for (double r : {0.5, 1.0, 2.0, 3.0, 5.0}) e.push_back({"rotate " + num(r) + "°", rot, r});
  e.push_back({"rotate -3°", rot, -3.0});
  for (int to : {400, 300})
    if (to < dpi) e.push_back({"rescan " + std::to_string(dpi) + "->" + std::to_string(to), rescale, double(to) / dpi});
  for (double s : {0.005, 0.01}) e.push_back({"stretch " + pct(s), stretch, s});
  for (double t : {0.3, 0.5, 0.7}) e.push_back({"blur 1, threshold " + num(t), blur, t});
  for (int g : {1, 2, -1, -2}) e.push_back({std::string(g > 0 ? "dot gain +" : "dot loss ") + std::to_string(g) + " px", gain, double(g)});
  for (double s : {0.005, 0.01, 0.02, 0.04}) e.push_back({"speckle " + pct(s), speckle, s});
  e.push_back({"paper scratch", paper_scratch, 1});
  e.push_back({"ink scratch", ink_scratch, 1});
  return e;
}

const Effect& find(const std::vector<Effect>& e, const std::string& name) {
  for (const Effect& x : e)
    if (x.name == name) return x;
  throw std::invalid_argument("no effect " + name);
}

Cell cell_of(const std::vector<const Effect*>& parts, uint64_t seed) {
  Cell c;
  c.ch.seed = seed;
  c.rotation = -1;
  c.speckle = -1;
  for (const Effect* p : parts) {
    c.name += (c.name.empty() ? "" : " + ") + p->name;
    p->apply(c.ch, p->v);
  }
  if (parts.empty()) c.name = "clean";
  if (parts.size() <= 1) {
    const bool r = parts.empty() || parts[0]->apply == rot;
    const bool s = parts.empty() || parts[0]->apply == speckle;
    if (r && c.ch.rotate_deg >= 0) c.rotation = c.ch.rotate_deg;
    if (s) c.speckle = c.ch.speckle;
  }
  return c;
}

// full: every single effect and pairs of two; core: the single effects and
// the pairs with a 3° rotation; aim: the combined cells the defaults aim at.
std::vector<Cell> grid(const std::string& set, int dpi, uint64_t seed, int seeds) {
  const std::vector<Effect> e = effects(dpi);
  const std::string down = "rescan " + std::to_string(dpi) + "->300";
  std::vector<std::vector<const Effect*>> parts;
  auto add = [&](std::vector<std::string> names) {
    std::vector<const Effect*> p;
    for (const std::string& n : names) p.push_back(&find(e, n));
    parts.push_back(p);
  };
  if (set == "full" || set == "core") {
    parts.push_back({});
    for (const Effect& x : e) parts.push_back({&x});
    for (const char* o : {"speckle 1 %", "blur 1, threshold 0.3", "blur 1, threshold 0.7", "stretch 1 %",
                          "dot gain +1 px", "dot loss -1 px", "ink scratch"})
      add({"rotate 3°", o});
    add({"rotate 3°", down});
  }
  if (set == "full") {
    for (const char* o : {"blur 1, threshold 0.3", "blur 1, threshold 0.7", "speckle 1 %", "dot loss -1 px",
                          "stretch 1 %"})
      add({down, o});
    add({"speckle 1 %", "blur 1, threshold 0.3"});
    add({"speckle 1 %", "blur 1, threshold 0.7"});
    add({"speckle 2 %", "dot gain +1 px"});
    add({"stretch 1 %", "blur 1, threshold 0.5"});
    add({"rotate 2°", "speckle 2 %"});
  }
  if (set == "full" || set == "core" || set == "aim") {
    // The aim: a 3° rotation, 1 % speckle, blur with a fat, middle and thin
    // threshold and a rescan at 300 dpi, all at once.
    for (const char* t : {"blur 1, threshold 0.3", "blur 1, threshold 0.5", "blur 1, threshold 0.7"}) {
      add({"rotate 3°", "speckle 1 %", t, down});
      add({"rotate -3°", "speckle 1 %", t, down});
    }
  }
  if (parts.empty()) throw std::invalid_argument("unknown grid " + set);
  std::vector<Cell> cells;
  // Each cell with `seeds` channel seeds: speckle and scratches fall elsewhere each time.
  for (size_t i = 0; i < parts.size(); ++i)
    for (int k = 0; k < seeds; ++k) {
      Cell c = cell_of(parts[i], seed + i * 7919 + static_cast<uint64_t>(k) * 104729);
      c.base = c.name;
      if (seeds > 1) c.name += " #" + std::to_string(k + 1);
      cells.push_back(c);
    }
  return cells;
}

bool is_aim(const Cell& c) { return c.base.find("speckle 1 % + blur") != std::string::npos && c.name.find("rotate") == 0; }

// ------------------------------------------------------------------ one task

struct Result {
  size_t config = 0, cell = 0;
  int printed = 0, located = 0, accepted = 0, wrong = 0, ecc = 0, secc = 0, retried = 0;
  long bytes = 0, file_bytes = 0;
  bool identical = false;
  double read_ms = 0;
  bool traced = false;  // the line counts come from the reader's trace
};

struct Printed {
  zp::Bitmap page;
  std::vector<uint8_t> data;
  std::string name;  // the restored file's name
  int blocks = 0;
};

Printed print_page(const Config& c, uint64_t seed) {
  Printed p;
  const int n = zp::blocks_per_page(c.lay, c.page, c.per_block);
  p.data.resize(static_cast<size_t>(n) * c.per_block);
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (uint8_t& b : p.data) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<uint8_t>(s >> 24);
  }
  const std::vector<zp::BlockSpec> blocks = zp::split_file({"RND", "DAT", false}, p.data, c.per_block);
  zp::PagePlan plan = zp::layout_pages(c.lay, c.page, blocks);
  if (plan.pages.size() != 1) throw std::runtime_error(c.label + ": the file does not fill exactly one page");
  p.page = std::move(plan.pages[0]);
  p.blocks = static_cast<int>(blocks.size());
  p.name = "RND.DAT";
  return p;
}

// The restored file as the reassembly would join it from the blocks read:
// the last reading of every block 1..total, in order; empty when a block is missing.
std::vector<uint8_t> joined(const std::vector<zorbel::KeptBlock>& kept, const Printed& pr) {
  std::map<int, const zorbel::KeptBlock*> latest;
  int total = -1;
  for (const zorbel::KeptBlock& k : kept) {
    if (k.filename != pr.name) continue;
    latest[k.block_no] = &k;
    total = k.block_total;
  }
  std::vector<uint8_t> file;
  for (int i = 1; i <= total; ++i) {
    const auto it = latest.find(i);
    if (it == latest.end() || it->second->block_total != total) return {};
    file.insert(file.end(), it->second->payload.begin(), it->second->payload.end());
  }
  return file;
}

// Reads one cell. The scan goes through a PCX file in the worker's directory,
// as a user's would; the reader keeps the payloads in memory.
Result run_cell(const Config& c, const Printed& pr, const Cell& cell, const std::string& dir) {
  Result r;
  r.printed = pr.blocks;
  const zp::Bitmap scan = zs::simulate(pr.page, cell.ch);
  std::string err;
  const std::string pcx = dir + "/scan.pcx";
  if (!zp::write_pcx(scan, pcx, static_cast<int>(c.dpi * cell.ch.scale + 0.5), false, 1, &err))
    throw std::runtime_error("cannot write scan.pcx: " + err);

  std::string transcript;
  zorbel::Trace trace;
  zorbel::Run run;
  run.con = zorbel::make_test_console(&transcript);
  run.trace = &trace;
  zorbel::MemoryBlocks mem;
  const zorbel::BlockSteps steps = zorbel::keep_in_memory(run, &mem);
  int accepted = 0, rejected = 0, wrong = 0;
  long bytes = 0;
  // Counts what dorecog decides; the trace, when the reader records one, adds the lines.
  const zorbel::Recognizer counting = [&](zorbel::Run& rr, int* x, int* y, int* dx, int* dy) {
    const int res = zorbel::dorecog(rr, x, y, dx, dy);
    if (res == zorbel::kBlockAccepted) {
      ++accepted;
      bytes += rr.blk.block_ocount;
      // The payload as accepted against what was printed.
      const std::vector<uint8_t>& got = mem.payload;
      const size_t from = static_cast<size_t>(rr.blk.block_no - 1) * static_cast<size_t>(c.per_block);
      const bool same = rr.blk.block_no >= 1 && from + got.size() <= pr.data.size() &&
                        std::equal(got.begin(), got.end(), pr.data.begin() + static_cast<long>(from));
      wrong += same ? 0 : 1;
    } else if (res == zorbel::kBlockRejected) {
      ++rejected;
    }
    return res;
  };
  bool fatal = false;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    zorbel::one_image(run, pcx, counting, steps);
  } catch (const zorbel::Fatal&) {
    // Counted as what it left: no restored file.
    fatal = true;
  }
  r.read_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const std::vector<uint8_t> got = fatal ? std::vector<uint8_t>{} : joined(mem.kept, pr);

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
  unlink(pcx.c_str());
  r.located = accepted + rejected;
  r.accepted = accepted;
  r.wrong = wrong;
  r.bytes = bytes;
  if (!trace.blocks.empty()) {
    r.traced = true;
    for (const zorbel::TraceBlock& b : trace.blocks)
      for (const zorbel::TraceLine& l : b.lines) {
        r.ecc += l.ecc ? 1 : 0;
        r.secc += l.secc ? 1 : 0;
        r.retried += l.passes > 1 ? 1 : 0;
      }
  }
  r.file_bytes = static_cast<long>(got.size());
  r.identical = got == pr.data;
  return r;
}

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

// Each worker is a process of its own with a directory for its scans, takes
// every jobs-th task and writes its results as binary records.
std::vector<Result> run_all(const std::vector<Config>& cs, const std::vector<std::vector<Cell>>& grids, int jobs,
                            uint64_t seed) {
  std::vector<std::pair<size_t, size_t>> tasks;
  for (size_t i = 0; i < cs.size(); ++i)
    for (size_t j = 0; j < grids[i].size(); ++j) tasks.emplace_back(i, j);
  // Spread the expensive layouts (600 dpi) over the workers.
  char base[] = "/tmp/zorbel-robustness-XXXXXX";
  if (!mkdtemp(base)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  std::vector<pid_t> pids;
  for (int w = 0; w < jobs; ++w) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const std::string dir = std::string(base) + "/w" + std::to_string(w);
      mkdir(dir.c_str(), 0700);
      std::FILE* out = std::fopen((dir + ".res").c_str(), "wb");
      if (!out) _exit(2);
      int status = 0;
      size_t cached = SIZE_MAX;
      Printed pr;
      for (size_t t = static_cast<size_t>(w); t < tasks.size(); t += static_cast<size_t>(jobs)) {
        const auto [ci, ce] = tasks[t];
        try {
          if (cached != ci) {
            pr = print_page(cs[ci], seed);
            cached = ci;
          }
          Result r = run_cell(cs[ci], pr, grids[ci][ce], dir);
          r.config = ci;
          r.cell = ce;
          std::fwrite(&r, sizeof r, 1, out);
          std::fflush(out);
          std::fprintf(stderr, "%s", tsv_line(r, cs, grids).c_str());
        } catch (const std::exception& ex) {
          std::fprintf(stderr, "robustness: %s / %s: %s\n", cs[ci].label.c_str(), grids[ci][ce].name.c_str(), ex.what());
          status = 1;
        }
      }
      std::fclose(out);
      rmdir(dir.c_str());
      _exit(status);
    }
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t p : pids) {
    int st = 0;
    waitpid(p, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
  }
  std::vector<Result> all;
  for (int w = 0; w < jobs; ++w) {
    const std::string res = std::string(base) + "/w" + std::to_string(w) + ".res";
    if (std::FILE* f = std::fopen(res.c_str(), "rb")) {
      Result r;
      while (std::fread(&r, sizeof r, 1, f) == 1) all.push_back(r);
      std::fclose(f);
    }
    unlink(res.c_str());
  }
  rmdir(base);
  if (failed) throw std::runtime_error(std::to_string(failed) + " worker(s) failed");
  std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) {
    return a.config != b.config ? a.config < b.config : a.cell < b.cell;
  });
  return all;
}

// ------------------------------------------------------------------ reports

void describe(std::ostream& md, const Config& c) {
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
      acc += r.accepted;
      printed += r.printed;
      if (is_aim(grids[ci][r.cell])) {
        ++aim_n;
        aim_ok += r.identical;
      }
    }
    const int h = zp::block_height(c.lay, zorbel::format::block_line_count(c.per_block));
    char share[32];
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
      for (const Result& r : rs)
        if (r.config == ci && grids[ci][r.cell].base == n) {
          ++runs;
          same += r.identical;
          acc += r.accepted - r.wrong;
          printed += r.printed;
          wrong += r.wrong;
        }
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
    rot << "\"" << cs[ci].label << " " << cs[ci].dpi << "\"\n";
    noise << "\"" << cs[ci].label << " " << cs[ci].dpi << "\"\n";
    std::vector<std::pair<double, double>> rv, nv;
    for (const Result& r : rs) {
      if (r.config != ci) continue;
      const Cell& c = grids[ci][r.cell];
      const double share = r.printed ? 100.0 * r.accepted / r.printed : 0;
      if (c.rotation >= 0) rv.emplace_back(c.rotation, share);
      if (c.speckle >= 0) nv.emplace_back(c.speckle * 100, share);
    }
    std::sort(rv.begin(), rv.end());
    std::sort(nv.begin(), nv.end());
    for (auto [x, y] : rv) rot << x << " " << y << "\n";
    for (auto [x, y] : nv) noise << x << " " << y << "\n";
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

// "field=value,..." over every layout: pitch (rescales the rest), mark, dot, bar,
// top, side, bottom, gap_side, gap_top, gap_bar, gap_bottom, per_column.
void override(Config& c, const std::string& setting) {
  std::stringstream ss(setting);
  std::string item;
  while (std::getline(ss, item, ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--set needs field=value, not " + item);
    const std::string k = item.substr(0, eq);
    const int v = std::atoi(item.c_str() + eq + 1);
    zp::PrintLayout& l = c.lay;
    if (k == "pitch") {
      const int per = l.per_column;
      l = zp::layout_for_pitch(v);
      l.per_column = per;
    } else if (k == "mark") l.mark = v;
    else if (k == "dot") l.dot = v;
    else if (k == "bar") l.bar = v;
    else if (k == "top") l.frame_top = v;
    else if (k == "side") l.frame_side = v;
    else if (k == "bottom") l.frame_bottom = v;
    else if (k == "gap_side") l.gap_side = v;
    else if (k == "gap_top") l.gap_top = v;
    else if (k == "gap_bar") l.gap_bar = v;
    else if (k == "gap_bottom") l.gap_bottom = v;
    else if (k == "per_column") l.per_column = v;
    else throw std::invalid_argument("--set: unknown field " + k);
  }
  c = config(c.label + " [" + setting + "]", c.dpi, c.lay);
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

int main(int argc, char** argv) {
  std::string set = "default", gridset = "core", tsv, mdfile, plot;
  std::vector<std::string> reports, sets;
  int jobs = 2, seeds = 1;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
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
    for (const Config& c : layouts(set)) {
      if (sets.empty()) cs.push_back(c);
      for (const std::string& setting : sets) {
        Config o = c;
        override(o, setting);
        cs.push_back(o);
      }
    }
    std::vector<std::vector<Cell>> grids;
    for (const Config& c : cs) grids.push_back(grid(gridset, c.dpi, seed, seeds));
    const std::vector<Result> rs = run_all(cs, grids, jobs, seed);
    if (!tsv.empty()) {
      std::ofstream t(tsv);
      t << "layout\tdpi\tpitch\tcell\tblocks\tlocated\taccepted\twrong\tecc_lines\tpair_lines\tbytes\tidentical\tread_ms\n";
      for (const Result& r : rs) t << tsv_line(r, cs, grids);
    }
    std::ostringstream md;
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
