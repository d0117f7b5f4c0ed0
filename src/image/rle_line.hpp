// Run-length decoding of one PCX line, shared by the first pass over the
// file and the re-decoding of evicted lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zorbel {

// The encoded bytes of an image file, read from `f` a buffer at a time into
// `buf` (its own buffer: stdio's getc costs a call and a lock test a byte).
// Past the end of the file the stream stays ended; pos() is the file offset
// of the next byte.
struct LineSource {
  std::FILE* f = nullptr;
  uint8_t* buf = nullptr;
  std::size_t cap = 0;
  long base = 0;  // file offset of buf[0]
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  bool ended = false;

  LineSource(std::FILE* file, long offset, uint8_t* buffer, std::size_t size)
      : f(file), buf(buffer), cap(size), base(offset), p(buffer), end(buffer) {}

  long pos() const { return base + (p - buf); }

  // The next buffer, false at the end of the file.
  bool refill() {
    if (ended) return false;
    base = pos();
    const std::size_t n = std::fread(buf, 1, cap, f);
    p = buf;
    end = buf + n;
    if (n == 0) ended = true;
    return n != 0;
  }

  int next() {
    if (p == end && !refill()) return -1;
    return *p++;
  }

  // No byte is left to read (looked at without taking it).
  bool at_end() { return p == end && !refill(); }
};

// Decodes one line of `lineCnt` bytes into `out`, or skips it when `out` is
// null. A byte with both top bits set is a count (0..63) followed by its data
// byte; a run reaching past the line end is cut there and its rest dropped.
// Every byte missing at the end of the file reads as 0xFF, so once the stream
// has ended the rest of the line is 0xFF at once: the same bytes as runs of
// 63 x 0xFF, without a step per missing byte. `branchless`: most of the line
// without a branch on the kind of each code (the same bytes either way).
inline void decode_line(LineSource& src, uint8_t* out, int lineCnt, bool branchless = true) {
  int n = 0;
  while (n < lineCnt) {
    // Before the buffer's last byte a count's data byte is there too: no
    // test for the buffer's end between them.
    const uint8_t* p = src.p;
    const uint8_t* const stop = src.end - (src.end > p ? 1 : 0);
    if (out != nullptr) {
      // While 8 bytes of the line are left, without a branch on the kind of
      // code (half are literals, half runs, in no order a predictor learns):
      // 8 bytes of the value are stored, and the next code writes over those
      // past the run's end; only runs longer than 8 take a memset.
      while (branchless && lineCnt - n >= 8 && p < stop) {
        // Masks rather than conditions, which the compiler would turn into branches.
        const unsigned c = p[0];
        const unsigned after = p[1];
        const unsigned run = (c + 0x40) >> 8;  // 1 for a count (0xC0 and above), else 0
        const unsigned value = c ^ ((c ^ after) & (0u - run));
        const int len = 1 + ((static_cast<int>(c & 0x3F) - 1) & -static_cast<int>(run));
        const int k = std::min(len, lineCnt - n);
        if (k > 8) [[unlikely]] {
          std::memset(out + n, static_cast<int>(value), static_cast<std::size_t>(k));
        } else {
          const uint64_t eight = value * 0x0101010101010101ull;
          std::memcpy(out + n, &eight, sizeof eight);
        }
        n += k;
        p += 1 + run;
      }
      while (n < lineCnt && p < stop) {
        const uint8_t c = *p++;
        if ((c & 0xC0) == 0xC0) {
          const int k = std::min(c & 0x3F, lineCnt - n);
          std::memset(out + n, *p++, static_cast<std::size_t>(k));
          n += k;
        } else {
          out[n++] = c;
        }
      }
    } else {
      while (n < lineCnt && p < stop) {
        const uint8_t c = *p++;
        if ((c & 0xC0) == 0xC0) {
          n += std::min(c & 0x3F, lineCnt - n);
          ++p;
        } else {
          ++n;
        }
      }
    }
    src.p = p;
    if (n >= lineCnt) break;
    // The buffer's last byte: one step the slow way, which refills.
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
