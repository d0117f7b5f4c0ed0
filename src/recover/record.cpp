// Line records: a block kept line by line, as a file of its own. Every
// field is checked on reading; a record that is not whole (a crash while it
// was written, a truncated or edited file) is refused, never half used.
#include <algorithm>
#include <cstring>

#include "zorbel/format.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

inline constexpr std::size_t kFixed = 4 + 1 + 1 + 2 + 2 + 2 * kLineBytes;  // before the map

std::size_t map_bytes(std::size_t n) { return (n + 7) / 8; }

std::size_t record_size(std::size_t n, bool corrected) {
  return kFixed + (corrected ? 2 : 1) * map_bytes(n) + n * kLineBytes + 4;
}

// The lines whose `present` value passes `in`, as a map.
template <typename In>
std::vector<uint8_t> map_of(const LineRecord& rec, In in) {
  std::vector<uint8_t> map(map_bytes(rec.lines.size()), 0);
  for (std::size_t i = 0; i < rec.lines.size(); ++i)
    if (in(rec.present[i])) map[i / 8] = static_cast<uint8_t>(map[i / 8] | 0x80 >> (i % 8));
  return map;
}

bool bit(const uint8_t* map, std::size_t i) { return (map[i / 8] >> (7 - i % 8)) & 1; }

// Bits past the last line are 0 in a map this program wrote.
bool tail_clear(const uint8_t* map, std::size_t n) { return n % 8 == 0 || (map[n / 8] & (0xFF >> (n % 8))) == 0; }

uint32_t be32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

bool well_formed(const LineRecord& rec) {
  return (rec.kind == 'D' || rec.kind == 'R') && rec.lines.size() == rec.present.size() &&
         std::all_of(rec.present.begin(), rec.present.end(), [](uint8_t v) { return v <= 2; }) &&
         rec.lines.size() <= static_cast<std::size_t>(kMaxRecordLines) && rec.first_unsure >= -1 &&
         rec.first_unsure < static_cast<int>(rec.lines.size());
}

}  // namespace

std::vector<uint8_t> encode_record(const LineRecord& rec) {
  if (!well_formed(rec)) return {};
  const std::size_t n = rec.lines.size();
  const bool corrected = std::count(rec.present.begin(), rec.present.end(), 2) > 0;
  std::vector<uint8_t> out;
  out.reserve(record_size(n, corrected));
  out.insert(out.end(), std::begin(kRecordMagic), std::end(kRecordMagic));
  out.push_back(static_cast<uint8_t>(rec.kind));
  out.push_back(corrected ? 1 : 0);
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  // The first line read after a repaired mark: lines not read before it do not count.
  std::size_t unsure = rec.first_unsure < 0 ? n : static_cast<std::size_t>(rec.first_unsure);
  while (unsure < n && !rec.present[unsure]) ++unsure;
  out.push_back(static_cast<uint8_t>(unsure >> 8));
  out.push_back(static_cast<uint8_t>(unsure));
  out.insert(out.end(), rec.head1.begin(), rec.head1.end());
  out.insert(out.end(), rec.head2.begin(), rec.head2.end());
  const std::vector<uint8_t> map = map_of(rec, [](uint8_t v) { return v != 0; });
  out.insert(out.end(), map.begin(), map.end());
  if (corrected) {
    const std::vector<uint8_t> second = map_of(rec, [](uint8_t v) { return v == 2; });
    out.insert(out.end(), second.begin(), second.end());
  }
  for (std::size_t i = 0; i < n; ++i) {
    // A line not read is stored as zeros, whatever the reader left in it.
    if (rec.present[i]) out.insert(out.end(), rec.lines[i].begin(), rec.lines[i].end());
    else out.insert(out.end(), kLineBytes, 0);
  }
  const uint32_t crc = format::crc32_add(0, out.data(), out.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  return out;
}

bool parse_record(const uint8_t* data, std::size_t size, LineRecord* out) {
  if (data == nullptr || size < kFixed + 4) return false;
  if (std::memcmp(data, kRecordMagic, sizeof kRecordMagic) != 0) return false;
  const char kind = static_cast<char>(data[4]);
  if ((kind != 'D' && kind != 'R') || data[5] > 1) return false;
  const bool corrected = data[5] == 1;
  const std::size_t n = static_cast<std::size_t>(data[6]) << 8 | data[7];
  if (n > static_cast<std::size_t>(kMaxRecordLines) || size != record_size(n, corrected)) return false;
  if (format::crc32_add(0, data, size - 4) != be32(data + size - 4)) return false;
  const uint8_t* map = data + kFixed;
  const std::size_t unsure = static_cast<std::size_t>(data[8]) << 8 | data[9];
  if (unsure > n) return false;
  // It names a line that was read, or none.
  if (unsure < n && !bit(map, unsure)) return false;
  const uint8_t* second = corrected ? map + map_bytes(n) : nullptr;
  if (!tail_clear(map, n) || (second && !tail_clear(second, n))) return false;
  LineRecord rec;
  rec.kind = kind;
  rec.first_unsure = unsure == n ? -1 : static_cast<int>(unsure);
  std::copy_n(data + 10, kLineBytes, rec.head1.begin());
  std::copy_n(data + 10 + kLineBytes, kLineBytes, rec.head2.begin());
  rec.lines.resize(n);
  rec.present.resize(n);
  const uint8_t* lines = map + (corrected ? 2 : 1) * map_bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    rec.present[i] = bit(map, i);
    if (second && bit(second, i)) {
      // Only a line read can have been read through a correction.
      if (!rec.present[i]) return false;
      rec.present[i] = 2;
    }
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
  const auto sure = [](const LineRecord& r, std::size_t i) {
    return r.first_unsure < 0 || i < static_cast<std::size_t>(r.first_unsure);
  };
  // A line read before a repaired mark stands where it was printed; one read
  // after may not. The merged record is sure up to the first line that
  // neither reading got for sure.
  LineRecord out = into;
  out.first_unsure = -1;
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    const bool a = into.present[i] != 0, b = more.present[i] != 0;
    const bool a_sure = a && sure(into, i), b_sure = b && sure(more, i);
    // A line read outright also goes before one read through a correction.
    const bool plainer = a_sure && b_sure && into.present[i] == 2 && more.present[i] == 1;
    if ((!a && b) || (!a_sure && b_sure) || plainer) {
      out.lines[i] = more.lines[i];
      out.present[i] = more.present[i];
    }
    if (out.first_unsure < 0 && (a || b) && !a_sure && !b_sure) out.first_unsure = static_cast<int>(i);
  }
  into = std::move(out);
  return true;
}

int lines_present(const LineRecord& rec) {
  return static_cast<int>(std::count_if(rec.present.begin(), rec.present.end(), [](uint8_t v) { return v != 0; }));
}

}  // namespace zorbel::recover
