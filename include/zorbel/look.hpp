// What a scan looks like, measured cheaply where the reader found nothing on
// it: the causes a person can put right before scanning again (the page
// turned, upside down or inverted; too little contrast or uneven light;
// blur; too low a resolution), each from a measure of its own. zorbel shows
// the most likely cause for a page that read nothing, zorbel-inspect every
// cause its measures see.
//
//   gray page --look_at_gray (front end, before binarizing)--> GrayLook
//   line store --look_at_page (the page as the reader sees it)--> PageLook
//   PageLook --causes--> Cause, ... --cause_text--> a status text
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorbel/image.hpp"

namespace zorbel {

// Measured on a page of 8-bit gray (0 black) before it is made black and
// white; nothing for a PCX or a black-and-white source.
struct GrayLook {
  bool measured = false;
  int threshold = -1;       // the one split of the whole page (as the front end binarizes)
  double ink = 0;           // mean gray of the dark class
  double paper = 0;         // and of the light class
  double noise = -1;        // standard deviation of the gray in flat areas; -1: none found
  int regions = 0;          // regions of about 8 mm the page is cut into
  double dark_share = 0;    // share of them whose paper is darker than the split: it comes
                            // out as ink there (or solid ink; or a page saved inverted: its
                            // margins)
  double dim_share = 0;     // share of them lighter than the split but with their paper at
                            // less than 80 % of the lightest's: the light falls off there
  double light_share = 0;   // share of them with no ink: margins and gaps (none when inverted)
  int darkest = 0;          // the gray of the paper in the darkest region
  int lightest = 0;         // and in the lightest
  double edge = 0;          // median width of an edge between ink and paper, from 25 to 75 %
                            // of the step, in pixels; 0: none measured
  int edges = 0;            // edges measured
};

// The gray page's look; `dpi` 0 when unknown. Rows `stride` bytes apart.
GrayLook look_at_gray(const uint8_t* rows, int width, int height, std::ptrdiff_t stride, int dpi);

// Measured on the page as the reader sees it (black and white, after -i).
struct PageLook {
  bool measured = false;    // false for a page of several planes, or an empty one
  double ink_share = 0;     // ink over the whole page
  double border_ink = 0;    // ink in a strip along the page's edges
  double pitch = 0;         // mark pitch in pixels, from the period of the cells; 0: unknown
  double frame_pitch = 0;   // the same from the thickness of the blocks' top edges, which
                            // blur and specks leave as it is; 0: unknown (both are not
                            // measured on a page turned by a degree or more)
  bool skew_measured = false;
  double skew = 0;          // degrees the page is turned, clockwise positive
  int upright = 0;          // ends of block columns where a thick top edge comes first (from
  int upside_down = 0;      // the top) or last, as on a page that stands on its head
  int sideways = 0;         // the same on the page turned by 90 degrees: a page scanned sideways
  // Filled in by the caller from the file and the front end:
  GrayLook gray;
  int dpi = 0;              // from the file; 0 when unknown
  int xorflag = 0;          // the page was read inverted (-i)
  double turned = 0;        // degrees the front end already turned the page upright
};

// Less ink than this on a page: paper with a few specks, nothing printed.
inline constexpr double kSomeInk = 0.01;

// The page in `store` (lines read as getpixel reads them, -i included). A
// page that looks inverted is measured as it would read inverted; on a page
// with less than kSomeInk of ink only the ink is measured. Nothing is
// measured (measured false) of a PCX of several planes or bits a pixel, of
// a page under 64 pixels a side or over the largest the front end reads
// (A3 at 1200 dpi).
PageLook look_at_page(LineStore& store);

// More ink than paper on the page and along its edges: a page of blocks
// holds far less ink than paper (about a third), and its margins are paper.
inline bool looks_inverted(double ink_share, double border_ink) { return ink_share > 0.5 && border_ink > 0.5; }

// What can keep a page from reading, most likely first.
enum class Cause {
  inverted,        // more ink than paper, the page's edges inked: saved or printed inverted
  uneven_light,    // in places the paper comes out as ink (or ink as paper)
  low_contrast,    // ink and paper too close for the noise between them
  low_resolution,  // marks too few pixels apart
  blurred,         // edges wider than the cells stand apart
  turned,          // turned beyond the skew the reader takes
  sideways,        // turned by 90 degrees
  upside_down,     // turned by 180 degrees
};

// The causes the measures see, most likely first. `nothing_read`: no block
// was accepted on the page, where a smaller skew can already be the cause.
std::vector<Cause> causes(const PageLook& look, bool nothing_read);
// One status text (code page 437) for a cause, with the measure that shows it.
std::string cause_text(Cause cause, const PageLook& look);
// Its short name for scripts ("turned", "upside-down", ...).
const char* cause_name(Cause cause);

}  // namespace zorbel
