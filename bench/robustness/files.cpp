// robustness files: whole files of several pages, printed as zorbel-print
// prints them (with recovery blocks, or without), damaged page by page, read
// in-process one page after the other as one run of the program reads its
// images, and restored as the info-file sweep restores them: joined when every
// data block came whole, else rebuilt from the recovery blocks and the blocks
// kept line by line (known_file, rebuild_file: the program's own steps).
//
//   robustness files [--layouts SET] [--set field=value,...]... [--recovery P,...]
//                    [--pages N] [--trials N] [--cells LIST] [--seed N] [--jobs N]
//                    [--binarizer otsu,background,...] [--md FILE] [--tsv FILE] [--plot PREFIX]
//
// Cells: lost (each page missing in turn), lost0..lost9 (that many pages
// missing, at random), blot (one 10 mm ink blot a page at a random place),
// blots1..blots20, scratch (a 3-pixel paper scratch across every page),
// blotscratch (both), speckle2, speckle4, aim (the six aim cells of the page
// grid on every page), cornerblot (a 10 mm blot over the top-left corner of
// one block's frame on every page, a block at random, and one page lost),
// probeblot (the same over the top edge where the column probe meets it);
// cornerblotN, probeblotN: blots of N mm.
//
// Captures (each page rendered in gray at 300 dpi, read through the front end
// as a scanner's or a camera's page is): upright, quarter1..3 (turned by
// quarter turns), mirror, turnN and turnmN (N degrees clockwise or
// anticlockwise, the whole page kept), keystoneN (the top edge N % shorter),
// photo (keystone 20 %, 200 dpi, vignette, uneven light, 1-pixel motion blur,
// a little blur and noise, JPEG quality 70), and for the limits photo variants
// photodpiN, photojpegN, photomotionN, photolightN (vignette and uneven light
// of N %), dpiN (upright gray at N dpi); for the binarizers unevenN,
// vignetteN, lightN (both), faintN (ink N gray levels below the paper,
// uneven light of 30 %).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.hpp"
#include "workers.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/read.hpp"
#include "zorbel/restore.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"

#include <leptonica/allheaders.h>

namespace zp = zorbel::print;
namespace zs = zorbel::sim;
namespace rc = zorbel::recover;

// Measures how well whole printed files survive page damage, by printing random data, simulating
// the scan, reading it back and comparing bytes. files_main crosses the layouts with the recovery
// settings into variants, sizes one file for each variant, and expands the cell names into
// damages. run_all then passes each pair of variant and damage to run_trial, which reads the pages
// through one Run and hands the kept blocks to restore. A Result points back to its variant and
// damage by index, so both vectors must keep their order until report, tsv and plot have used
// them.
int files_main(int argc, char** argv);

namespace {

using robustness::Config;

// A layout with a number of recovery blocks a group (0: none).
struct Variant {
  Config c;
  int parity = 0;
  std::string label;
  zorbel::Binarizer method = zorbel::kDefaultBinarizer;  // gray captures: how they become black and white
};

struct Damage {
  std::string name;     // the cell
  std::string base;     // the cell without the trial number
  zs::ScanChannel ch;   // on every page; the seed moves on from page to page
  int blots = 0;        // 10 mm ink blots a page
  int lost = 0;         // pages not scanned, chosen at random
  int lost_page = -1;   // this page not scanned
  bool aim = false;
  bool corner_blot = false;  // a blot over the top-left corner of one block's frame a page
  bool probe_blot = false;   // a blot over one block's top edge where the column probe meets it
  int blot_mm = 10;          // across those two blots
  bool gray = false;    // a gray capture through the front end (simulate_gray)
  int to_dpi = 0;       // its resolution (printed at the layout's)
  int jpeg = 0;         // saved as JPEG of this quality, 0: not
};

// Empty items are dropped: "a,,b" gives a and b, and an empty string gives an empty list.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);)
    if (!item.empty()) out.push_back(item);
  return out;
}

// The number that makes up the whole rest of the string, or -1. "lost3" after "lost" gives 3.
// "blotscratch" after "blots" leaves "cratch" and gives -1, so that cell goes on to its own
// branch.
int number_after(const std::string& s, const std::string& prefix) {
  if (s.rfind(prefix, 0) != 0 || s.size() == prefix.size()) return -1;
  const std::string rest = s.substr(prefix.size());
  // atoi alone would turn text into 0 and read "3x" as 3, so anything but digits is refused first.
  if (rest.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(rest.c_str());
}

// A capture cell: a gray page at 300 dpi (or as the cell says) through the
// front end. The photo: what a phone held over a page gives.
bool capture(const std::string& cell, Damage* d) {
  d->gray = true;
  d->to_dpi = 300;
  zs::ScanChannel& ch = d->ch;
  auto photo = [&] {
    d->to_dpi = 200;
    ch.keystone = 0.2;
    ch.whole = true;
    ch.vignette = 0.3;
    ch.uneven = 0.3;
    ch.motion = 1;
    ch.blur = 0.5;
    ch.noise = 3;
    d->jpeg = 70;
  };
  int n = 0;
  if (cell == "upright") {
    d->name = "upright, 300 dpi gray";
  } else if ((n = number_after(cell, "quarter")) >= 1 && n <= 3) {
    ch.quarter = n;
    d->name = "turned " + std::to_string(90 * n) + "°";
  } else if (cell == "mirror") {
    ch.mirror = true;
    d->name = "mirrored";
  } else if ((n = number_after(cell, "turnm")) >= 0 || (n = number_after(cell, "turn")) >= 0) {
    ch.rotate_deg = cell.rfind("turnm", 0) == 0 ? -n : n;
    ch.whole = true;
    d->name = "turned " + std::to_string(static_cast<int>(ch.rotate_deg)) + "°";
  } else if ((n = number_after(cell, "keystone")) >= 0) {
    ch.keystone = n / 100.0;
    ch.whole = true;
    d->name = "keystone " + std::to_string(n) + " %";
  } else if (cell == "photo") {
    photo();
    d->name = "photo: keystone 20 %, 200 dpi, vignette, uneven light, motion 1 px, JPEG 70";
  } else if ((n = number_after(cell, "photodpi")) > 0) {
    photo();
    d->to_dpi = n;
    d->name = "photo at " + std::to_string(n) + " dpi";
  } else if ((n = number_after(cell, "photojpeg")) > 0) {
    photo();
    d->jpeg = n;
    d->name = "photo, JPEG " + std::to_string(n);
  } else if ((n = number_after(cell, "photomotion")) >= 0) {
    photo();
    ch.motion = n;
    d->name = "photo, motion " + std::to_string(n) + " px";
  } else if ((n = number_after(cell, "photolight")) >= 0) {
    photo();
    ch.vignette = ch.uneven = n / 100.0;
    d->name = "photo, vignette and uneven light " + std::to_string(n) + " %";
  } else if ((n = number_after(cell, "uneven")) >= 0) {
    ch.uneven = n / 100.0;
    d->name = "uneven light " + std::to_string(n) + " %";
  } else if ((n = number_after(cell, "vignette")) >= 0) {
    ch.vignette = n / 100.0;
    d->name = "vignette " + std::to_string(n) + " %";
  } else if ((n = number_after(cell, "light")) >= 0) {
    ch.uneven = ch.vignette = n / 100.0;
    d->name = "vignette and uneven light " + std::to_string(n) + " %";
  } else if ((n = number_after(cell, "faint")) >= 0) {
    // Ink n levels darker than the paper: a faded print, a gray photo.
    ch.paper = 200;
    ch.ink_level = 200 - n;
    ch.uneven = 0.3;
    d->name = "faint ink (" + std::to_string(n) + " levels) under uneven light 30 %";
  } else if ((n = number_after(cell, "dpi")) > 0) {
    d->to_dpi = n;
    d->name = "upright, " + std::to_string(n) + " dpi gray";
  } else {
    d->gray = false;
    return false;
  }
  return true;
}

// The damages of one cell: `trials` of them, or one for each page (lost).
std::vector<Damage> damages(const std::string& cell, int pages, int trials, int dpi, uint64_t seed) {
  std::vector<Damage> out;
  auto add = [&](Damage d, int k) {
    d.base = d.name;
    d.name += " #" + std::to_string(k + 1);
    d.ch.seed = seed * 1000003 + static_cast<uint64_t>(out.size()) * 7919 + std::hash<std::string>{}(d.base) % 9973;
    out.push_back(d);
  };
  const int blot_px = static_cast<int>(10.0 * dpi / 25.4 + 0.5);
  if (cell == "lost") {
    for (int p = 0; p < pages; ++p) {
      Damage d;
      d.name = "page " + std::to_string(p + 1) + " lost";
      d.lost_page = p;
      d.base = "one page lost (each in turn)";
      d.ch.seed = seed + static_cast<uint64_t>(p);
      out.push_back(d);
    }
    return out;
  }
  if (cell == "aim") {
    // The combined cells the defaults aim at, as the page grid has them.
    const std::vector<robustness::Cell> aim = robustness::grid("aim", dpi, seed, 1);
    for (int k = 0; k < trials; ++k)
      for (const robustness::Cell& a : aim) {
        Damage d;
        d.name = a.name;
        d.ch = a.ch;
        d.aim = true;
        add(d, k);
      }
    return out;
  }
  for (int k = 0; k < trials; ++k) {
    Damage d;
    d.name = cell;
    if (const int n = number_after(cell, "lost"); n >= 0) {
      d.lost = n;
      d.name = std::to_string(n) + (n == 1 ? " page lost" : " pages lost");
    } else if (const int b = number_after(cell, "blots"); b >= 0) {
      d.blots = b;
      d.name = std::to_string(b) + (b == 1 ? " blot a page" : " blots a page");
    } else if (cell == "blot") {
      d.blots = 1;
      d.name = "a 10 mm blot on every page";
    } else if (cell == "scratch" || cell == "blotscratch") {
      d.ch.scratches = 1;
      d.ch.scratch_width = 3;
      d.blots = cell == "blotscratch" ? 1 : 0;
      d.name = d.blots ? "a blot and a 3-pixel scratch on every page" : "a 3-pixel paper scratch across every page";
    } else if (cell == "speckle2" || cell == "speckle4") {
      d.ch.speckle = cell == "speckle2" ? 0.02 : 0.04;
      d.name = cell == "speckle2" ? "speckle 2 %" : "speckle 4 %";
    } else if (cell.rfind("probeblot", 0) == 0 && (cell == "probeblot" || number_after(cell, "probeblot") > 0)) {
      d.probe_blot = true;
      d.blot_mm = cell == "probeblot" ? 10 : number_after(cell, "probeblot");
      d.lost = 1;
      d.name = "a " + std::to_string(d.blot_mm) +
               " mm blot over a frame's top edge where the probe enters, on every page, one page lost";
    } else if (cell.rfind("cornerblot", 0) == 0 && (cell == "cornerblot" || number_after(cell, "cornerblot") > 0)) {
      d.corner_blot = true;
      d.blot_mm = cell == "cornerblot" ? 10 : number_after(cell, "cornerblot");
      d.lost = 1;
      d.name =
          "a " + std::to_string(d.blot_mm) + " mm blot over a frame's top-left corner on every page, one page lost";
    } else if (capture(cell, &d)) {
      // the capture's own fields and name
    } else {
      throw std::invalid_argument("unknown cell " + cell);
    }
    d.ch.blot_diameter = blot_px;
    add(d, k);
  }
  return out;
}

// ----------------------------------------------------------- a printed file

struct File {
  // job_page takes the plan and the data together, so the two must stay the pair that plan_layout
  // saw.
  zp::JobPlan plan;
  std::vector<uint8_t> data;
};

// An xorshift generator: the same seed gives the same bytes, and a shorter file is the start of a
// longer one.
std::vector<uint8_t> random_bytes(size_t n, uint64_t seed) {
  std::vector<uint8_t> d(n);
  // The added 1 gives seed 0 a state other than zero. Shifts and xors can't leave a zero state, so
  // the data would be all zeros.
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (uint8_t& b : d) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<uint8_t>(s >> 24);
  }
  return d;
}

// The largest file of full blocks whose blocks fill at most `pages` pages.
size_t file_size_for(const Variant& v, int pages) {
  // A one-byte file is planned just to learn the blocks a page and the bytes a block for this
  // layout.
  const zp::JobPlan one = zp::plan_layout(v.c.lay, v.c.page, 0, v.parity, false, "RND.DAT", {1});
  if (!one.error.empty()) throw std::runtime_error(v.label + ": " + one.error);
  // The upper bound fills every place with data. Recovery blocks can only lower it, and the search
  // finds by how much. One block is the floor, returned when nothing larger fits.
  size_t lo = 1, hi = static_cast<size_t>(pages) * static_cast<size_t>(one.per_page);
  // Asks the real planner instead of working out the recovery blocks here. The zero bytes only
  // supply a length.
  auto fits = [&](size_t blocks) {
    const std::vector<uint8_t> d(blocks * static_cast<size_t>(one.per_block));
    const zp::JobPlan p = zp::plan_layout(v.c.lay, v.c.page, 0, v.parity, false, "RND.DAT", d);
    return p.error.empty() && p.pages <= pages;
  };
  while (lo < hi) {
    // Rounds up so that the range always shrinks: with lo 4 and hi 5 it tries 5. Rounding down
    // would try 4, and if that fits, lo would stay at 4 and the loop would not end.
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo * static_cast<size_t>(one.per_block);
}

// Throws when the layout can't hold the file, so callers get a usable plan or none.
File print_file(const Variant& v, size_t size, uint64_t seed) {
  File f;
  f.data = random_bytes(size, seed);
  f.plan = zp::plan_layout(v.c.lay, v.c.page, 0, v.parity, false, "RND.DAT", f.data);
  if (!f.plan.error.empty()) throw std::runtime_error(v.label + ": " + f.plan.error);
  return f;
}

// ----------------------------------------------------------------- one trial

struct Result {
  size_t variant = 0, damage = 0;
  int pages = 0, data_blocks = 0, recovery_blocks = 0;
  int whole = 0;         // data blocks read whole
  int partial = 0;       // data blocks kept line by line
  int lines_lost = 0;    // their data lines not read
  int rebuilt = 0;       // data blocks rebuilt
  int rebuilt_lines = 0;
  int wrong = 0;         // blocks accepted with other bytes than printed
  long file_bytes = 0;
  bool restored = false;
  double read_ms = 0, rebuild_ms = 0;
  double work_share = 0;  // of the rebuild's work allowance (rc::work_for), the share it spent
  long work_ops = 0;      // the operations it spent
};

// The restored file as the sweep would make it (the in-memory Restorer):
// every data block read whole (the last reading), else rebuilt; empty when
// that is not possible. Counts what was read whole and what was kept.
std::vector<uint8_t> restore(const File& f, zorbel::Restorer& rs, Result& r) {
  const std::string name = f.plan.name.name + "." + f.plan.name.ext;
  std::set<int> whole;
  for (const zorbel::KeptBlock& k : rs.mem.kept)
    if (k.filename == name && k.block_total == f.plan.data_blocks) whole.insert(k.block_no);
  r.whole = static_cast<int>(whole.size());
  for (const rc::LineRecord& rec : rs.mem.records) {
    if (rec.kind != 'D') continue;
    ++r.partial;
    r.lines_lost += static_cast<int>(rec.lines.size()) - rc::lines_present(rec);
  }
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<zorbel::RestoredFile> files = zorbel::restore_files(rs);
  r.rebuild_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (const zorbel::RestoredFile& file : files) {
    if (file.filename != name || file.size != f.data.size()) continue;
    r.rebuilt = file.rebuilt;
    r.rebuilt_lines = file.rebuilt_lines;
    r.work_share = file.work_allowed > 0 ? static_cast<double>(file.work_spent) / static_cast<double>(file.work_allowed) : 0;
    r.work_ops = file.work_spent;
    return file.bytes;
  }
  return {};
}

// A 10 mm disc of ink over the top-left corner of one block's frame (the
// block chosen by the seed): centred on the square where the top edge and
// the left side edge meet, it covers the frame's corner, the paper inside it
// and the upper-left mark.
void corner_blot(zp::Bitmap& page, const std::vector<zp::Placed>& placed, uint64_t seed, int dpi,
                 const zp::PrintLayout& lay, int mm) {
  const zp::Placed& pl = placed[static_cast<size_t>((seed >> 7) % placed.size())];
  const double r = mm / 2.0 * dpi / 25.4;
  const double cx = pl.left + lay.frame_side / 2.0, cy = pl.top + lay.frame_top / 2.0;
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y)
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r) + 1; ++x)
      if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) page.set(x, y);
}

// A 10 mm disc of ink centred on one block's top edge where the column
// search's probe comes down onto it, as the search goes on a clean page: at
// a quarter of the page's width for the first block, in the middle of the
// block above for the next ones of a column, one block width right of the
// middle of the last block of the column before for the first of a column.
void probe_blot(zp::Bitmap& page, const std::vector<zp::Placed>& placed, uint64_t seed, int dpi,
                const zp::PrintLayout& lay, int mm) {
  const size_t pick = static_cast<size_t>((seed >> 7) % placed.size());
  const zp::Placed& pl = placed[pick];
  const zp::Placed* above = nullptr;  // in the same column
  const zp::Placed* before = nullptr;  // the last block of the column before
  for (const zp::Placed& o : placed) {
    if (o.left == pl.left && o.top < pl.top && (!above || o.top > above->top)) above = &o;
    if (o.left < pl.left && (!before || o.left > before->left || (o.left == before->left && o.top > before->top)))
      before = &o;
  }
  int x = page.width / 4;
  if (above) x = (above->xmin + above->xmax) / 2;
  else if (before) x = (before->xmin + before->xmax) / 2 + (before->xmax - before->xmin);
  const double r = mm / 2.0 * dpi / 25.4;
  const double cx = x, cy = pl.top + lay.frame_top / 2.0;
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y)
    for (int xx = static_cast<int>(cx - r); xx <= static_cast<int>(cx + r) + 1; ++xx)
      if ((xx + 0.5 - cx) * (xx + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) page.set(xx, y);
}

// The page as a gray capture, saved as JPEG when asked (Leptonica writes and
// reads it back, as a camera's file is read); *view over the returned bytes.
std::vector<uint8_t> capture_page(const zp::Bitmap& page, const zs::ScanChannel& ch, int jpeg,
                                  zorbel::ImageView* view) {
  zs::GrayScan g = zs::simulate_gray(page, ch);
  if (jpeg > 0) {
    Pix* pix = pixCreate(g.width, g.height, 8);
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) pixSetPixel(pix, x, y, g.px[static_cast<size_t>(y) * g.width + x]);
    l_uint8* bytes = nullptr;
    size_t n = 0;
    pixWriteMemJpeg(&bytes, &n, pix, jpeg, 0);
    pixDestroy(&pix);
    pix = bytes ? pixReadMemJpeg(bytes, n, 0, 1, nullptr, 0) : nullptr;
    lept_free(bytes);
    if (pix) {
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
          l_uint32 v = 0;
          pixGetPixel(pix, x, y, &v);
          g.px[static_cast<size_t>(y) * g.width + x] = static_cast<uint8_t>(v);
        }
      pixDestroy(&pix);
    }
  }
  *view = zorbel::ImageView{nullptr, g.width, g.height, g.width, zorbel::PixelFormat::gray8};
  return std::move(g.px);
}

Result run_trial(const Variant& v, size_t size, const Damage& d, uint64_t seed) {
  const File f = print_file(v, size, seed ^ d.ch.seed);
  Result r;
  r.pages = f.plan.pages;
  r.data_blocks = static_cast<int>(f.plan.data_blocks);
  r.recovery_blocks = rc::recovery_blocks(f.plan.recovery.spread);
  // The pages not scanned.
  std::set<int> lost;
  if (d.lost_page >= 0) lost.insert(d.lost_page);
  uint64_t pick = d.ch.seed * 0x2545F4914F6CDD1Dull + 3;
  while (static_cast<int>(lost.size()) < std::min(d.lost, f.plan.pages)) {
    pick ^= pick << 13;
    pick ^= pick >> 7;
    pick ^= pick << 17;
    lost.insert(static_cast<int>(pick % static_cast<uint64_t>(f.plan.pages)));
  }

  // Each page read as a value, its attempts checked against what was printed,
  // then handed to the Restorer; a page begins from what the one before left.
  std::string transcript;
  zorbel::Console con = zorbel::make_test_console(&transcript);
  zorbel::Restorer rs;
  zorbel::ReadOptions opt;
  opt.observer = zorbel::console_observer(con);
  opt.front.method = v.method;
  const bool clean = !d.aim && d.blots == 0 && d.ch.scratches == 0 && d.ch.speckle == 0 && !d.gray;
  for (int k = 0; k < f.plan.pages; ++k) {
    if (lost.count(k)) continue;
    std::vector<zp::Placed> placed;
    zp::Bitmap page = zp::job_page(f.plan, f.data, k, &placed);
    zs::ScanChannel ch = d.ch;
    ch.seed = d.ch.seed + static_cast<uint64_t>(k) * 104729;
    ch.blots = d.blots;
    if (d.corner_blot && !placed.empty()) corner_blot(page, placed, ch.seed, v.c.dpi, v.c.lay, d.blot_mm);
    if (d.probe_blot && !placed.empty()) probe_blot(page, placed, ch.seed, v.c.dpi, v.c.lay, d.blot_mm);
    zorbel::ImageView view{page.bits.data(), page.width, page.height, static_cast<std::ptrdiff_t>(page.stride)};
    std::vector<uint8_t> gray;
    if (d.gray) {
      ch.scale = static_cast<double>(d.to_dpi) / v.c.dpi;
      gray = capture_page(page, ch, d.jpeg, &view);
      view.data = gray.data();
      view.dpi = d.to_dpi;
    } else if (!clean) {
      page = zs::simulate(page, ch);
      view = zorbel::ImageView{page.bits.data(), page.width, page.height, static_cast<std::ptrdiff_t>(page.stride)};
    }
    const auto t0 = std::chrono::steady_clock::now();
    zorbel::Error err;
    const zorbel::PageResult result = zorbel::read_page(view, opt, &err);
    if (err) std::fprintf(stderr, "page %d: %s\n", k + 1, err.text.c_str());
    opt.carry = result.carry;
    r.read_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (const zorbel::Attempt& a : result.attempts) {
      if (a.result != zorbel::kBlockAccepted || a.blk.block_type != 1) continue;
      const std::vector<uint8_t>& got = a.blk.payload;
      const size_t from = static_cast<size_t>(a.blk.block_no - 1) * static_cast<size_t>(f.plan.per_block);
      const bool same = a.blk.block_no >= 1 && from + got.size() <= f.data.size() &&
                        std::equal(got.begin(), got.end(), f.data.begin() + static_cast<long>(from));
      r.wrong += same ? 0 : 1;
    }
    zorbel::restore_page(rs, result);
  }
  if (std::getenv("ROBUSTNESS_TRANSCRIPT")) std::fprintf(stderr, "%s\n", transcript.c_str());
  const std::vector<uint8_t> got = restore(f, rs, r);
  r.file_bytes = static_cast<long>(f.data.size());
  r.restored = got == f.data;
  return r;
}

// ------------------------------------------------------------------ workers

std::vector<Result> run_all(const std::vector<Variant>& vs, const std::vector<size_t>& sizes,
                            const std::vector<Damage>& ds, int jobs, uint64_t seed) {
  std::vector<std::pair<size_t, size_t>> tasks;
  for (size_t i = 0; i < vs.size(); ++i)
    for (size_t j = 0; j < ds.size(); ++j) tasks.emplace_back(i, j);
  auto task = [&](size_t t, const std::string&) {
    const auto [vi, di] = tasks[t];
    Result r = run_trial(vs[vi], sizes[vi], ds[di], seed);
    r.variant = vi;
    r.damage = di;
    std::fprintf(stderr, "%s\t%s\t%s\tread %.0f ms\trebuild %.1f ms\twork %.2f %%\n", vs[vi].label.c_str(),
                 ds[di].name.c_str(), r.restored ? "restored" : "NOT restored", r.read_ms, r.rebuild_ms,
                 100 * r.work_share);
    return r;
  };
  auto describe = [&](size_t t) { return vs[tasks[t].first].label + " / " + ds[tasks[t].second].name; };
  std::vector<Result> all = robustness::run_workers<Result>("robustness-files", tasks.size(), jobs, task, describe);
  std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) {
    return a.variant != b.variant ? a.variant < b.variant : a.damage < b.damage;
  });
  return all;
}

// ------------------------------------------------------------------ reports

std::string fixed(double v, int digits) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

void describe(std::ostream& md, const Variant& v, size_t size, int pages) {
  // The file is planned again only for its counts, and its data is thrown away.
  const zp::JobPlan p = print_file(v, size, 1).plan;
  md << "\n### " << v.label << "\n\n";
  md << "- " << p.per_page << " blocks a page of " << p.per_block << " payload bytes; a file of " << p.pages
     << " pages holds " << size << " bytes in " << p.data_blocks << " data blocks";
  if (v.parity > 0)
    md << " and " << rc::recovery_blocks(p.recovery.spread) << " recovery blocks (" << p.recovery.spread.groups
       << " groups, " << p.recovery.spread.parity << " a group)";
  // Divides by the pages asked for, not the pages planned, and drops the fraction.
  md << ": " << static_cast<long>(size) / std::max(1, pages) << " net bytes a page";
  // The data share of a full group is kGroupSize out of kGroupSize plus parity, applied to the
  // payload of a full page.
  if (v.parity > 0)
    md << " (" << static_cast<long>(p.per_page) * p.per_block * zp::kGroupSize / (zp::kGroupSize + v.parity)
       << " for large files, whose groups are full)";
  // Ends with the table header. report must add its rows straight after it, or the table breaks.
  md << ".\n\n| cell | trials | restored | data blocks not read whole | data lines lost in them | blocks rebuilt | "
        "wrong | read ms a page | rebuild ms |\n|---|--:|--:|--:|--:|--:|--:|--:|--:|\n";
}

// Keeps the order of first appearance, so table rows follow the order of the cell list. A std::set
// would sort them by name.
std::vector<std::string> bases(const std::vector<Damage>& ds) {
  std::vector<std::string> out;
  for (const Damage& d : ds)
    if (std::find(out.begin(), out.end(), d.base) == out.end()) out.push_back(d.base);
  return out;
}

void report(std::ostream& md, const std::vector<Result>& rs, const std::vector<Variant>& vs,
            const std::vector<size_t>& sizes, const std::vector<Damage>& ds, int pages) {
  // Cells down, variants across.
  md << "\n| cell |";
  for (const Variant& v : vs) md << " " << v.label << " |";
  md << "\n|---|";
  for (size_t i = 0; i < vs.size(); ++i) md << "--:|";
  md << "\n";
  for (const std::string& b : bases(ds)) {
    md << "| " << b << " |";
    for (size_t vi = 0; vi < vs.size(); ++vi) {
      int n = 0, ok = 0;
      for (const Result& r : rs)
        if (r.variant == vi && ds[r.damage].base == b) {
          ++n;
          ok += r.restored;
        }
      // Bold marks a cell where every trial was restored. The tables for each variant below do the
      // reverse and mark the cells with failures.
      md << " " << (ok == n ? "**" + std::to_string(ok) + "/" + std::to_string(n) + "**"
                            : std::to_string(ok) + "/" + std::to_string(n))
         << " |";
    }
    md << "\n";
  }
  for (size_t vi = 0; vi < vs.size(); ++vi) {
    describe(md, vs[vi], sizes[vi], pages);
    for (const std::string& b : bases(ds)) {
      int n = 0, ok = 0, wrong = 0;
      double not_whole = 0, lines = 0, rebuilt = 0, read = 0, rebuild = 0;
      for (const Result& r : rs) {
        if (r.variant != vi || ds[r.damage].base != b) continue;
        ++n;
        ok += r.restored;
        wrong += r.wrong;
        not_whole += r.data_blocks - r.whole;
        lines += r.lines_lost;
        rebuilt += r.rebuilt;
        // Divides by all pages of the file, lost ones included: 700 ms for a 10-page file with 3
        // lost counts as 70 ms a page.
        read += r.read_ms / std::max(1, r.pages);
        rebuild += r.rebuild_ms;
      }
      // Without results there is no row, which also keeps the averages below from dividing by
      // zero.
      if (n == 0) continue;
      md << "| " << b << " | " << n << " | " << (ok == n ? std::to_string(ok) : "**" + std::to_string(ok) + "**")
         << " | " << fixed(not_whole / n, 1) << " | " << fixed(lines / n, 1) << " | " << fixed(rebuilt / n, 1)
         << " | " << wrong << " | " << fixed(read / n, 0) << " | " << fixed(rebuild / n, 1) << " |\n";
    }
  }
}

void tsv(std::ostream& out, const std::vector<Result>& rs, const std::vector<Variant>& vs,
         const std::vector<Damage>& ds) {
  out << "variant\tcell\ttrial\tpages\tdata_blocks\trecovery_blocks\twhole\tpartial\tlines_lost\trebuilt\twrong\t"
         "restored\tread_ms\trebuild_ms\twork_share\twork_ops\n";
  for (const Result& r : rs)
    out << vs[r.variant].label << '\t' << ds[r.damage].base << '\t' << ds[r.damage].name << '\t' << r.pages << '\t'
        << r.data_blocks << '\t' << r.recovery_blocks << '\t' << r.whole << '\t' << r.partial << '\t' << r.lines_lost
        << '\t' << r.rebuilt << '\t' << r.wrong << '\t' << (r.restored ? "yes" : "no") << '\t' << fixed(r.read_ms, 0)
        << '\t' << fixed(r.rebuild_ms, 2) << '\t' << fixed(r.work_share, 4) << '\t' << r.work_ops << '\n';
}

// gnuplot data: share of files restored against blots a page and against
// lost pages, one block of points per variant.
void plot(const std::string& prefix, const std::vector<Result>& rs, const std::vector<Variant>& vs,
          const std::vector<Damage>& ds) {
  std::ofstream blots(prefix + "-blots.dat"), lost(prefix + "-lost.dat");
  for (size_t vi = 0; vi < vs.size(); ++vi) {
    // The quoted label on the first line of a block can serve gnuplot as the curve's title.
    blots << "\"" << vs[vi].label << "\"\n";
    lost << "\"" << vs[vi].label << "\"\n";
    // The map also sorts the points by x, so a line drawn through them runs from left to right.
    std::map<int, std::pair<int, int>> b, l;  // x -> (restored, trials)
    for (const Result& r : rs) {
      if (r.variant != vi) continue;
      const Damage& d = ds[r.damage];
      // The text "a page" picks the numbered blot cells. The single-blot cell says "on every page"
      // and stays out, and the scratch test drops the mixed cell.
      if (d.base.find("blot") != std::string::npos && d.ch.scratches == 0 && d.base.find("a page") != std::string::npos) {
        b[d.blots].first += r.restored;
        ++b[d.blots].second;
      }
      if (d.base.find("lost") != std::string::npos && d.lost_page < 0) {
        l[d.lost].first += r.restored;
        ++l[d.lost].second;
      }
    }
    // An x value exists only once a trial was counted for it, so the divisor is at least 1. 4 of 6
    // restored gives 66.6667.
    for (const auto& [x, v] : b) blots << x << " " << 100.0 * v.first / v.second << "\n";
    for (const auto& [x, v] : l) lost << x << " " << 100.0 * v.first / v.second << "\n";
    // Two blank lines end a data set for gnuplot, which can then pick each variant by index.
    blots << "\n\n";
    lost << "\n\n";
  }
}

// Exits with 2 for a bad command line; a run that fails returns 1.
[[noreturn]] void usage() {
  std::fputs(
      "usage: robustness files [--layouts SET] [--set field=value,...]... [--recovery P,...] [--pages N]\n"
      "                        [--trials N] [--cells LIST] [--seed N] [--jobs N] [--md FILE] [--tsv FILE]\n"
      "                        [--plot PREFIX]\n",
      stderr);
  std::exit(2);
}

}  // namespace

int files_main(int argc, char** argv) {
  std::string set = "default", cells = "lost,blot,scratch,blotscratch,speckle2,speckle4,aim", md_file, tsv_file,
              plot_prefix, recovery = "default";
  std::vector<std::string> sets;
  std::string binarizer;
  int pages = 10, trials = 6, jobs = 2;
  uint64_t seed = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--layouts") set = val();
    else if (a == "--set") sets.push_back(val());
    else if (a == "--recovery") recovery = val();
    else if (a == "--pages") pages = std::max(1, std::atoi(val().c_str()));
    else if (a == "--trials") trials = std::max(1, std::atoi(val().c_str()));
    else if (a == "--cells") cells = val();
    else if (a == "--seed") seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (a == "--jobs") jobs = std::max(1, std::atoi(val().c_str()));
    else if (a == "--md") md_file = val();
    else if (a == "--tsv") tsv_file = val();
    else if (a == "--plot") plot_prefix = val();
    else if (a == "--binarizer") binarizer = val();
    else usage();
  }
  try {
    std::vector<Config> cs;
    for (const Config& c : robustness::layouts(set)) {
      if (sets.empty()) cs.push_back(c);
      for (const std::string& s : sets) {
        Config o = c;
        robustness::override(o, s);
        cs.push_back(o);
      }
    }
    std::vector<Variant> vs;
    for (const Config& c : cs)
      for (const std::string& p : split(recovery == "default" ? std::to_string(zp::kDefaultRecovery) : recovery, ',')) {
        Variant v;
        v.c = c;
        v.parity = std::atoi(p.c_str());
        // The printer's default with recovery blocks is a layout of its own.
        if (v.parity > 0 && c.label == "default")
          v.c = robustness::config("default", c.dpi, zp::recovery_layout(c.dpi));
        v.label = c.label + (v.parity > 0 ? ", " + p + " recovery blocks a group" : ", no recovery blocks");
        for (const std::string& b : split(binarizer.empty() ? "default" : binarizer, ',')) {
          Variant w = v;
          if (b == "otsu") w.method = zorbel::Binarizer::otsu_global;
          else if (b == "background") w.method = zorbel::Binarizer::background;
          else if (b == "measured") w.method = zorbel::Binarizer::measured;
          else if (b == "sauvola") w.method = zorbel::Binarizer::sauvola;
          else if (b == "tiled") w.method = zorbel::Binarizer::otsu_tiled;
          else if (b != "default") throw std::invalid_argument("unknown binarizer " + b);
          if (b != "default") w.label += ", " + b;
          vs.push_back(w);
        }
      }
    std::vector<size_t> sizes;
    for (const Variant& v : vs) sizes.push_back(file_size_for(v, pages));
    std::vector<Damage> ds;
    for (const std::string& cell : split(cells, ','))
      for (Damage& d : damages(cell, pages, trials, cs.empty() ? 400 : cs[0].dpi, seed)) ds.push_back(d);
    const std::vector<Result> rs = run_all(vs, sizes, ds, jobs, seed);
    std::ostringstream md;
    report(md, rs, vs, sizes, ds, pages);
    if (md_file.empty()) std::fputs(md.str().c_str(), stdout);
    else std::ofstream(md_file) << md.str();
    if (!tsv_file.empty()) {
      std::ofstream t(tsv_file);
      tsv(t, rs, vs, ds);
    }
    if (!plot_prefix.empty()) plot(plot_prefix, rs, vs, ds);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "robustness files: %s\n", ex.what());
    return 1;
  }
  return 0;
}
