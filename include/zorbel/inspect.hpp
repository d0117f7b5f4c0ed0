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

#include "zorbel/image.hpp"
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
  bool usable = false;     // the header was accepted and the image decoded
};

// Reads `scan` the way zorbel does (header check, line store, second handle,
// column search with dorecog), `inverted` as with -i, with a trace attached
// and a batch console. Payloads stay in memory: no fragment, info or
// temporary file is written. False with *err when the reader ended with a
// fatal error (*err holds its text, UTF-8).
bool read_scan(const std::string& scan, bool inverted, std::size_t budget, Reading* out, std::string* err);

// The scan's pixels as the reader sees them (with -i, inverted), into `store`.
bool load_scan(const std::string& scan, bool inverted, std::size_t budget, LineStore* store, std::string* err);

// Output size for a scan of w x h at `scale` (every scale x scale block of
// the scan becomes one pixel).
int scaled(int size, int scale);

// The picture: the scan, then the trace over it.
Picture draw(LineStore& store, const Trace& trace, int scale);
// Only the trace, over a picture already holding the scan at this scale.
void draw_trace(Picture& pic, const Trace& trace, int scale);

// One or two lines per block met, then the totals.
std::string summary(const Trace& trace);
// What the colours mean.
std::string legend();

// Image files. PNG with stored (uncompressed) deflate blocks.
std::string png_bytes(const Picture& pic);
std::string ppm_bytes(const Picture& pic);
uint32_t adler32(const uint8_t* data, std::size_t n, uint32_t adler = 1);

}  // namespace zorbel::inspect
