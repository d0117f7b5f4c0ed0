// The debug view: the reader run over one scan with a trace attached, and a
// picture of what it saw drawn over the scan.
//
//   scan (grey ink, white paper)
//   frame box blue, sync bar line cyan, hit point magenta
//   marks: green measured, red repaired (upper, main, XSYNC row, line marks)
//   sample points, by how their line read: green first pass, yellow after
//   retries or ECC, orange via the pattern-pair stage, red unreadable
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorbel/bitmap.hpp"
#include "zorbel/image.hpp"
#include "zorbel/look.hpp"
#include "zorbel/trace.hpp"

namespace zorbel::inspect {

// An RGB picture, three bytes a pixel, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kPaper{255, 255, 255};
inline constexpr Rgb kInk{120, 120, 120};
inline constexpr Rgb kFrame{0, 0, 255};
inline constexpr Rgb kSyncBar{0, 200, 220};
inline constexpr Rgb kHit{220, 0, 220};
inline constexpr Rgb kMeasured{0, 170, 0};
inline constexpr Rgb kRepaired{230, 0, 0};
inline constexpr Rgb kFirstPass{0, 200, 0};
inline constexpr Rgb kRetried{230, 200, 0};
inline constexpr Rgb kPatternPair{255, 128, 0};
inline constexpr Rgb kUnreadable{230, 0, 0};

// The largest picture drawn, in pixels; a larger scan needs a scale.
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

// How a line read, as the picture colours it.
enum class LineStatus { FirstPass, Retried, PatternPair, Unreadable };
LineStatus line_status(const TraceLine& line);
Rgb status_colour(LineStatus status);

// What one reading of a scan gave.
struct Reading {
  Trace trace;
  std::string transcript;  // the batch console's transcript, UTF-8
  bool usable = false;     // the header was accepted (or the page read) and the image decoded
};

// Reads page `page` (from 0; a PCX has one) of `scan` the way zorbel does
// (a PCX: header check, line store, second handle; a scanner format: the
// front end; then the column search with dorecog), `inverted` as with -i,
// with a trace attached and a batch console. Payloads stay in memory: no
// fragment, info or temporary file is written. False with *err when the
// reader ended with a fatal error (*err holds its text, UTF-8).
bool read_scan(const std::string& scan, int page, bool inverted, std::size_t budget, Reading* out, std::string* err);

// What the input is, for the picture and the hints.
struct ScanInfo {
  ImageKind kind = ImageKind::pcx;
  int pages = 1;
  int dpi = 0;               // from the file; 0 when it says nothing
  int pcx_bits = 1;          // a PCX's bits per pixel and plane
  int pcx_planes = 1;        // and its planes
  int source_depth = 1;      // a scanner format's bits per pixel as decoded
  bool straightened = false; // the front end turned the page
  double skew = 0.0;         // by this many degrees (clockwise positive)
  GrayLook gray;             // the gray page before the front end binarized it
};

// The pages of `scan` and its kind; false with *err when it cannot be read.
bool scan_pages(const std::string& scan, ScanInfo* info, std::string* err);

// Page `page` of the scan as the reader sees it (with -i, inverted), into
// `store`: a PCX decoded, a scanner format binarized and straightened by the
// front end. Fills what `info` says about the page.
bool load_scan(const std::string& scan, int page, bool inverted, std::size_t budget, LineStore* store,
               ScanInfo* info, std::string* err);

// What the loaded page looks like (look_at_page over `store`, with the gray
// page's look, the resolution and the front end's turn from `info`).
PageLook look_of(LineStore& store, const ScanInfo& info);

// What is wrong with an input that cannot work, one sentence each (UTF-8):
// a PCX of 8 bits or of several planes, a page that reads only the other
// way round (`accepted_other` blocks with -i toggled; -1 when not tried),
// marks far closer or farther apart than the reader takes, a low
// resolution; then every cause the page's look shows (zorbel's own words,
// as it says the likeliest for a page that reads nothing), but those the
// hints before already name.
std::vector<std::string> hints(const ScanInfo& info, const Trace& trace, bool inverted, int accepted_other,
                               const PageLook& look);
// The look's measures, two lines (the gray one only for a gray page).
std::string look_lines(const PageLook& look);

// Blocks of the trace the reader accepted.
int accepted_blocks(const Trace& trace);

// Output size for a scan of w x h at `scale` (every scale x scale block of
// the scan becomes one pixel).
int scaled(int size, int scale);

// The picture: the scan, then the trace over it.
Picture draw(LineStore& store, const Trace& trace, int scale);
// Only the trace, over a picture already holding the scan at this scale.
void draw_trace(Picture& pic, const Trace& trace, int scale);

// One or two lines per block met, named by its number in its file where its
// header was read ("block 3 of 27 (NOTES.TXT) at ..."), then the totals.
std::string summary(const Trace& trace);
// What the colours mean.
std::string legend();

// Image files: PNG (libpng, compressed), PPM. png_bytes is empty when libpng
// fails (no memory).
std::string png_bytes(const Picture& pic);
std::string ppm_bytes(const Picture& pic);

}  // namespace zorbel::inspect
