// PCX files made in code for the image tests and the benchmark: header bytes
// field by field, lines drawn as text, a run-length encoder, scratch folders.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorbel::support {

using Bytes = std::vector<uint8_t>;

// The header fields the reader looks at; the rest of the 128 bytes is zero.
struct PcxSpec {
  uint8_t dMAN = 10;
  uint8_t dVER = 5;
  uint8_t encoding = 1;
  uint8_t pixbits = 1;
  uint16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  uint16_t resX = 0, resY = 0;
  uint8_t pixPlanes = 1;
  uint16_t picBytes = 0;
};

inline void put16(Bytes& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline Bytes pcx_header(const PcxSpec& s) {
  Bytes h(128, 0);
  h[0] = s.dMAN;
  h[1] = s.dVER;
  h[2] = s.encoding;
  h[3] = s.pixbits;
  put16(h, 4, s.minX);
  put16(h, 6, s.minY);
  put16(h, 8, s.maxX);
  put16(h, 10, s.maxY);
  put16(h, 12, s.resX);
  put16(h, 14, s.resY);
  h[65] = s.pixPlanes;
  put16(h, 66, s.picBytes);
  return h;
}

// Run-length encodes one line as the usual writers do: runs of up to 63,
// never across the line end; a single byte with both top bits set goes out as
// a run of one.
inline void pcx_encode_line(Bytes& out, const uint8_t* line, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t k = 1;
    while (i + k < n && k < 63 && line[i + k] == line[i]) ++k;
    if (k > 1 || (line[i] & 0xC0) == 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | k));
    out.push_back(line[i]);
    i += k;
  }
}

// Lines drawn as text, one string per line: '#' a set bit, anything else a
// clear bit, leftmost character the top bit of byte 0. Each line gets
// `bytes_per_line` bytes; bits past the drawing are clear.
inline std::vector<Bytes> pack_rows(const std::vector<std::string>& art, int bytes_per_line) {
  std::vector<Bytes> rows;
  for (const std::string& line : art) {
    Bytes row(static_cast<std::size_t>(bytes_per_line), 0);
    for (std::size_t x = 0; x < line.size() && x / 8 < row.size(); ++x)
      if (line[x] == '#') row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    rows.push_back(row);
  }
  return rows;
}

inline Bytes concat(const std::vector<Bytes>& rows) {
  Bytes all;
  for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
  return all;
}

// A whole one-plane file: header for `width` x rows.size() and the encoded rows.
inline Bytes pcx_file(int width, const std::vector<Bytes>& rows) {
  PcxSpec s;
  s.maxX = static_cast<uint16_t>(width - 1);
  s.maxY = static_cast<uint16_t>(rows.size() - 1);
  s.picBytes = static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size());
  Bytes f = pcx_header(s);
  for (const Bytes& r : rows) pcx_encode_line(f, r.data(), r.size());
  return f;
}

inline void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder removed with everything in it at the end of its scope.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorbel-image-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace zorbel::support
