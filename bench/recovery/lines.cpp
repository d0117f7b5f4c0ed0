// recovery_lines: which lines of a printed file the reader gets back when its
// pages are damaged, and whether the recovery groups would rebuild the file.
// It prints a file of --pages pages with the printer's layout, every block as
// tall as a recovery block, damages each page (lost pages, 10 mm ink blots,
// 3-pixel paper scratches, speckle, the combined aim cells), reads each page
// with the program's own reader told to go on past a failed line (as it does
// for blocks of a file printed with recovery blocks) and records which lines
// of which block it read. The rebuild is then decided line by line with the
// erasure code for every choice of group size and recovery blocks per group,
// and, for comparison, without recovery blocks (every line of every data block
// needed).
//
//   recovery_lines [--layout default|dense|pitch=N[,per_column=N][,side=N][,top=N][,mark=N]]
//                  [--pages N] [--trials N] [--seed N] [--cells LIST] [--configs K:P,...] [--keep-before-drift]
//
// Cells: lost, blot, scratch, blotscratch (scratchframe, blotscratchframe: frames
// kept whole), speckle2, speckle4, gain2, rot3gain1, blots1..blots8, lost0..lost3,
// aim (the six aim cells) or one of them (aim3_0.7, aim-3_0.3, ...). Output: one TSV line per cell and configuration.
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recog/layout.hpp"
#include "../scratch_dir.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"
#include "zorbel/trace.hpp"

namespace zp = zorbel::print;
namespace rc = zorbel::recover;

namespace {

using zorbel::bench::clear_dir;
using zorbel::bench::slurp;

// A recovery block carries header line 1, header line 2, a line of code
// parameters, its L recovery lines and the line with its block check: three
// lines more than a full data block with L protected lines.
inline constexpr int kExtraLines = 3;

struct Layout {
  std::string label;
  zp::PrintLayout lay;
  zp::PageSpec page = zp::a4(400);
  int per_block = 0;   // payload bytes of a full data block (recovery blocks fit the page)
  int full_block = 0;  // payload bytes of a full data block printed without recovery blocks
  int lines = 0;       // L: protected lines of a data block (header line 2 and data lines)
  int per_page = 0;    // blocks a page holds
};

Layout make_layout(const std::string& spec) {
  Layout l;
  l.label = spec;
  std::stringstream ss(spec);
  std::string item;
  bool first = true, swept = false, per_column_given = false;
  while (std::getline(ss, item, ',')) {
    const size_t eq = item.find('=');
    const std::string k = item.substr(0, eq);
    const int v = eq == std::string::npos ? 0 : std::atoi(item.c_str() + eq + 1);
    if (first && k == "default") l.lay = zp::layout_for_dpi(400);
    else if (first && k == "dense") l.lay = zp::dense_layout(400);
    else if (first && k == "pitch") {
      // The default's proportions at another pitch, frame edges scaled with it.
      const zp::PrintLayout def = zp::layout_for_dpi(400);
      l.lay = zp::layout_for_pitch(v);
      l.lay.frame_side = (def.frame_side * v + 7) / 15;
      l.lay.frame_top = (def.frame_top * v + 7) / 15;
      swept = true;
    } else if (k == "per_column") {
      l.lay.per_column = v;
      per_column_given = true;
    }
    else if (k == "side") l.lay.frame_side = v;
    else if (k == "top") l.lay.frame_top = v;
    else if (k == "mark") l.lay.mark = v;
    else if (k == "dot") l.lay.dot = v;
    else if (k == "gap_side") l.lay.gap_side = v;
    else if (k == "columns") l.page.columns = v;
    else throw std::invalid_argument("unknown layout field " + k);
    first = false;
  }
  if (swept && !per_column_given) {
    // As few blocks a column as keep the side edge thicker than a 3.5 degree
    // skew across the block's height (as the robustness sweep).
    const double skew = std::tan(3.5 * 3.14159265358979 / 180.0);
    for (l.lay.per_column = 1; l.lay.per_column < 40; ++l.lay.per_column) {
      const int per = zp::payload_for(l.lay, l.page, l.lay.per_column);
      if (zp::block_height(l.lay, zorbel::layout::block_line_count(per)) * skew < l.lay.frame_side) break;
    }
  }
  l.full_block = zp::payload_for(l.lay, l.page, l.lay.per_column);
  l.per_block = l.full_block - kExtraLines * zorbel::layout::kLineBytes;
  l.lines = 1 + (l.per_block + 2 + 17) / 18;
  l.per_page = zp::blocks_per_page(l.lay, l.page, l.full_block);
  return l;
}

// ------------------------------------------------------------------ damage

struct Damage {
  zp::ScanChannel ch;
  int blots = 0;           // 10 mm ink blots a page, at random places
  std::vector<int> lost;   // pages not scanned at all
  // What a reader that walks a frame across a thin cut would see: the frames
  // are drawn again over the damage (everything inside them keeps it). Only
  // for cells without a change of geometry.
  bool frames_whole = false;
};

// Ink on the frame ring of every block of the page again.
void redraw_frames(zp::Bitmap& scan, const std::vector<zp::Placed>& placed) {
  for (const zp::Placed& pl : placed)
    for (int y = pl.top; y < pl.top + pl.height; ++y)
      for (int x = pl.left; x < pl.left + pl.width; ++x)
        if (x <= pl.xmin || x >= pl.xmax || y <= pl.ymin || y >= pl.ymax) scan.set(x, y);
}

// A filled disk of ink.
void blot(zp::Bitmap& bm, double cx, double cy, double r) {
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y)
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r) + 1; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) bm.set(x, y);
}

// Marks lost every line of a placed block with a data cell under the blot.
void inked_lines(const zp::Placed& pl, double cx, double cy, double r, std::vector<uint8_t>& mask) {
  for (size_t n = 0; n < pl.line_y.size() && n < mask.size(); ++n) {
    const double dy = pl.line_y[n] - cy;
    if (std::abs(dy) > r) continue;
    const double half = std::sqrt(r * r - dy * dy);
    if (cx + half >= pl.cell_x[zorbel::layout::kFirstDataCell] && cx - half <= pl.cell_x[zorbel::layout::kLastDataCell])
      mask[n] = 0;
  }
}

// --------------------------------------------------------------- reading

// Per printed block (in print order): which of its lines the reader got.
using Masks = std::vector<std::vector<uint8_t>>;


// Lines that passed their line check with other bytes than were printed, and
// that were neither all ink (zero bytes) nor repaired by a correction
// pattern: a reader could not tell them from good lines.
long g_hidden_wrong = 0;
// --keep-before-drift: a block with such a line keeps the lines read before
// its first repaired line mark (what a reader could keep that knows where its
// marks were predicted) instead of counting as lost whole.
bool g_keep_before_drift = false;


// Reads one scan with every failed line waived (-e, answered yes), so reading
// goes on past it; a block counts as identified when both header lines read.
// A data line counts as read when it passed its check with the printed bytes
// (the payload as read is in the temporary file after each block).
void read_page(const zp::Bitmap& scan, int total_blocks, int nlines, const std::vector<uint8_t>& file, int payload,
               Masks& masks) {
  std::string sink;
  zorbel::Trace trace;
  zorbel::Run run;
  run.con = zorbel::make_test_console(&sink, zorbel::KeySource{[] { return false; }, [] { return int('j'); }});
  run.flags.ignore_switch = 1;
  run.trace = &trace;
  zp::store_from_bitmap(run.store, scan);
  zorbel::make_tempname(run);
  const zorbel::Recognizer rec = [&](zorbel::Run& rr, int* x, int* y, int* dx, int* dy) {
    const size_t before = trace.blocks.size();
    const int res = zorbel::dorecog(rr, x, y, dx, dy);
    if (trace.blocks.size() > before) {
      const zorbel::TraceBlock& tb = trace.blocks.back();
      const bool headers = tb.lines.size() >= 2 && tb.lines[0].result == 0 && tb.lines[1].result == 0;
      const int no = rr.blk.block_no;
      if (headers && rr.blk.block_type == zorbel::layout::kTypeData && no >= 1 && no <= total_blocks &&
          rr.blk.block_total == total_blocks) {
        if (rr.blk.fout) {
          std::fclose(rr.blk.fout);
          rr.blk.fout = nullptr;
        }
        const std::vector<uint8_t> got = slurp(rr.blk.tempname);
        const size_t from = static_cast<size_t>(no - 1) * static_cast<size_t>(payload);
        std::vector<uint8_t> m(static_cast<size_t>(nlines), 0);
        bool hidden = false;
        for (size_t i = 0; i < tb.lines.size() && i < static_cast<size_t>(nlines); ++i) {
          bool same = true;
          if (i >= 2) {
            const size_t at = (i - 2) * 18;
            const size_t n = at < static_cast<size_t>(payload) ? std::min<size_t>(18, payload - at) : 0;
            for (size_t j = 0; j < n && same; ++j)
              same = at + j < got.size() && from + at + j < file.size() && got[at + j] == file[from + at + j];
            if (tb.lines[i].result == 0 && !same) {
              bool zeros = true;
              for (size_t j = 0; j < n && at + j < got.size(); ++j) zeros = zeros && got[at + j] == 0;
              if (!zeros && !tb.lines[i].ecc && !tb.lines[i].secc) {
                ++g_hidden_wrong;
                hidden = true;
              }
            }
          }
          m[i] = tb.lines[i].result == 0 && same;
        }
        // A block with a line that passed its check with wrong bytes (read
        // from the next line but one, after the marks drifted) fails its
        // block check, and nothing tells which line is wrong: none of its
        // lines can be trusted.
        std::vector<uint8_t>& into = masks[static_cast<size_t>(no - 1)];
        size_t keep = into.size();
        if (hidden) {
          keep = 0;
          if (g_keep_before_drift) {
            // Step k (from 1) reads the half-way line 2k - 3 and the mark line 2k - 2.
            size_t k = 1;
            while (k <= tb.left.size() && k <= tb.right.size() && !tb.left[k - 1].repaired && !tb.right[k - 1].repaired) ++k;
            keep = 2 * k >= 3 ? 2 * k - 3 : 0;
          }
        }
        for (size_t i = 0; i < into.size() && i < keep; ++i) into[i] = into[i] || m[i];
      }
    }
    return res;
  };
  zorbel::column_search(run, rec);
  if (run.blk.fout) std::fclose(run.blk.fout);
  run.blk.fout = nullptr;
  clear_dir();
}

// --------------------------------------------------------------- the model

struct Config {
  int group_size, parity;
};

// Without recovery blocks: every line of every data block must be read.
bool restores_plain(const Masks& m, int data_blocks) {
  for (int b = 0; b < data_blocks; ++b)
    for (uint8_t v : m[static_cast<size_t>(b)])
      if (!v) return false;
  return true;
}

// The most data blocks a file of `slots` printed blocks holds with this configuration.
rc::Spread spread_in(int slots, int per_page, const Config& c) {
  rc::Spread best;
  for (int b = 1; b < slots; ++b) {
    const rc::Spread s = rc::spread_for(b, per_page, c.group_size, c.parity);
    if (rc::spread_valid(s) && b + rc::recovery_blocks(s) <= slots) best = s;
  }
  return best;
}

struct Outcome {
  bool restored = false;
  int lost_lines = 0;   // protected data lines not read, in blocks that were identified
  int lost_blocks = 0;  // data blocks not identified at all
};

// Data block b uses printed lines 1 .. L (header line 1 must be read too);
// recovery block r uses printed lines 3 .. L + 2 (both header lines and
// the parameter line, which every recovery block of a file carries alike).
Outcome restores_with(const Masks& m, const rc::Spread& s, int L) {
  Outcome out;
  std::vector<std::vector<rc::Member>> groups(static_cast<size_t>(s.groups));
  for (int g = 0; g < s.groups; ++g) {
    const int k = rc::data_members(s, g);
    auto& mem = groups[static_cast<size_t>(g)];
    mem.resize(static_cast<size_t>(k + s.parity));
    for (auto& x : mem) {
      x.lines.assign(static_cast<size_t>(L), rc::Line{});
      x.present.assign(static_cast<size_t>(L), 0);
    }
    for (int i = 0; i < k; ++i) {
      const auto& mask = m[static_cast<size_t>(rc::data_block_of(s, g, i) - 1)];
      if (!mask[0]) {
        ++out.lost_blocks;
        continue;
      }
      for (int t = 0; t < L; ++t) mem[static_cast<size_t>(i)].present[static_cast<size_t>(t)] = mask[static_cast<size_t>(t + 1)];
      for (int t = 0; t < L; ++t) out.lost_lines += !mask[static_cast<size_t>(t + 1)];
    }
    for (int i = 0; i < s.parity; ++i) {
      const auto& mask = m[static_cast<size_t>(s.data_blocks + rc::recovery_block_of(s, g, i) - 1)];
      if (!mask[0] || !mask[1]) continue;
      for (int t = 0; t < L; ++t)
        mem[static_cast<size_t>(k + i)].present[static_cast<size_t>(t)] = mask[static_cast<size_t>(t + 3)];
    }
  }
  out.restored = true;
  for (int g = 0; g < s.groups; ++g)
    out.restored = rc::rebuild_group(groups[static_cast<size_t>(g)], rc::data_members(s, g)).complete && out.restored;
  return out;
}

// ------------------------------------------------------------------- cells

struct Cell {
  std::string name;
  std::vector<Damage> trials;
};

zp::ScanChannel aim_channel(double rot, double thr) {
  zp::ScanChannel ch;
  ch.rotate_deg = rot;
  ch.speckle = 0.01;
  ch.blur = 1.0;
  ch.threshold = thr;
  ch.scale = 300.0 / 400.0;
  return ch;
}

std::vector<Cell> cells(const std::string& list, int pages, int trials, uint64_t seed) {
  std::vector<Cell> out;
  std::mt19937_64 rng(seed);
  std::stringstream ss(list);
  std::string name;
  while (std::getline(ss, name, ',')) {
    Cell c;
    c.name = name;
    auto add = [&](Damage d) { c.trials.push_back(d); };
    if (name == "lost") {
      for (int p = 0; p < pages; ++p) add(Damage{{}, 0, {p}});
    } else if (name.rfind("lost", 0) == 0) {
      const int n = std::atoi(name.c_str() + 4);
      for (int t = 0; t < trials; ++t) {
        std::vector<int> all(static_cast<size_t>(pages));
        for (int p = 0; p < pages; ++p) all[static_cast<size_t>(p)] = p;
        std::shuffle(all.begin(), all.end(), rng);
        add(Damage{{}, 0, std::vector<int>(all.begin(), all.begin() + n)});
      }
    } else if (name.rfind("aim", 0) == 0 && name.size() > 3) {
      // One aim cell: aimROT_THRESHOLD, e.g. aim-3_0.7.
      Damage d;
      d.ch = aim_channel(std::atof(name.c_str() + 3), std::atof(name.c_str() + name.find('_') + 1));
      add(d);
    } else if (name == "aim") {
      for (double rot : {3.0, -3.0})
        for (double thr : {0.3, 0.5, 0.7}) {
          Damage d;
          d.ch = aim_channel(rot, thr);
          add(d);
        }
    } else {
      for (int t = 0; t < trials; ++t) {
        Damage d;
        if (name == "blot") d.blots = 1;
        else if (name.rfind("scratch", 0) == 0 || name.rfind("blotscratch", 0) == 0) {
          d.ch.scratches = 1;
          d.ch.scratch_width = 3;
          d.blots = name.rfind("blot", 0) == 0 ? 1 : 0;
          d.frames_whole = name.find("frame") != std::string::npos;
        } else if (name.rfind("blots", 0) == 0) d.blots = std::atoi(name.c_str() + 5);
        else if (name == "gain2") d.ch.dot_gain = 2;
        else if (name == "rot3gain1") {
          d.ch.rotate_deg = 3.0;
          d.ch.dot_gain = 1;
        } else if (name == "speckle2") d.ch.speckle = 0.02;
        else if (name == "speckle4") d.ch.speckle = 0.04;
        else if (name == "clean") {
        } else throw std::invalid_argument("unknown cell " + name);
        add(d);
      }
    }
    out.push_back(c);
  }
  return out;
}

std::vector<Config> configs(const std::string& list) {
  std::vector<Config> out;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("--configs takes K:P,...");
    out.push_back(Config{std::atoi(item.c_str()), std::atoi(item.c_str() + colon + 1)});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string layout = "default", cell_list = "lost,blot,scratch,blotscratch,speckle2,speckle4",
              config_list = "6:2,8:2,10:2,12:2,16:2,8:3,12:3,16:3,20:3,16:4";
  int pages = 10, trials = 5;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--layout") layout = val();
      else if (a == "--pages") pages = std::atoi(val().c_str());
      else if (a == "--trials") trials = std::atoi(val().c_str());
      else if (a == "--seed") seed = std::strtoull(val().c_str(), nullptr, 10);
      else if (a == "--cells") cell_list = val();
      else if (a == "--configs") config_list = val();
      else if (a == "--keep-before-drift") g_keep_before_drift = true;
      else throw std::invalid_argument("unknown option " + a);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "recovery_lines: %s\n", ex.what());
      return 2;
    }
  }
  try {
    const Layout L = make_layout(layout);
    const int slots = pages * L.per_page;
    const int nlines = L.lines + 1 + kExtraLines;  // printed lines of every block
    // The file: every block as tall as a recovery block, random bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(slots) * static_cast<size_t>(nlines - 2) * 18 - 2 * static_cast<size_t>(slots));
    std::mt19937 brng(static_cast<uint32_t>(seed));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(brng());
    const int payload = (nlines - 2) * 18 - 2;
    const std::vector<zp::BlockSpec> blocks = zp::split_file({"RND", "DAT", false}, bytes, payload);
    const zp::PagePlan plan = zp::layout_pages(L.lay, L.page, blocks);
    if (static_cast<int>(plan.pages.size()) != pages) throw std::runtime_error("the blocks do not fill the pages");
    const std::vector<Config> cfgs = configs(config_list);
    std::vector<rc::Spread> spreads;
    for (const Config& c : cfgs) spreads.push_back(spread_in(slots, L.per_page, c));

    char dir[] = "/tmp/zorbel-recovery-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) throw std::runtime_error("no scratch directory");

    std::printf("# layout %s: pitch %d, %d blocks a page, %d data bytes a block (%d without recovery), L = %d\n",
                L.label.c_str(), L.lay.pitch, L.per_page, L.per_block, L.full_block, L.lines);
    std::printf("# plain: %d data blocks, %ld bytes a page\n", slots, static_cast<long>(slots) * L.full_block / pages);
    for (size_t i = 0; i < cfgs.size(); ++i)
      std::printf("# K=%d p=%d: %d data blocks in %d groups, %d recovery blocks, %ld bytes a page\n", cfgs[i].group_size,
                  cfgs[i].parity, spreads[i].data_blocks, spreads[i].groups, rc::recovery_blocks(spreads[i]),
                  static_cast<long>(spreads[i].data_blocks) * L.per_block / pages);
    std::printf("cell\tconfig\ttrials\trestored\tmean_lost_data_lines\tmean_lost_data_blocks\n");
    std::fflush(stdout);

    // Clean readings once: the lost-page cells use them.
    Masks clean(static_cast<size_t>(slots), std::vector<uint8_t>(static_cast<size_t>(nlines), 0));
    for (int p = 0; p < pages; ++p) read_page(plan.pages[static_cast<size_t>(p)], slots, nlines, bytes, payload, clean);

    const double radius = 5.0 * 400 / 25.4;
    for (const Cell& cell : cells(cell_list, pages, trials, seed)) {
      std::vector<int> plain_ok(1, 0), ok(cfgs.size(), 0);
      std::vector<long> lost(cfgs.size(), 0), lost_blocks(cfgs.size(), 0);
      int t = 0;
      for (const Damage& d : cell.trials) {
        ++t;
        Masks m(static_cast<size_t>(slots), std::vector<uint8_t>(static_cast<size_t>(nlines), 0));
        const zp::ScanChannel& c = d.ch;
        const bool only_lost = d.blots == 0 && c.scale == 1.0 && c.rotate_deg == 0.0 && c.stretch_x == 0.0 &&
                               c.stretch_y == 0.0 && c.blur == 0.0 && c.dot_gain == 0 && c.speckle == 0.0 &&
                               c.scratches == 0 && c.ink_scratches == 0;
        std::mt19937_64 prng(seed * 7919 + static_cast<uint64_t>(t) * 104729 + std::hash<std::string>{}(cell.name));
        for (int p = 0; p < pages; ++p) {
          if (std::find(d.lost.begin(), d.lost.end(), p) != d.lost.end()) continue;
          if (only_lost) {
            for (size_t b = 0; b < plan.placed[static_cast<size_t>(p)].size(); ++b) {
              const size_t slot = static_cast<size_t>(p * L.per_page) + b;
              m[slot] = clean[slot];
            }
            continue;
          }
          zp::ScanChannel ch = d.ch;
          ch.seed = prng();
          zp::Bitmap scan = zp::simulate(plan.pages[static_cast<size_t>(p)], ch);
          std::uniform_real_distribution<double> ux(0, scan.width), uy(0, scan.height);
          std::vector<std::pair<double, double>> centres;
          for (int k = 0; k < d.blots; ++k) {
            centres.emplace_back(ux(prng), uy(prng));
            blot(scan, centres.back().first, centres.back().second, radius * ch.scale);
          }
          if (d.frames_whole) redraw_frames(scan, plan.placed[static_cast<size_t>(p)]);
          read_page(scan, slots, nlines, bytes, payload, m);
          // Lines under a blot read as all ink: zero bytes with a zero line
          // check, a line that passes. The reader cannot tell them from
          // printed zeros, so it keeps them only when the block checks out;
          // in a block that does not, they count as lost (here: always).
          if (ch.scale == 1.0 && ch.rotate_deg == 0.0)
            for (const auto& [cx, cy] : centres)
              for (size_t b = 0; b < plan.placed[static_cast<size_t>(p)].size(); ++b)
                inked_lines(plan.placed[static_cast<size_t>(p)][b], cx, cy, radius,
                            m[static_cast<size_t>(p * L.per_page) + b]);
        }
        plain_ok[0] += restores_plain(m, slots);
        for (size_t i = 0; i < cfgs.size(); ++i) {
          const Outcome o = restores_with(m, spreads[i], L.lines);
          ok[i] += o.restored;
          lost[i] += o.lost_lines;
          lost_blocks[i] += o.lost_blocks;
        }
      }
      const int n = static_cast<int>(cell.trials.size());
      std::printf("%s\tnone\t%d\t%d\t-\t-\n", cell.name.c_str(), n, plain_ok[0]);
      for (size_t i = 0; i < cfgs.size(); ++i)
        std::printf("%s\t%d:%d\t%d\t%d\t%.1f\t%.1f\n", cell.name.c_str(), cfgs[i].group_size, cfgs[i].parity, n,
                    ok[i], n ? static_cast<double>(lost[i]) / n : 0.0, n ? static_cast<double>(lost_blocks[i]) / n : 0.0);
      std::fflush(stdout);
    }
    std::printf("# lines that passed their check with wrong bytes, neither all ink nor corrected: %ld\n", g_hidden_wrong);
    if (chdir("/") == 0) rmdir(dir);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "recovery_lines: %s\n", ex.what());
    return 1;
  }
  return 0;
}
