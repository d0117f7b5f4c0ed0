// Sets of line records made to hold the rebuild: every record passes the
// reader's record checks (kinds, header lines that agree, a code a printer
// of ours makes), the lines are what a hostile hand chose. For the tests, the
// fuzz seeds and tests/scripts/hostile_records.sh. Header only: the recover suite
// links no support library.
//
//   many_groups     one recovery block read whole, 8 lines printed, that claims
//                   65535 groups of one data block each (a code printable on a
//                   page of at least 65534 blocks, which no paper holds)
//   outvote_search  groups of 12 data and 12 recovery blocks whose every line
//                   was read with wrong bytes: every codeword has lines to spare
//                   and is outvoted in vain, in every try of every group
//   no_spare        groups of 12 data blocks read with wrong bytes and one
//                   recovery block of which only the code line was read: every
//                   try of every group checks out wrong
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::support {

// 88 payload bytes a block unless told otherwise: 6 protected lines (header
// line 2 and 5 data lines); a recovery block carries the code line and 6
// recovery lines, 8 lines after its header lines.
inline constexpr int kHostilePerBlock = 88;
inline constexpr uint32_t kHostileIdentity = 0x5eed1d00;

struct HostileRecord {
  std::string name;  // BASE.N.part or BASE.R.rcvr
  recover::LineRecord rec;
};

struct HostileSet {
  std::string base;  // up to 8 bytes; the file is BASE.BIN
  int data_blocks = 0;
  int per_block = kHostilePerBlock;
  recover::Spread spread;
  int per_page = 0;
  std::vector<HostileRecord> records;

  uint32_t size() const { return static_cast<uint32_t>(data_blocks) * static_cast<uint32_t>(per_block); }
  std::string filename() const { return base + ".BIN"; }
  // The info line the store step writes for the set.
  std::string info_line() const {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(kHostileIdentity));
    return base + " " + filename() + " " + std::to_string(size()) + " " + std::to_string(data_blocks) + " 1 " +
           std::to_string(per_block) + " " + id + "\n";
  }
};

namespace hostile {

inline recover::Line line_of(const print::LineBytes& l) {
  recover::Line out;
  std::copy_n(l.begin(), recover::kLineBytes, out.begin());
  return out;
}

inline std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> out(n);
  for (uint8_t& v : out) v = static_cast<uint8_t>(rng());
  return out;
}

inline print::BlockSpec spec_of(const HostileSet& s, uint8_t type, int number, std::vector<uint8_t> payload) {
  print::BlockSpec b;
  b.type = type;
  b.name = s.base;
  b.ext = "BIN";
  b.file_size = s.size();
  b.per_block = static_cast<uint16_t>(s.per_block);
  b.total = static_cast<uint16_t>(s.data_blocks);
  b.number = static_cast<uint16_t>(number);
  b.mark = format::kMarkRecovery;
  b.identity = kHostileIdentity;
  b.payload = std::move(payload);
  return b;
}

// Recovery block r of the set: its code line as printed and random recovery lines.
inline print::BlockSpec recovery_spec(const HostileSet& s, int r, std::mt19937& rng) {
  const int L = format::protected_lines(s.per_block);
  const recover::Line code = recover::encode_code_line(recover::code_line_for(s.spread, L, r, s.per_page));
  std::vector<uint8_t> payload(code.begin(), code.end());
  const std::vector<uint8_t> rest = random_bytes(rng, static_cast<std::size_t>(L) * recover::kLineBytes);
  payload.insert(payload.end(), rest.begin(), rest.end());
  return spec_of(s, static_cast<uint8_t>(recover::kTypeRecovery), r, payload);
}

// The block kept line by line; every line after the first `keep` gets random
// bytes and counts as read through a trial correction.
inline recover::LineRecord record_of(const print::BlockSpec& b, std::mt19937* garble, std::size_t keep) {
  const std::vector<print::LineBytes> lines = print::block_lines(b);
  recover::LineRecord r;
  r.kind = b.type == recover::kTypeRecovery ? 'R' : 'D';
  r.head1 = line_of(lines[0]);
  r.head2 = line_of(lines[1]);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    recover::Line l = line_of(lines[i]);
    const bool wrong = garble != nullptr && i - 2 >= keep;
    if (wrong)
      for (uint8_t& v : l) v = static_cast<uint8_t>((*garble)());
    r.lines.push_back(l);
    r.present.push_back(wrong ? 2 : 1);
  }
  return r;
}

inline std::string record_name(const HostileSet& s, char kind, int number) {
  return s.base + "." + std::to_string(number) + (kind == 'D' ? ".part" : ".rcvr");
}

// Groups of 12 data and 12 recovery blocks, every line wrong; of the recovery
// blocks only the first `recovery_read` of a group are there, and only their
// code lines when fewer than 12; `records` records in all.
inline HostileSet garbled_groups(const std::string& base, int records, int recovery_read, uint32_t seed,
                                 int per_block) {
  constexpr int k = 12, p = 12;
  std::mt19937 rng(seed);
  const int per_group = k + recovery_read;
  const int groups = std::max(1, (records + per_group - 1) / per_group);
  HostileSet s;
  s.base = base;
  s.per_block = per_block;
  s.data_blocks = k * groups;
  s.spread = recover::Spread{s.data_blocks, groups, p};
  int made = 0;
  for (int g = 0; g < groups; ++g)
    for (int m = 0; m < per_group && made < records; ++m, ++made) {
      if (m < k) {
        const int b = recover::data_block_of(s.spread, g, m);
        const print::BlockSpec d =
            spec_of(s, format::kTypeData, b, random_bytes(rng, static_cast<std::size_t>(per_block)));
        s.records.push_back({record_name(s, 'D', b), record_of(d, &rng, 0)});
        continue;
      }
      // The code line stays as printed, so that the block takes its place in the group.
      const int r = recover::recovery_block_of(s.spread, g, m - k);
      recover::LineRecord rec = record_of(recovery_spec(s, r, rng), &rng, 1);
      if (recovery_read < p)
        for (std::size_t i = 1; i < rec.lines.size(); ++i) {
          rec.lines[i].fill(0);
          rec.present[i] = 0;
        }
      s.records.push_back({record_name(s, 'R', r), rec});
    }
  return s;
}

}  // namespace hostile

inline HostileSet many_groups(const std::string& base, int per_page = 0) {
  HostileSet s;
  s.base = base;
  s.data_blocks = 0xFFFF;
  s.spread = recover::Spread{0xFFFF, 0xFFFF, 1};
  s.per_page = per_page;
  std::mt19937 rng(1);
  s.records.push_back({hostile::record_name(s, 'R', 1), hostile::record_of(hostile::recovery_spec(s, 1, rng), nullptr, 0)});
  return s;
}

inline HostileSet outvote_search(const std::string& base, int records, uint32_t seed = 2,
                                 int per_block = kHostilePerBlock) {
  return hostile::garbled_groups(base, records, 12, seed, per_block);
}

inline HostileSet no_spare(const std::string& base, int groups, uint32_t seed = 3) {
  return hostile::garbled_groups(base, 13 * groups, 1, seed, kHostilePerBlock);
}

// What the reader has of the set: its records as members, nothing read whole.
inline recover::FileKnown known_of(const HostileSet& s) {
  recover::FileKnown f;
  f.head1 = s.records.at(0).rec.head1;
  f.head1[0] = format::kTypeData;
  f.data_blocks = s.data_blocks;
  f.per_block = s.per_block;
  f.identity = kHostileIdentity;
  for (const HostileRecord& r : s.records) {
    const int no = format::parse_header2(r.rec.head2.data()).number;
    (r.rec.kind == 'D' ? f.partial : f.recovery)[no] = r.rec;
  }
  return f;
}

// The records one after the other, as a fuzz_recovery input takes them.
inline std::vector<uint8_t> record_stream(const HostileSet& s) {
  std::vector<uint8_t> out;
  for (const HostileRecord& r : s.records) {
    const std::vector<uint8_t> b = recover::encode_record(r.rec);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The records and the info file `info_name` (BASE.inf when empty) in directory `dir`.
inline bool write_set(const HostileSet& s, const std::string& dir = ".", const std::string& info_name = "") {
  bool ok = true;
  for (const HostileRecord& r : s.records) {
    const std::vector<uint8_t> b = recover::encode_record(r.rec);
    std::ofstream out(dir + "/" + r.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ok = ok && static_cast<bool>(out);
  }
  std::ofstream info(dir + "/" + (info_name.empty() ? s.base + ".inf" : info_name));
  info << s.info_line();
  return ok && static_cast<bool>(info);
}

}  // namespace zorbel::support
