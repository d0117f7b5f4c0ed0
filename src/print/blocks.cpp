// File -> blocks -> line bytes: the byte side of the printer. The header
// lines and the checks come from the block-format module.
#include <algorithm>
#include <cstring>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"

namespace zorbel::print {

namespace L = zorbel::format;

namespace {

std::string carry(std::string text, size_t width) {
  for (char& c : text)
    if (!L::carried_byte(static_cast<unsigned char>(c))) c = '_';
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

std::vector<LineBytes> block_lines(const BlockSpec& blockdef) {
  const LineBytes h1 = L::encode_header1({blockdef.type, blockdef.name, blockdef.ext, blockdef.file_size,
                                          blockdef.per_block});
  const L::SealedBlock sealed =
      L::seal_block(h1.data(),
                    {blockdef.total, blockdef.number, static_cast<uint16_t>(blockdef.payload.size()), blockdef.mark, 0,
                     blockdef.identity},
                    blockdef.payload);
  const std::vector<uint8_t>& stream = sealed.stream;
  std::vector<LineBytes> lines{h1, sealed.h2};
  for (size_t at = 0; at < stream.size(); at += L::kLineBytes) {
    LineBytes data{};
    const size_t n = std::min<size_t>(L::kLineBytes, stream.size() - at);
    std::memcpy(data.data(), stream.data() + at, n);
    L::seal_line(data);
    lines.push_back(data);
  }
  // Lines past the block's own, up to min_lines, are never read: the reader
  // stops at the block check, and the recovery code counts them as zero lines
  // without reading them. Every cell unmarked (a 1 bit), so that a short last
  // block is no black area.
  LineBytes unused;
  unused.fill(0xFF);
  while (static_cast<int>(lines.size()) < blockdef.min_lines) lines.push_back(unused);
  return lines;
}

CarriedName carried_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  CarriedName out;
  if (dot == std::string::npos || dot == 0) {
    out.name = base;
  } else {
    out.name = base.substr(0, dot);
    out.ext = base.substr(dot + 1);
  }
  out.name = carry(out.name, L::kH1NameLen);
  out.ext = carry(out.ext, L::kH1ExtLen);
  // A leading dot would make the fragments and the info file hidden files,
  // and "." or ".." are no names at all.
  if (!out.name.empty() && out.name[0] == '.') out.name[0] = '_';
  if (out.name.empty()) out.name = "file";
  // The reader always restores "name.ext", with the dot even when the
  // extension is empty: anything else counts as a changed name.
  out.changed = out.name + "." + out.ext != base;
  return out;
}

size_t file_block_count(size_t file_size, int per_block) {
  if (per_block < 1 || per_block > 0xFFFF || file_size > 0xFFFFFFFFu) return 0;
  const size_t total = file_size == 0 ? 1 : (file_size + per_block - 1) / static_cast<size_t>(per_block);
  return total > 0xFFFF ? 0 : total;
}

BlockSpec file_block(const CarriedName& name, const std::vector<uint8_t>& data, int per_block, size_t i,
                     uint32_t identity, uint8_t mark) {
  BlockSpec b;
  b.name = name.name;
  b.ext = name.ext;
  b.file_size = static_cast<uint32_t>(data.size());
  b.per_block = static_cast<uint16_t>(per_block);
  b.total = static_cast<uint16_t>(file_block_count(data.size(), per_block));
  b.number = static_cast<uint16_t>(i + 1);
  b.mark = mark;
  b.identity = identity;
  const size_t from = std::min(data.size(), i * static_cast<size_t>(per_block));
  const size_t to = std::min(data.size(), from + static_cast<size_t>(per_block));
  b.payload.assign(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
  return b;
}

uint32_t file_identity(const std::vector<uint8_t>& data) { return L::crc32_add(0, data.data(), data.size()); }

std::vector<BlockSpec> split_file(const CarriedName& name, const std::vector<uint8_t>& data, int per_block) {
  std::vector<BlockSpec> blocks;
  const size_t total = file_block_count(data.size(), per_block);
  const uint32_t identity = file_identity(data);
  for (size_t i = 0; i < total; ++i) blocks.push_back(file_block(name, data, per_block, i, identity));
  return blocks;
}

BlockSpec calibration_block() {
  // A full block of test patterns: solid, empty, checkerboards and single
  // cells, so a print and its scan can be judged by eye. The reader skips it.
  static const uint8_t patterns[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x33, 0xCC};
  BlockSpec b;
  b.type = L::kTypeCalibration;
  b.name = "CALIB";
  b.total = 1;
  b.number = 1;
  for (int line = 0; line < 16; ++line)
    for (int i = 0; i < L::kLineBytes; ++i) b.payload.push_back(patterns[line % 8]);
  return b;
}

}  // namespace zorbel::print
