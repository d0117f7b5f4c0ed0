// The file rebuild: from what was read of a file's data and recovery blocks,
// the data blocks that are missing or incomplete, each checked by its block
// check and payload check before it counts.
#include <algorithm>
#include <set>

#include "zorbel/decode.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

inline constexpr int kMarkAt = 6, kCheckAt = 10, kIdentityAt = 14;

void put(Line& l, int at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) l[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

uint32_t get(const Line& l, int at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | l[static_cast<size_t>(at + i)];
  return v;
}

// The payload check of version 'R': header line 1, header line 2 but its
// check field, the payload.
uint32_t payload_check(const Line& head1, const Line& head2, const uint8_t* payload, size_t n) {
  uint32_t c = crc32_add(0, head1.data(), kLineBytes);
  c = crc32_add(c, head2.data(), kCheckAt);
  c = crc32_add(c, head2.data() + kIdentityAt, 4);
  return crc32_add(c, payload, n);
}

uint16_t block_check(const Line& head1, const Line& head2, const uint8_t* payload, size_t n) {
  uint16_t c = 0;
  for (uint8_t b : head1) update_crc(b, &c);
  for (uint8_t b : head2) update_crc(b, &c);
  for (size_t i = 0; i < n; ++i) update_crc(payload[i], &c);
  return c;
}

int lines_of(int per_block) { return 1 + (per_block + 2 + kLineBytes - 1) / kLineBytes; }

// A group's members as the reader has them; `trusted` is false for members
// kept line by line.
struct Group {
  std::vector<Member> members;
  std::vector<bool> trusted;
  std::vector<int> blocks;  // data block numbers of the data members
};

// A recovery block whose code line was read must say what its number says;
// one whose code line was lost takes the file's.
bool code_line_agrees(const LineRecord& rec, const Spread& s, int nlines, int recovery_no) {
  if (rec.lines.empty() || !rec.present[0]) return true;
  CodeLine got;
  if (!parse_code_line(rec.lines[0], &got)) return false;
  return encode_code_line(got) == encode_code_line(code_line_for(s, nlines, recovery_no));
}

}  // namespace

std::vector<Line> data_protected_lines(const Line& head1, int data_blocks, int block_no, uint32_t identity,
                                       const std::vector<uint8_t>& payload, int nlines) {
  Line h2{};
  put(h2, 0, static_cast<uint32_t>(data_blocks), 2);
  put(h2, 2, static_cast<uint32_t>(block_no), 2);
  put(h2, 4, static_cast<uint32_t>(payload.size()), 2);
  h2[kMarkAt] = 'Z';
  h2[kMarkAt + 1] = 'C';
  h2[kMarkAt + 2] = 'R';
  h2[kMarkAt + 3] = 'R';
  put(h2, kIdentityAt, identity, 4);
  put(h2, kCheckAt, payload_check(head1, h2, payload.data(), payload.size()), 4);
  const uint16_t check = block_check(head1, h2, payload.data(), payload.size());
  std::vector<uint8_t> stream = payload;
  stream.push_back(static_cast<uint8_t>(check >> 8));
  stream.push_back(static_cast<uint8_t>(check));
  std::vector<Line> out(static_cast<size_t>(std::max(nlines, 1)), Line{});
  out[0] = h2;
  for (size_t at = 0, i = 1; at < stream.size() && i < out.size(); at += kLineBytes, ++i)
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), std::min<size_t>(kLineBytes, stream.size() - at),
                out[i].begin());
  return out;
}

bool data_payload(const Line& head1, const std::vector<Line>& lines, int data_blocks, int block_no, uint32_t identity,
                  int per_block, std::vector<uint8_t>* payload) {
  if (lines.empty()) return false;
  const Line& h2 = lines[0];
  const size_t count = get(h2, 4, 2);
  if (static_cast<int>(get(h2, 0, 2)) != data_blocks || static_cast<int>(get(h2, 2, 2)) != block_no ||
      count > static_cast<size_t>(per_block) || h2[kMarkAt] != 'Z' || h2[kMarkAt + 1] != 'C' ||
      h2[kMarkAt + 2] != 'R' || h2[kMarkAt + 3] != 'R' || get(h2, kIdentityAt, 4) != identity)
    return false;
  std::vector<uint8_t> stream;
  for (size_t i = 1; i < lines.size(); ++i) stream.insert(stream.end(), lines[i].begin(), lines[i].end());
  if (stream.size() < count + 2) return false;
  const uint16_t stored = static_cast<uint16_t>(stream[count] << 8 | stream[count + 1]);
  if (block_check(head1, h2, stream.data(), count) != stored) return false;
  if (payload_check(head1, h2, stream.data(), count) != get(h2, kCheckAt, 4)) return false;
  payload->assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

FileRebuild rebuild_file(const FileKnown& f) {
  FileRebuild out;
  // The code's parameters: of the code lines read, the one that most
  // recovery blocks agree with (a damaged line that still parses is outvoted).
  const int nlines = lines_of(f.per_block);
  CodeLine code;
  bool have_code = false;
  int best = 0;
  for (const auto& [no, rec] : f.recovery) {
    CodeLine c;
    if (rec.lines.empty() || !rec.present[0] || !parse_code_line(rec.lines[0], &c)) continue;
    const Spread cand{f.data_blocks, c.groups, c.parity};
    if (!spread_valid(cand)) continue;
    int votes = 0;
    for (const auto& [n2, r2] : f.recovery)
      votes += !r2.lines.empty() && r2.present[0] && code_line_agrees(r2, cand, c.lines, n2);
    if (votes > best) {
      best = votes;
      code = c;
      have_code = true;
    }
  }
  const Spread s{f.data_blocks, code.groups, code.parity};
  if (!have_code || code.lines != nlines || !spread_valid(s)) {
    // Without the code nothing can be rebuilt; what is missing is still told.
    GroupNeed all;
    all.group = -1;
    for (int b = 1; b <= f.data_blocks; ++b)
      if (!f.whole.count(b)) all.missing.push_back(b);
    out.complete = all.missing.empty();
    if (!out.complete) out.needs.push_back(all);
    return out;
  }
  out.known = true;

  for (int g = 0; g < s.groups; ++g) {
    const int k = data_members(s, g);
    Group grp;
    for (int m = 0; m < k + s.parity; ++m) {
      Member mem{std::vector<Line>(static_cast<size_t>(nlines)), std::vector<uint8_t>(static_cast<size_t>(nlines), 0)};
      bool trusted = true;
      if (m < k) {
        const int b = data_block_of(s, g, m);
        grp.blocks.push_back(b);
        if (auto w = f.whole.find(b); w != f.whole.end()) {
          mem.lines = data_protected_lines(f.head1, f.data_blocks, b, f.identity, w->second, nlines);
          std::fill(mem.present.begin(), mem.present.end(), 1);
        } else if (auto p = f.partial.find(b); p != f.partial.end()) {
          trusted = false;
          mem.lines[0] = p->second.head2;
          mem.present[0] = 1;
          for (size_t i = 0; i < p->second.lines.size() && i + 1 < mem.lines.size(); ++i) {
            mem.lines[i + 1] = p->second.lines[i];
            mem.present[i + 1] = p->second.present[i];
          }
        }
      } else if (auto r = f.recovery.find(recovery_block_of(s, g, m - k));
                 r != f.recovery.end() && code_line_agrees(r->second, s, nlines, r->first)) {
        // Recovery lines follow the code line; a whole block is trusted.
        trusted = lines_present(r->second) == static_cast<int>(r->second.lines.size());
        for (int t = 0; t < nlines && static_cast<size_t>(t + 1) < r->second.lines.size(); ++t) {
          mem.lines[static_cast<size_t>(t)] = r->second.lines[static_cast<size_t>(t + 1)];
          mem.present[static_cast<size_t>(t)] = r->second.present[static_cast<size_t>(t + 1)];
        }
      }
      grp.members.push_back(std::move(mem));
      grp.trusted.push_back(trusted);
    }

    // The members that may carry a line read in the wrong place.
    std::vector<int> doubtful;
    for (int m = 0; m < k + s.parity; ++m)
      if (!grp.trusted[static_cast<size_t>(m)] &&
          std::any_of(grp.members[static_cast<size_t>(m)].present.begin(),
                      grp.members[static_cast<size_t>(m)].present.end(), [](uint8_t v) { return v != 0; }))
        doubtful.push_back(m);
    // Tries: all members, then without one doubtful member, then without two.
    std::vector<std::vector<int>> tries{{}};
    for (size_t a = 0; a < doubtful.size(); ++a) tries.push_back({doubtful[a]});
    for (size_t a = 0; a < doubtful.size(); ++a)
      for (size_t b = a + 1; b < doubtful.size(); ++b) tries.push_back({doubtful[a], doubtful[b]});

    std::map<int, std::vector<uint8_t>> got;
    int got_lines = 0, short_by = 0;
    bool done = false;
    for (const std::vector<int>& left_out : tries) {
      std::vector<Member> mem = grp.members;
      for (int m : left_out) std::fill(mem[static_cast<size_t>(m)].present.begin(), mem[static_cast<size_t>(m)].present.end(), 0);
      std::vector<std::vector<uint8_t>> before;
      for (int m = 0; m < k; ++m) before.push_back(mem[static_cast<size_t>(m)].present);
      const Rebuilt r = rebuild_group(mem, k);
      if (left_out.empty()) short_by = r.short_by;
      if (!r.complete) continue;
      std::map<int, std::vector<uint8_t>> payloads;
      bool ok = true;
      for (int m = 0; m < k && ok; ++m) {
        const int b = grp.blocks[static_cast<size_t>(m)];
        if (f.whole.count(b)) continue;
        std::vector<uint8_t> p;
        ok = data_payload(f.head1, mem[static_cast<size_t>(m)].lines, f.data_blocks, b, f.identity, f.per_block, &p);
        payloads[b] = std::move(p);
      }
      if (!ok) continue;
      got = std::move(payloads);
      got_lines = r.lines;
      done = true;
      break;
    }
    if (done) {
      out.lines += got_lines;
      for (auto& [b, p] : got) out.rebuilt[b] = std::move(p);
      continue;
    }
    GroupNeed need;
    need.group = g;
    for (int b : grp.blocks)
      if (!f.whole.count(b)) need.missing.push_back(b);
    // A group short of nothing that still did not check out needs one whole member more.
    need.more = std::max(short_by, 1);
    out.needs.push_back(need);
  }
  out.complete = out.needs.empty();
  return out;
}

}  // namespace zorbel::recover
