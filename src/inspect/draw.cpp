// The debug view's picture and text: the scan in grey, the trace over it.
//
//   scan pixel (x, y)  ->  picture pixel (x / scale, y / scale)
//   a picture pixel's grey is the share of ink among the scan pixels it covers
//   symbols keep their size in picture pixels, so they stay visible when scaled
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "zorbel/inspect.hpp"
#include "zorbel/console.hpp"
#include "zorbel/recog.hpp"

namespace zorbel::inspect {

namespace {

// Scan coordinate to picture coordinate, rounding toward minus infinity.
int down(int v, int scale) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); }

void plot(Picture& pic, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) return;
  uint8_t* p = &pic.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.width) + static_cast<std::size_t>(x)) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// Horizontal and vertical runs in picture coordinates, clipped first so that
// no coordinate from a trace can make a long loop.
void hrun(Picture& pic, int x0, int x1, int y, Rgb c) {
  if (y < 0 || y >= pic.height) return;
  for (int x = std::max(x0, 0); x <= std::min(x1, pic.width - 1); ++x) plot(pic, x, y, c);
}
void vrun(Picture& pic, int x, int y0, int y1, Rgb c) {
  if (x < 0 || x >= pic.width) return;
  for (int y = std::max(y0, 0); y <= std::min(y1, pic.height - 1); ++y) plot(pic, x, y, c);
}

// A box outline; dashed (4 on, 4 off) when `dashed`.
void box(Picture& pic, int x0, int y0, int x1, int y1, Rgb c, bool dashed) {
  const int from = std::max(x0, 0), to = std::min(x1, pic.width - 1);
  for (int x = from; x <= to; ++x) {
    if (dashed && (x - x0) % 8 >= 4) continue;
    plot(pic, x, y0, c);
    plot(pic, x, y1, c);
  }
  const int top = std::max(y0, 0), bottom = std::min(y1, pic.height - 1);
  for (int y = top; y <= bottom; ++y) {
    if (dashed && (y - y0) % 8 >= 4) continue;
    plot(pic, x0, y, c);
    plot(pic, x1, y, c);
  }
}

// The outline of a square of half side r around a mark's centre.
void mark(Picture& pic, int scale, const TraceMark& m, int r) {
  const int x = down(m.x, scale);
  const int y = down(m.y, scale);
  box(pic, x - r, y - r, x + r, y + r, m.repaired ? kRepaired : kMeasured, false);
}

// A sample point: a small plus at full size (its arms stay inside the cell
// spacing), one pixel when scaled down.
void sample(Picture& pic, int scale, const TraceMark& m, Rgb c) {
  const int x = down(m.x, scale);
  const int y = down(m.y, scale);
  plot(pic, x, y, c);
  if (scale > 1) return;
  plot(pic, x - 1, y, c);
  plot(pic, x + 1, y, c);
  plot(pic, x, y - 1, c);
  plot(pic, x, y + 1, c);
}

bool recorded(const TraceMark& m) { return m.x != 0 || m.y != 0; }
bool has_box(const TraceBlock& b) { return b.xmin != 0 || b.xmax != 0 || b.ymin != 0 || b.ymax != 0; }

// Digits of the block labels, 3 x 5 cells, the top row in the highest bits.
constexpr uint16_t kDigits[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111,
};

// The block's number in its file, in the frame's top left corner: blue
// digits on white, cells of `cell` picture pixels (large enough to read on
// a page seen whole, the same in picture pixels at every scale).
void label(Picture& pic, int x0, int y0, int number, int cell) {
  const std::string digits = std::to_string(number);
  const int w = (static_cast<int>(digits.size()) * 4 + 1) * cell, h = 7 * cell;
  for (int y = y0; y < y0 + h; ++y) hrun(pic, x0, x0 + w - 1, y, kPaper);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const uint16_t glyph = kDigits[digits[i] - '0'];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (glyph >> (14 - 3 * row - col) & 1) {
          const int x = x0 + (static_cast<int>(i) * 4 + 1 + col) * cell, y = y0 + (row + 1) * cell;
          for (int dy = 0; dy < cell; ++dy) hrun(pic, x, x + cell - 1, y + dy, kFrame);
        }
  }
}

void draw_block(Picture& pic, const TraceBlock& b, int scale) {
  const int r = scale == 1 ? 3 : scale == 2 ? 2 : 1;
  // A frame given up before its sync bar line (a page border, too small, no
  // bar) is drawn dashed: the reader walked it but did not take it for a block.
  if (has_box(b))
    box(pic, down(b.xmin, scale), down(b.ymin, scale), down(b.xmax, scale), down(b.ymax, scale), kFrame, !b.fitted);
  if (b.fitted) {
    // The reader's own rounding of the fitted line.
    const Geometry line{0, b.valc0, b.valc1};
    const int from = std::max(b.xmin, 0);
    const int to = std::min(b.xmax, pic.width * scale - 1);
    for (int x = from; x <= to; ++x) plot(pic, down(x, scale), down(interpol(line, x), scale), kSyncBar);
  }
  for (const TraceLine& line : b.lines) {
    const Rgb c = status_colour(line_status(line));
    for (const TraceMark& m : line.samples) sample(pic, scale, m, c);
  }
  for (const TraceMark& m : b.upper)
    if (recorded(m)) mark(pic, scale, m, r);
  for (const TraceMark& m : b.main)
    if (recorded(m)) mark(pic, scale, m, r);
  for (const TraceMark& m : b.xsync) mark(pic, scale, m, r);
  for (const TraceMark& m : b.left) mark(pic, scale, m, r);
  for (const TraceMark& m : b.right) mark(pic, scale, m, r);
  // The hit point: a plus, where the column probe met the frame.
  const int hx = down(b.xhit, scale), hy = down(b.yhit, scale);
  hrun(pic, hx - r, hx + r, hy, kHit);
  vrun(pic, hx, hy - r, hy + r, kHit);
  if (b.block_no > 0 && has_box(b))
    label(pic, down(b.xmin, scale) + r + 2, down(b.ymin, scale) + r + 2, b.block_no, scale == 1 ? 6 : scale <= 4 ? 3 : 2);
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return std::string(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

const char* result_word(int result) {
  switch (result) {
    case 0: return "accepted";
    case 1: return "read, not accepted";
    case 2: return "not a usable block";
    case 999: return "scan unusable here";
    default: return "not finished";
  }
}

int repaired(const std::vector<TraceMark>& marks) {
  return static_cast<int>(std::count_if(marks.begin(), marks.end(), [](const TraceMark& m) { return m.repaired; }));
}

}  // namespace

LineStatus line_status(const TraceLine& line) {
  if (line.result != 0) return LineStatus::Unreadable;
  if (line.secc) return LineStatus::PatternPair;
  if (line.passes > 1 || line.ecc) return LineStatus::Retried;
  return LineStatus::FirstPass;
}

Rgb status_colour(LineStatus status) {
  switch (status) {
    case LineStatus::FirstPass: return kFirstPass;
    case LineStatus::Retried: return kRetried;
    case LineStatus::PatternPair: return kPatternPair;
    case LineStatus::Unreadable: return kUnreadable;
  }
  return kUnreadable;
}

int scaled(int size, int scale) { return size <= 0 ? 0 : (size + scale - 1) / scale; }

Picture draw(LineStore& store, const Trace& trace, int scale) {
  Picture pic;
  pic.width = scaled(store.picturex, scale);
  pic.height = scaled(store.picturey, scale);
  pic.rgb.assign(static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) * 3, 255);
  std::vector<int> ink(static_cast<std::size_t>(pic.width));
  for (int oy = 0; oy < pic.height; ++oy) {
    std::fill(ink.begin(), ink.end(), 0);
    const int y1 = std::min(store.picturey, (oy + 1) * scale);
    for (int y = oy * scale; y < y1; ++y)
      for (int x = 0; x < store.picturex; ++x) ink[static_cast<std::size_t>(x / scale)] += getpixel(store, x, y);
    const int rows = y1 - oy * scale;
    for (int ox = 0; ox < pic.width; ++ox) {
      const int cols = std::min(store.picturex, (ox + 1) * scale) - ox * scale;
      const int n = ink[static_cast<std::size_t>(ox)];
      const int all = rows * cols;
      // Between paper and ink by the share of ink.
      auto mix = [&](uint8_t paper, uint8_t dark) {
        return static_cast<uint8_t>(paper - (paper - dark) * n / all);
      };
      plot(pic, ox, oy, Rgb{mix(kPaper.r, kInk.r), mix(kPaper.g, kInk.g), mix(kPaper.b, kInk.b)});
    }
  }
  draw_trace(pic, trace, scale);
  return pic;
}

void draw_trace(Picture& pic, const Trace& trace, int scale) {
  for (const TraceBlock& b : trace.blocks) draw_block(pic, b, scale);
}

std::string summary(const Trace& trace) {
  std::string s;
  int accepted = 0;
  int n = 0;
  for (const TraceBlock& b : trace.blocks) {
    ++n;
    accepted += b.result == 0;
    if (b.block_no > 0)
      s += fmt("block %d of %d (%s) at x=%d, y=%d: %s (%d)", b.block_no, b.block_total,
               cp437_to_utf8(b.filename).c_str(), b.xhit, b.yhit, result_word(b.result), b.result);
    else
      s += fmt("block ? at x=%d, y=%d: %s (%d)", b.xhit, b.yhit, result_word(b.result), b.result);
    if (!b.why.empty()) s += ": " + cp437_to_utf8(b.why);
    s += '\n';
    if (has_box(b)) {
      s += fmt("  frame x %d..%d, y %d..%d", b.xmin, b.xmax, b.ymin, b.ymax);
      if (b.fitted) s += fmt(", sync bar y = %.2f %+.5f x", b.valc0, b.valc1);
      s += '\n';
    }
    if (recorded(b.main[0]) || recorded(b.main[1]))
      s += fmt("  repaired marks: main %d, XSYNC %d of %zu, line marks %d left and %d right of %zu steps\n",
               int{b.main[0].repaired} + int{b.main[1].repaired}, repaired(b.xsync), b.xsync.size(), repaired(b.left),
               repaired(b.right), b.left.size());
    if (!b.lines.empty()) {
      int count[4] = {};
      for (const TraceLine& line : b.lines) ++count[static_cast<int>(line_status(line))];
      s += fmt("  lines %zu: %d first pass, %d after retries or ECC, %d via pattern pairs, %d unreadable\n",
               b.lines.size(), count[0], count[1], count[2], count[3]);
    }
  }
  s += fmt("%d %s met, %d accepted\n", n, n == 1 ? "block" : "blocks", accepted);
  return s;
}

std::string legend() {
  return "frame box blue (dashed: walked, but not taken for a block), sync bar line cyan, hit point magenta;\n"
         "marks (upper, main, XSYNC row, line marks): green measured, red repaired;\n"
         "sample points: green good on the first pass, yellow after retries or ECC,\n"
         "orange via the pattern-pair stage, red unreadable; blue on white: the block's number in its file\n";
}

}  // namespace zorbel::inspect
