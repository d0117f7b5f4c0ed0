// Line records: a block kept line by line, as a file of its own. Every
// field is checked on reading; a record that is not whole (a crash while it
// was written, a truncated or edited file) is refused, never half used.
#include <algorithm>
#include <cstring>

#include "zorbel/decode.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

inline constexpr std::size_t kFixed = 4 + 1 + 1 + 2 + 2 * kLineBytes;  // before the map

std::size_t map_bytes(std::size_t n) { return (n + 7) / 8; }

std::size_t record_size(std::size_t n) { return kFixed + map_bytes(n) + n * kLineBytes + 4; }

uint32_t be32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

bool well_formed(const LineRecord& rec) {
  return (rec.kind == 'D' || rec.kind == 'R') && rec.lines.size() == rec.present.size() &&
         rec.lines.size() <= static_cast<std::size_t>(kMaxRecordLines);
}

}  // namespace

std::vector<uint8_t> encode_record(const LineRecord& rec) {
  if (!well_formed(rec)) return {};
  const std::size_t n = rec.lines.size();
  std::vector<uint8_t> out;
  out.reserve(record_size(n));
  out.insert(out.end(), std::begin(kRecordMagic), std::end(kRecordMagic));
  out.push_back(static_cast<uint8_t>(rec.kind));
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), rec.head1.begin(), rec.head1.end());
  out.insert(out.end(), rec.head2.begin(), rec.head2.end());
  std::vector<uint8_t> map(map_bytes(n), 0);
  for (std::size_t i = 0; i < n; ++i)
    if (rec.present[i]) map[i / 8] = static_cast<uint8_t>(map[i / 8] | 0x80 >> (i % 8));
  out.insert(out.end(), map.begin(), map.end());
  for (std::size_t i = 0; i < n; ++i) {
    // A line not read is stored as zeros, whatever the reader left in it.
    if (rec.present[i]) out.insert(out.end(), rec.lines[i].begin(), rec.lines[i].end());
    else out.insert(out.end(), kLineBytes, 0);
  }
  const uint32_t crc = crc32_add(0, out.data(), out.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  return out;
}

bool parse_record(const uint8_t* data, std::size_t size, LineRecord* out) {
  if (data == nullptr || size < kFixed + 4) return false;
  if (std::memcmp(data, kRecordMagic, sizeof kRecordMagic) != 0) return false;
  const char kind = static_cast<char>(data[4]);
  if ((kind != 'D' && kind != 'R') || data[5] != 0) return false;
  const std::size_t n = static_cast<std::size_t>(data[6]) << 8 | data[7];
  if (n > static_cast<std::size_t>(kMaxRecordLines) || size != record_size(n)) return false;
  if (crc32_add(0, data, size - 4) != be32(data + size - 4)) return false;
  const uint8_t* map = data + kFixed;
  // Bits past the last line are 0 in a record this program wrote.
  if (n % 8 != 0 && (map[n / 8] & (0xFF >> (n % 8))) != 0) return false;
  LineRecord rec;
  rec.kind = kind;
  std::copy_n(data + 8, kLineBytes, rec.head1.begin());
  std::copy_n(data + 8 + kLineBytes, kLineBytes, rec.head2.begin());
  rec.lines.resize(n);
  rec.present.resize(n);
  const uint8_t* lines = map + map_bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    rec.present[i] = (map[i / 8] >> (7 - i % 8)) & 1;
    std::copy_n(lines + i * kLineBytes, kLineBytes, rec.lines[i].begin());
    // A line not read carries nothing.
    if (!rec.present[i] && std::any_of(rec.lines[i].begin(), rec.lines[i].end(), [](uint8_t b) { return b != 0; }))
      return false;
  }
  *out = std::move(rec);
  return true;
}

bool merge_record(LineRecord& into, const LineRecord& more) {
  if (!well_formed(into) || !well_formed(more) || into.kind != more.kind || into.head1 != more.head1 ||
      into.head2 != more.head2 || into.lines.size() != more.lines.size())
    return false;
  for (std::size_t i = 0; i < into.lines.size(); ++i)
    if (!into.present[i] && more.present[i]) {
      into.lines[i] = more.lines[i];
      into.present[i] = 1;
    }
  return true;
}

int lines_present(const LineRecord& rec) {
  return static_cast<int>(std::count_if(rec.present.begin(), rec.present.end(), [](uint8_t v) { return v != 0; }));
}

}  // namespace zorbel::recover
