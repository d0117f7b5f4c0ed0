// What the robustness driver measures: the layouts (the printer's presets, a
// sweep of mark pitches, variants given field by field) and the grid of scan
// channel cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace robustness {

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

struct Config {
  std::string label;
  int dpi = 400;
  zp::PrintLayout lay;
  zp::PageSpec page;      // the page the robustness cells are printed on
  int per_block = 0;      // payload bytes per block
};

inline long bytes_per_page(const zp::PrintLayout& lay, const zp::PageSpec& page) {
  const int per = zp::payload_for(lay, page, lay.per_column);
  return static_cast<long>(zp::blocks_per_page(lay, page, per)) * per;
}

inline Config config(const std::string& label, int dpi, const zp::PrintLayout& lay) {
  Config c;
  c.label = label;
  c.dpi = dpi;
  c.lay = lay;
  c.page = zp::a4(dpi);
  c.per_block = zp::payload_for(lay, c.page, lay.per_column);
  return c;
}

// The matching pitch at 600 dpi of a 400 dpi pitch: the same size on paper.
inline int pitch600(int p400) { return (p400 * 3 + 1) / 2; }

// A pitch of the density sweep: the default's proportions at it, with as few
// blocks a column as keep the side edge thicker than a 3.5 degree skew across
// the block's height (the rotation the defaults aim at, with some room).
inline zp::PrintLayout swept(int pitch, int dpi) {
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

inline std::vector<Config> layouts(const std::string& set) {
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

// "field=value,..." over every layout: pitch (rescales the rest), mark, dot, dot_odd, bar,
// top, side, bottom, gap_side, gap_top, gap_bar, gap_bottom, per_column.
inline void override(Config& c, const std::string& setting) {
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
    else if (k == "dot_odd") l.dot_odd = v;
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

inline void rot(zs::ScanChannel& c, double v) { c.rotate_deg = v; }
inline void rescale(zs::ScanChannel& c, double v) { c.scale = v; }
inline void stretch(zs::ScanChannel& c, double v) {
  c.stretch_x = v;
  c.stretch_y = v;
}
// Blur of sigma 1 scan pixel, then the threshold: 0.3 fat .. 0.7 thin.
inline void blur(zs::ScanChannel& c, double v) {
  c.blur = 1.0;
  c.threshold = v;
}
inline void gain(zs::ScanChannel& c, double v) { c.dot_gain = static_cast<int>(v); }
inline void speckle(zs::ScanChannel& c, double v) { c.speckle = v; }
inline void paper_scratch(zs::ScanChannel& c, double v) {
  c.scratches = static_cast<int>(v);
  c.scratch_width = 2;
}
inline void ink_scratch(zs::ScanChannel& c, double v) {
  c.ink_scratches = static_cast<int>(v);
  c.scratch_width = 2;
}

inline std::string pct(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g %%", v * 100);
  return b;
}
inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The single effects of the grid for pages printed at `dpi`. Rescans go to
// every lower resolution of 400 and 300 dpi.
inline std::vector<Effect> effects(int dpi) {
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

inline const Effect& find(const std::vector<Effect>& e, const std::string& name) {
  for (const Effect& x : e)
    if (x.name == name) return x;
  throw std::invalid_argument("no effect " + name);
}

inline Cell cell_of(const std::vector<const Effect*>& parts, uint64_t seed) {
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
inline std::vector<Cell> grid(const std::string& set, int dpi, uint64_t seed, int seeds) {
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

inline bool is_aim(const Cell& c) { return c.base.find("speckle 1 % + blur") != std::string::npos && c.name.find("rotate") == 0; }

}  // namespace robustness
