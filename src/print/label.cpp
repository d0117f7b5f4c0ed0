// The label of a printed page: what a person needs to know of the sheet in
// hand (the file, the page, its blocks, how to scan it), written along the
// left margin, reading upwards. The reader never looks there: its column
// search starts at a quarter of the page width, inside the first column
// (place_blocks sees to it), and moves only to the right, so the label costs
// it no attempt.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "zorbel/print.hpp"

namespace zorbel::print {

namespace {

int mm(double millimetres, int dpi) { return static_cast<int>(millimetres * dpi / 25.4 + 0.5); }

// The strip for the text: from 4 mm (most printers reach that far) to 2 mm
// before the first block's frame, so that the frame walk never meets it.
constexpr double kPaperEdgeMm = 4.0;
constexpr double kClearanceMm = 2.0;
// Font sizes in points: the largest used, the smallest still legible.
constexpr double kLargest = 7.0, kSmallest = 4.5;
// Line spacing over the size; and the width of a character over the size,
// an upper bound for Helvetica's letters and digits, for the fit along the page.
constexpr double kLeading = 1.25, kCharWidth = 0.6;
// A name longer than this is cut in the label (never in the blocks).
constexpr std::size_t kNameShown = 64;

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cut(const std::string& s, std::size_t n) { return s.size() <= n ? s : s.substr(0, n - 3) + "..."; }

// The file's blocks (1-based) on page k: the calibration block is no block of the file.
// The blocks on page k as the label names them: the data blocks by their
// number in the file, the recovery blocks (after the data blocks in the plan)
// by theirs; "" for a kind the page does not hold.
std::string block_ranges(const JobPlan& plan, int k) {
  const std::size_t first_data = plan.calibration ? 1 : 0;
  const std::size_t first_recovery = first_data + plan.data_blocks;
  std::size_t lo[2] = {0, 0}, hi[2] = {0, 0};
  for (std::size_t j = first_data; j < plan.slots.size(); ++j) {
    if (plan.slots[j].page != k) continue;
    const int kind = j < first_recovery ? 0 : 1;
    const std::size_t no = kind == 0 ? j - first_data + 1 : j - first_recovery + 1;
    if (lo[kind] == 0) lo[kind] = no;
    hi[kind] = no;
  }
  const std::size_t recovery = plan.slots.size() - std::min(plan.slots.size(), first_recovery);
  char text[120];
  std::string out;
  if (lo[0] != 0) {
    std::snprintf(text, sizeof text, " - blocks %zu-%zu of %zu", lo[0], hi[0], plan.data_blocks);
    out += text;
  }
  if (lo[1] != 0) {
    std::snprintf(text, sizeof text, " - recovery blocks %zu-%zu of %zu", lo[1], hi[1], recovery);
    out += text;
  }
  return out;
}

}  // namespace

PageLabel job_label(const JobPlan& plan, const std::string& given, std::size_t file_size, int k) {
  PageLabel label;
  const int dpi = plan.page.dpi;
  int first_left = plan.page.width;
  for (const Slot& s : plan.slots)
    if (s.page == k) first_left = std::min(first_left, s.left);
  label.left = mm(kPaperEdgeMm, dpi);
  label.right = first_left - mm(kClearanceMm, dpi);
  label.bottom = plan.page.height - plan.page.margin;
  label.top = plan.page.margin;

  const std::string carried = plan.name.ext.empty() ? plan.name.name : plan.name.name + "." + plan.name.ext;
  std::string file = cut(base_name(given), kNameShown);
  if (file != carried) file += " (stored as " + carried + ")";
  char page[40], facts[80];
  std::snprintf(page, sizeof page, " - page %d of %d", k + 1, plan.pages);
  std::snprintf(facts, sizeof facts, " - %zu bytes - file identity %08x", file_size,
                static_cast<unsigned>(plan.identity));
  const std::string first = file + page + block_ranges(plan, k) + facts;
  const std::string second = "print at 100 %; scan at 400 dpi or more; restore with zorbel";

  // Two lines where the strip is wide enough, else both on one line, else
  // no label; each at the largest size that fits across and along.
  const double across = (label.right - label.left) * 72.0 / dpi;
  const double along = (label.bottom - label.top) * 72.0 / dpi;
  auto size_for = [&](std::size_t lines, std::size_t chars) {
    return std::min({kLargest, across / (kLeading * static_cast<double>(lines)),
                     along / (kCharWidth * static_cast<double>(chars))});
  };
  if (const double two = size_for(2, std::max(first.size(), second.size())); two >= kSmallest) {
    label.lines = {first, second};
    label.points = two;
  } else if (const double one = size_for(1, first.size() + 3 + second.size()); one >= kSmallest) {
    label.lines = {first + " - " + second};
    label.points = one;
  }
  return label;
}

namespace {

struct PixFree {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
struct BmfFree {
  void operator()(L_Bmf* b) const { bmfDestroy(&b); }
};

// Leptonica's bitmap fonts come in even sizes from 4 to 20, each a point
// size at 300 pixels an inch.
int bmf_size(double points, int dpi) {
  const int size = static_cast<int>(points * dpi / 300.0 / 2.0) * 2;
  return std::clamp(size, 4, 20);
}

}  // namespace

bool draw_label(Bitmap& page, const PageLabel& label, int dpi) {
  if (label.lines.empty()) return true;
  setMsgSeverity(L_SEVERITY_NONE);
  // Leptonica's fonts are made from data compiled into the library.
  const std::unique_ptr<L_Bmf, BmfFree> bmf(bmfCreate(nullptr, bmf_size(label.points, dpi)));
  if (!bmf) return false;
  const int line = bmf->lineheight + bmf->vertlinesep;
  l_int32 baseline = 0;
  if (bmfGetBaseline(bmf.get(), 'A', &baseline)) return false;
  const int length = label.bottom - label.top;
  // The lines drawn across a strip as long as the margin, then turned a
  // quarter to the left so that they read upwards.
  const std::unique_ptr<Pix, PixFree> text(pixCreate(length, line * static_cast<int>(label.lines.size()), 1));
  if (!text) return false;
  for (std::size_t i = 0; i < label.lines.size(); ++i) {
    std::string ascii = label.lines[i];
    for (char& c : ascii)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    l_int32 width = 0, overflow = 0;
    pixSetTextline(text.get(), bmf.get(), ascii.c_str(), 1, 0, baseline + line * static_cast<int>(i), &width,
                   &overflow);
  }
  const std::unique_ptr<Pix, PixFree> turned(pixRotate90(text.get(), -1));
  if (!turned) return false;
  const int w = pixGetWidth(turned.get()), h = pixGetHeight(turned.get());
  if (w > label.right - label.left) return true;  // no room after all: no label
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(turned.get(), x, y, &v);
      if (v) page.set(label.left + x, label.top + y);
    }
  return true;
}

}  // namespace zorbel::print
