// Run-length decoding of one PCX line, shared by the first pass over the
// file and the re-decoding of evicted lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zorbel {

// The encoded bytes of an image file. Past the end of the file the stream
// stays ended; `pos` is the file offset of the next byte.
struct LineSource {
  std::FILE* f = nullptr;
  long pos = 0;
  bool ended = false;

  int next() {
    if (ended) return -1;
    const int c = getc_unlocked(f);
    if (c == EOF) {
      ended = true;
      return -1;
    }
    ++pos;
    return c;
  }
};

// Decodes one line of `lineCnt` bytes into `out`, or skips it when `out` is
// null. A byte with both top bits set is a count (0..63) followed by its data
// byte; a run reaching past the line end is cut there and its rest dropped.
// Every byte missing at the end of the file reads as 0xFF, so once the stream
// has ended the rest of the line is 0xFF at once: the same bytes as runs of
// 63 x 0xFF, without a step per missing byte.
inline void decode_line(LineSource& src, uint8_t* out, int lineCnt) {
  int n = 0;
  while (n < lineCnt) {
    const int c = src.next();
    if (c < 0) break;
    if ((c & 0xC0) == 0xC0) {
      const int d = src.next();
      if (d < 0) break;
      const int k = std::min(c & 0x3F, lineCnt - n);
      if (out != nullptr) std::memset(out + n, d, static_cast<std::size_t>(k));
      n += k;
    } else {
      if (out != nullptr) out[n] = static_cast<uint8_t>(c);
      ++n;
    }
  }
  if (n < lineCnt && out != nullptr) std::memset(out + n, 0xFF, static_cast<std::size_t>(lineCnt - n));
}

}  // namespace zorbel
