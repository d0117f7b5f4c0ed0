// Picture files without a compression library: PPM, and PNG whose zlib
// stream holds stored (uncompressed) deflate blocks.
//
//   PNG  = signature, IHDR, IDAT..., IEND; chunk = length, type, data, CRC-32(type + data)
//   zlib = 78 01, blocks [final flag, LEN, ~LEN, LEN bytes]..., Adler-32 of the raw bytes
//   raw  = per row: filter byte 0, then R G B per pixel
#include <algorithm>
#include <cstring>
#include <string>

#include "zorbel/format.hpp"
#include "zorbel/inspect.hpp"

namespace zorbel::inspect {

namespace {

void put32(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 24);
  s += static_cast<char>(v >> 16);
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}

// Closes the chunk whose length field starts at `at`: its length and its CRC.
void end_chunk(std::string& s, std::size_t at) {
  const std::size_t len = s.size() - at - 8;
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(len >> (24 - 8 * i));
  put32(s, format::crc32_add(0, reinterpret_cast<const uint8_t*>(s.data() + at + 4), len + 4));
}

std::size_t begin_chunk(std::string& s, const char* type) {
  const std::size_t at = s.size();
  put32(s, 0);
  s.append(type, 4);
  return at;
}

// The zlib stream into IDAT chunks of at most kIdatBytes each.
struct IdatWriter {
  static constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
  std::string& out;
  std::size_t chunk = 0;

  void put(const char* p, std::size_t n) {
    while (n > 0) {
      if (out.size() - chunk - 8 == kIdatBytes) {
        end_chunk(out, chunk);
        chunk = begin_chunk(out, "IDAT");
      }
      const std::size_t take = std::min(n, kIdatBytes - (out.size() - chunk - 8));
      out.append(p, take);
      p += take;
      n -= take;
    }
  }
  void put(uint8_t b) { put(reinterpret_cast<const char*>(&b), 1); }
};

}  // namespace

uint32_t adler32(const uint8_t* data, std::size_t n, uint32_t adler) {
  constexpr uint32_t kMod = 65521;
  // 5552 bytes is the most that can be summed before the 32-bit sums must be reduced.
  constexpr std::size_t kRun = 5552;
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n > 0) {
    const std::size_t take = std::min(n, kRun);
    for (std::size_t i = 0; i < take; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    data += take;
    n -= take;
  }
  return b << 16 | a;
}

std::string png_bytes(const Picture& pic) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::size_t at = begin_chunk(s, "IHDR");
  put32(s, static_cast<uint32_t>(pic.width));
  put32(s, static_cast<uint32_t>(pic.height));
  s += '\x08';  // bits per sample
  s += '\x02';  // colour type: RGB
  s += '\0';    // compression: deflate
  s += '\0';    // filter method 0
  s += '\0';    // no interlace
  end_chunk(s, at);

  const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(pic.width);
  const std::size_t raw_bytes = row_bytes * static_cast<std::size_t>(pic.height);
  constexpr std::size_t kBlock = 65535;  // the most a stored block holds
  const std::size_t blocks = raw_bytes == 0 ? 1 : (raw_bytes + kBlock - 1) / kBlock;
  s.reserve(s.size() + raw_bytes + 5 * blocks + 6 + 12 * (raw_bytes / IdatWriter::kIdatBytes + 2) + 12);

  IdatWriter w{s, begin_chunk(s, "IDAT")};
  w.put(0x78);  // deflate, 32 KiB window
  w.put(0x01);  // no dictionary, fastest; 0x7801 is a multiple of 31
  uint32_t adler = 1;
  std::size_t done = 0;   // raw bytes written
  std::size_t left = 0;   // of the current stored block
  auto raw = [&](const uint8_t* p, std::size_t n) {
    adler = adler32(p, n, adler);
    while (n > 0) {
      if (left == 0) {
        const std::size_t len = std::min(kBlock, raw_bytes - done);
        w.put(done + len == raw_bytes ? 1 : 0);  // final flag; block type 00, stored
        w.put(static_cast<uint8_t>(len));
        w.put(static_cast<uint8_t>(len >> 8));
        w.put(static_cast<uint8_t>(~len));
        w.put(static_cast<uint8_t>(~len >> 8));
        left = len;
      }
      const std::size_t take = std::min(n, left);
      w.put(reinterpret_cast<const char*>(p), take);
      p += take;
      n -= take;
      left -= take;
      done += take;
    }
  };
  if (raw_bytes == 0) {
    const uint8_t empty[5] = {1, 0, 0, 0xFF, 0xFF};
    w.put(reinterpret_cast<const char*>(empty), sizeof empty);
  }
  const uint8_t filter = 0;
  for (int y = 0; y < pic.height; ++y) {
    raw(&filter, 1);
    raw(pic.rgb.data() + static_cast<std::size_t>(y) * (row_bytes - 1), row_bytes - 1);
  }
  std::string tail;
  put32(tail, adler);
  w.put(tail.data(), tail.size());
  end_chunk(s, w.chunk);

  at = begin_chunk(s, "IEND");
  end_chunk(s, at);
  return s;
}

std::string ppm_bytes(const Picture& pic) {
  std::string s = "P6\n" + std::to_string(pic.width) + " " + std::to_string(pic.height) + "\n255\n";
  s.append(reinterpret_cast<const char*>(pic.rgb.data()), pic.rgb.size());
  return s;
}

}  // namespace zorbel::inspect
