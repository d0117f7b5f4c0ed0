// The debug view's hints: what is wrong with an input that cannot work, in
// words a user can act on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zorbel/inspect.hpp"
#include "zorbel/look.hpp"
#include "zorbel/text.hpp"

namespace zorbel::inspect {

namespace {

// Mark pitch in scan pixels that the reader takes: below kFewPixels it loses
// blocks as soon as a scan is a little blurred (a default page at 150 dpi,
// 5.6 pixels, read nothing with a blur of one pixel; at 200 dpi, 7.5, all);
// kGoodPixels is the default layout's pitch at 300 dpi, the lowest
// resolution it is measured to survive every damage at.
constexpr double kFewPixels = 7.0;
constexpr double kGoodPixels = 11.0;
// Far above what any layout needs: the default layout at 1200 dpi.
constexpr double kManyPixels = 46.0;
// Resolutions far from the 400 dpi the pages are made for, when no block
// was found to measure.
constexpr int kLowDpi = 200;
constexpr int kHighDpi = 1200;

std::string fmt(const char* format, double a, double b = 0, double c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// The mark pitch in scan pixels: the median over the blocks whose XSYNC row
// was measured, from its first to its last mark; 0 when there is none.
double mark_pitch(const Trace& trace) {
  std::vector<double> pitches;
  for (const TraceBlock& b : trace.blocks)
    if (b.xsync.size() >= 2)
      pitches.push_back(static_cast<double>(b.xsync.back().x - b.xsync.front().x) /
                        static_cast<double>(b.xsync.size() - 1));
  if (pitches.empty()) return 0;
  std::nth_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2), pitches.end());
  return pitches[pitches.size() / 2];
}

const char* kOtherFormats = "or give zorbel the PNG, TIFF or JPEG file the scanner saved";

}  // namespace

int accepted_blocks(const Trace& trace) {
  return static_cast<int>(
      std::count_if(trace.blocks.begin(), trace.blocks.end(), [](const TraceBlock& b) { return b.result == 0; }));
}

PageLook look_of(LineStore& store, const ScanInfo& info) {
  PageLook look = look_at_page(store);
  look.gray = info.gray;
  look.dpi = info.dpi;
  look.turned = info.straightened ? info.skew : 0.0;
  return look;
}

std::string look_lines(const PageLook& look) {
  std::string s;
  if (look.measured) {
    s += fmt("page: %.0f %% ink (%.0f %% along its edges), mark pitch ", 100 * look.ink_share, 100 * look.border_ink);
    s += look.pitch > 0 ? fmt("%.1f", look.pitch) : std::string("unknown");
    s += look.frame_pitch > 0 ? fmt(" (frames %.1f)", look.frame_pitch) : std::string();
    s += look.skew_measured ? fmt(", turned %.1f degrees", look.turned + look.skew) : std::string(", skew unknown");
    s += fmt(", block ends upright %.0f, upside down %.0f, sideways %.0f\n", look.upright, look.upside_down,
             look.sideways);
  }
  const GrayLook& g = look.gray;
  if (g.measured) {
    s += fmt("gray: ink %.0f, paper %.0f, split %.0f", g.ink, g.paper, g.threshold);
    s += g.noise >= 0 ? fmt(", noise %.1f", g.noise) : std::string(", noise unknown");
    s += fmt(", paper darker than the split in %.0f %% of the page (%.0f at the darkest)", 100 * g.dark_share,
             g.darkest);
    s += g.edges > 0 ? fmt(", edges %.1f pixels wide\n", g.edge) : std::string(", edges not measured\n");
  }
  return s;
}

std::vector<std::string> hints(const ScanInfo& info, const Trace& trace, bool inverted, int accepted_other,
                               const PageLook& look) {
  std::vector<std::string> out;
  if (info.kind == ImageKind::pcx && info.pcx_bits != 1)
    out.push_back(fmt("a PCX of %.0f bits per pixel: zorbel reads every bit of a line as a pixel, so the page "
                      "comes out as noise; save the scan black and white (1 bit), ",
                      info.pcx_bits) +
                  kOtherFormats);
  if (info.kind == ImageKind::pcx && info.pcx_planes != 1)
    out.push_back(fmt("a PCX of %.0f planes (colour): zorbel reads the planes side by side as one wide line; "
                      "save the scan black and white (1 plane), ",
                      info.pcx_planes) +
                  kOtherFormats);
  if (accepted_blocks(trace) == 0 && accepted_other > 0)
    out.push_back(inverted ? fmt("no block reads with -i, %.0f without it: ohne -i versuchen", accepted_other)
                           : fmt("no block reads as the page is, %.0f inverted: mit -i versuchen (zorbel -i SCAN)",
                                 accepted_other));
  const bool other_way = accepted_blocks(trace) == 0 && accepted_other > 0;
  const double pitch = mark_pitch(trace);
  const double dpi = info.dpi;
  const std::size_t before_pitch = out.size();
  if (pitch > 0 && pitch < kFewPixels) {
    std::string s = fmt("the marks are %.1f pixels apart, too few for a blurred scan (%.0f or more read well)", pitch,
                        kGoodPixels);
    if (dpi > 0) s += fmt(": scan at %.0f dpi or more", std::ceil(dpi * kGoodPixels / pitch / 50) * 50);
    out.push_back(s);
  } else if (pitch > kManyPixels) {
    std::string s = fmt("the marks are %.0f pixels apart, far more than the reader needs", pitch);
    // The default layout's pitch at 400 dpi is 15 pixels.
    if (dpi > 0)
      s += fmt(": %.0f dpi reads as well, with a page %.0f times smaller", std::ceil(dpi * 15 / pitch / 50) * 50,
               std::floor(pitch * pitch / (15.0 * 15.0)));
    out.push_back(s);
  } else if (pitch == 0 && dpi > 0 && (dpi < kLowDpi || dpi > kHighDpi)) {
    out.push_back(fmt("scanned at %.0f dpi, far from the 400 dpi the pages are printed for: scan again at 400 dpi",
                      dpi));
  }
  const bool said_pitch = out.size() > before_pitch;
  for (const Cause c : causes(look, accepted_blocks(trace) == 0)) {
    if ((c == Cause::inverted && other_way) || (c == Cause::low_resolution && said_pitch)) continue;
    out.push_back(cp437_to_utf8(cause_text(c, look)));
  }
  return out;
}

}  // namespace zorbel::inspect
