// The file rebuild: from what was read of a file's data and recovery blocks,
// the data blocks that are missing or incomplete, each checked by its block
// check and payload check before it counts, and the whole file by its identity.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "work.hpp"
#include "zorbel/format.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

namespace F = zorbel::format;

// Data lines of a block of `count` payload bytes: the payload and its check.
int data_lines(int count) { return F::block_line_count(count) - 2; }

// Protected lines of a file whose full data blocks carry per_block bytes:
// header line 2 and the data lines.
int lines_of(int per_block) { return 1 + data_lines(per_block); }

// How far the rebuild trusts a line it has.
enum class Trust : uint8_t {
  none,    // not there
  sure,    // from a block that checked out whole, or known (zero lines past a block's end)
  read,    // read and checked, before any repaired mark
  unsure,  // read after a repaired mark: it may stand one pitch off its place
  blank,   // read as all ink, zero bytes with a zero check: a stain reads so
};

struct GroupLines {
  std::vector<Member> members;                    // lines as printed, present where trust is not none
  std::vector<std::vector<Trust>> trust;          // per member, per line
  std::vector<std::vector<uint8_t>> doubt;        // per member, per line: read next to lines lost
  std::vector<int> blocks;                        // data block numbers of the data members
  std::vector<int> counts;                        // payload bytes of each data member
  std::vector<int> positions;                     // print position of every member
};

// A line read within two lines of a line lost. At a stain's edge, and
// between the lines a stain took, a line can pass its check through a
// trial correction with the wrong bytes: the rebuild takes such a line, and
// one the record says passed through a correction, only where the codeword
// has no other.
bool near_loss(const LineRecord& rec, size_t i) {
  for (size_t d = 1; d <= 2; ++d)
    if ((i >= d && !rec.present[i - d]) || (i + d < rec.present.size() && !rec.present[i + d])) return true;
  return false;
}

bool all_zero(const Line& l) {
  return std::all_of(l.begin(), l.end(), [](uint8_t b) { return b == 0; });
}

// The code line of a recovery record, when its first line was read and parses.
bool code_of(const LineRecord& rec, CodeLine* c) {
  return !rec.lines.empty() && rec.present[0] && parse_code_line(rec.lines[0], c);
}

// The code the file was printed with: of the code lines read, the one that
// most recovery blocks agree with (a damaged line that still parses is
// outvoted). A block agrees when its code line is the one its number gives.
bool choose_code(const FileKnown& f, CodeLine* out) {
  using Key = std::tuple<int, int, int, int, int>;
  std::map<Key, int> votes;
  std::map<Key, CodeLine> sample;
  for (const auto& [no, rec] : f.recovery) {
    CodeLine c;
    // A code no printer of ours makes is no vote: its claims (65535 groups,
    // 200 members a group) would only make work.
    if (!code_of(rec, &c) || !code_printable(c, f.data_blocks)) continue;
    const Spread s{f.data_blocks, c.groups, c.parity};
    if (encode_code_line(c) != encode_code_line(code_line_for(s, c.lines, no, c.per_page, c.page_offset))) continue;
    const Key key{c.groups, c.parity, c.lines, c.per_page, c.page_offset};
    ++votes[key];
    sample[key] = c;
  }
  int best = 0;
  for (const auto& [key, n] : votes)
    if (n > best) {
      best = n;
      *out = sample[key];
    }
  return best > 0;
}

// The payload bytes of data block b as the file's size and block size give them.
int count_of(const FileKnown& f, int b) {
  if (b < f.data_blocks) return f.per_block;
  const long size = static_cast<long>(F::parse_header1(f.head1.data()).file_size);
  const long rest = size - static_cast<long>(f.data_blocks - 1) * f.per_block;
  return static_cast<int>(std::clamp(rest, 0L, static_cast<long>(f.per_block)));
}

// A record that belongs to this file: the same header line 1, and header
// line 2 of version 'R' with the file's block total, identity and the number.
bool belongs(const FileKnown& f, const LineRecord& rec, int number) {
  const F::Header2 h = F::parse_header2(rec.head2.data());
  const uint8_t type = rec.kind == 'R' ? kTypeRecovery : F::kTypeData;
  return rec.head1[0] == type && std::equal(rec.head1.begin() + 1, rec.head1.end(), f.head1.begin() + 1) &&
         h.mark == F::kMarkRecovery && h.total == f.data_blocks && h.number == number &&
         h.identity == f.identity;
}

GroupLines gather(const FileKnown& f, const Spread& s, const CodeLine& code, int g) {
  const int k = data_members(s, g);
  const int n = k + s.parity;
  const size_t L = static_cast<size_t>(code.lines);
  GroupLines gl;
  for (int m = 0; m < n; ++m) {
    Member mem{std::vector<Line>(L), std::vector<uint8_t>(L, 0)};
    std::vector<Trust> trust(L, Trust::none);
    std::vector<uint8_t> doubt(L, 0);
    auto take = [&](size_t at, const Line& l, Trust t) {
      mem.lines[at] = l;
      mem.present[at] = 1;
      trust[at] = t;
    };
    if (m < k) {
      const int b = data_block_of(s, g, m);
      const int count = count_of(f, b);
      gl.blocks.push_back(b);
      gl.counts.push_back(count);
      gl.positions.push_back(b - 1);
      if (auto w = f.whole.find(b); w != f.whole.end()) {
        const std::vector<Line> lines =
            data_protected_lines(f.head1, f.data_blocks, b, f.identity, w->second, static_cast<int>(L));
        for (size_t i = 0; i < L; ++i) take(i, lines[i], Trust::sure);
      } else {
        // Past the block's own lines the code counts zero lines.
        for (size_t i = 1 + static_cast<size_t>(data_lines(count)); i < L; ++i) take(i, Line{}, Trust::sure);
        if (auto p = f.partial.find(b); p != f.partial.end() && belongs(f, p->second, b)) {
          const LineRecord& rec = p->second;
          take(0, rec.head2, Trust::read);
          for (size_t i = 0; i < rec.lines.size() && i + 1 < L && trust[i + 1] == Trust::none; ++i) {
            if (!rec.present[i]) continue;
            const bool late = rec.first_unsure >= 0 && static_cast<int>(i) >= rec.first_unsure;
            take(i + 1, rec.lines[i], all_zero(rec.lines[i]) ? Trust::blank : late ? Trust::unsure : Trust::read);
            doubt[i + 1] = near_loss(rec, i) || rec.present[i] == 2;
          }
        }
      }
    } else {
      const int r = recovery_block_of(s, g, m - k);
      gl.positions.push_back(s.data_blocks + r - 1);
      if (auto it = f.recovery.find(r); it != f.recovery.end() && belongs(f, it->second, r)) {
        const LineRecord& rec = it->second;
        CodeLine c;
        // A block whose code line was read must name this place in this code;
        // one whose code line was lost takes the file's.
        const bool agrees =
            !rec.present.empty() && (!rec.present[0] || (code_of(rec, &c) &&
                                                         encode_code_line(c) ==
                                                             encode_code_line(code_line_for(s, code.lines, r,
                                                                                            code.per_page,
                                                                                            code.page_offset))));
        const bool whole = agrees && record_whole(rec);
        // Recovery lines follow the code line.
        for (size_t t = 0; agrees && t < L && t + 1 < rec.lines.size(); ++t) {
          if (!rec.present[t + 1]) continue;
          const bool late = rec.first_unsure >= 0 && static_cast<int>(t + 1) >= rec.first_unsure;
          const Line& l = rec.lines[t + 1];
          take(t, l, whole ? Trust::sure : all_zero(l) ? Trust::blank : late ? Trust::unsure : Trust::read);
          doubt[t] = !whole && (near_loss(rec, t + 1) || rec.present[t + 1] == 2);
        }
      }
    }
    gl.members.push_back(std::move(mem));
    gl.trust.push_back(std::move(trust));
    gl.doubt.push_back(std::move(doubt));
  }
  return gl;
}

// The group's members with the lines one view takes: those trusted at
// least `least`, the members in `left_out` without any but their sure lines.
std::vector<Member> view(const GroupLines& gl, Trust least, const std::vector<int>& left_out) {
  std::vector<Member> out = gl.members;
  for (size_t m = 0; m < out.size(); ++m) {
    const bool out_whole = std::find(left_out.begin(), left_out.end(), static_cast<int>(m)) != left_out.end();
    for (size_t i = 0; i < out[m].present.size(); ++i) {
      const Trust t = gl.trust[m][i];
      const bool keep = t == Trust::sure || (!out_whole && t != Trust::none && t <= least);
      out[m].present[i] = !keep ? 0 : t != Trust::sure && gl.doubt[m][i] ? 2 : 1;
    }
  }
  return out;
}

// Members with lines the group trusts less than sure: those a try may leave out.
std::vector<int> doubtful_members(const GroupLines& gl) {
  std::vector<int> out;
  for (size_t m = 0; m < gl.trust.size(); ++m)
    if (std::any_of(gl.trust[m].begin(), gl.trust[m].end(),
                    [](Trust t) { return t != Trust::none && t != Trust::sure; }))
      out.push_back(static_cast<int>(m));
  return out;
}

// At most this many rebuilds of one group: the tries grow with the square of
// the doubtful members, and a hostile set of records must not hold the run.
inline constexpr int kMaxTries = 400;

// The work of a group's lines gathered (work.hpp): the lines of a block
// read whole are made afresh with their checks. A group of which nothing was
// read costs a few map look-ups, and there are at most 65535 groups: those
// are not counted.
long gather_ops(const FileKnown& f, const Spread& s, int g, int L) {
  long ops = kCallOps + lines_ops(static_cast<long>(data_members(s, g) + s.parity) * L);
  for (int m = 0; m < data_members(s, g); ++m)
    if (f.whole.count(data_block_of(s, g, m))) ops += check_ops(L);
  return ops;
}

struct GroupResult {
  std::map<int, std::vector<uint8_t>> payloads;  // verified data blocks that were not whole
  int lines = 0;
  int short_by = 0;
  bool cut = false;  // the work ran out before every try was made
};

GroupResult rebuild_one(const FileKnown& f, const GroupLines& gl, int k, Work& work) {
  GroupResult res;
  std::set<int> wanted;
  for (int b : gl.blocks)
    if (!f.whole.count(b)) wanted.insert(b);
  if (wanted.empty()) return res;
  // A view made of the group's lines, and its data members checked.
  const long try_ops = kCallOps + lines_ops(static_cast<long>(gl.members.size() * gl.members[0].lines.size()), 2);
  {
    if (!spend(work, try_ops)) {
      res.cut = true;
      return res;
    }
    std::vector<Member> all = view(gl, Trust::blank, {});
    const Rebuilt r = rebuild_group(all, k, work);
    res.short_by = r.short_by;
    if (r.cut) {
      res.cut = true;
      return res;
    }
  }
  const std::vector<int> doubtful = doubtful_members(gl);
  std::vector<std::vector<int>> leave{{}};
  for (size_t a = 0; a < doubtful.size(); ++a) leave.push_back({doubtful[a]});
  for (size_t a = 0; a < doubtful.size(); ++a)
    for (size_t b = a + 1; b < doubtful.size(); ++b) leave.push_back({doubtful[a], doubtful[b]});
  int tries = 0;
  for (Trust least : {Trust::read, Trust::unsure, Trust::blank}) {
    for (const std::vector<int>& left_out : leave) {
      if (++tries > kMaxTries || res.payloads.size() == wanted.size()) return res;
      if (!spend(work, try_ops)) {
        res.cut = true;
        return res;
      }
      std::vector<Member> mem = view(gl, least, left_out);
      const Rebuilt r = rebuild_group(mem, k, work);
      // A try cut short still gives the blocks it made whole; none after it is made.
      res.cut = r.cut;
      if (!r.complete) {
        if (r.cut) return res;
        // Leaving members out only loses lines: try the next view.
        if (left_out.empty()) break;
        continue;
      }
      for (int m = 0; m < k; ++m) {
        const int b = gl.blocks[static_cast<size_t>(m)];
        if (!wanted.count(b) || res.payloads.count(b)) continue;
        if (!spend(work, check_ops(static_cast<long>(mem[static_cast<size_t>(m)].lines.size())))) {
          res.cut = true;
          return res;
        }
        std::vector<uint8_t> p;
        if (data_payload(f.head1, mem[static_cast<size_t>(m)].lines, f.data_blocks, b, f.identity, f.per_block, &p) &&
            static_cast<int>(p.size()) == gl.counts[static_cast<size_t>(m)]) {
          res.payloads[b] = std::move(p);
          // The data lines this block lacked before the rebuild, or had with other bytes.
          const std::vector<Trust>& trust = gl.trust[static_cast<size_t>(m)];
          const std::vector<Line>& had = gl.members[static_cast<size_t>(m)].lines;
          for (size_t i = 0; i < trust.size(); ++i)
            res.lines += trust[i] == Trust::none || trust[i] > least || had[i] != mem[static_cast<size_t>(m)].lines[i];
        }
      }
      if (res.cut) return res;
    }
  }
  return res;
}

// No member of group g was read at all, whole or line by line: nothing of it
// can be rebuilt (the codeword through any data member's header line 2 has
// no line but, at most, a short last block's zero line), and it lacks every
// data member. Found without gathering its lines.
bool nothing_read(const FileKnown& f, const Spread& s, int g) {
  for (int m = 0; m < data_members(s, g); ++m) {
    const int b = data_block_of(s, g, m);
    if (f.whole.count(b) || f.partial.count(b)) return false;
  }
  for (int i = 0; i < s.parity; ++i)
    if (f.recovery.count(recovery_block_of(s, g, i))) return false;
  return true;
}

// The need of a group that was not worked out: its data blocks not read
// whole, any so many members read whole complete it (each codeword then has
// k lines read whole), and the data blocks themselves are such members. A
// group with nothing read lacks as many and any of its members will do.
GroupNeed need_untried(const FileKnown& f, const Spread& s, int g, bool any_member) {
  GroupNeed need;
  need.group = g;
  for (int m = 0; m < data_members(s, g); ++m) {
    const int b = data_block_of(s, g, m);
    if (f.whole.count(b)) continue;
    need.missing.push_back(b);
    need.positions.push_back(b - 1);
  }
  need.more = static_cast<int>(need.missing.size());
  if (any_member)
    for (int i = 0; i < s.parity; ++i) need.positions.push_back(s.data_blocks + recovery_block_of(s, g, i) - 1);
  return need;
}

// Looks the exact page search may take (a look is one group's pages against
// one choice of pages, a few set look-ups): a quarter of a second at most,
// and all of every choice for a file of 40 pages.
inline constexpr long kRescanLooks = 1L << 22;

// A group still short: members it needs, and the pages that give one
// (sorted, each once).
struct Want {
  int more = 0;
  std::vector<int> pages;
};

bool gives(const Want& w, int page) { return std::binary_search(w.pages.begin(), w.pages.end(), page); }

// Pages chosen one at a time, each the one that gives a member to the most
// groups still short (the first such page on a tie), until none is short.
// The gain of every page is kept up to date as groups are satisfied, so the
// choice costs a logarithm, not a look at every page and group.
std::vector<int> greedy_pages(const std::vector<Want>& wants, const std::vector<int>& pages) {
  const auto index = [&](int page) {
    return static_cast<size_t>(std::lower_bound(pages.begin(), pages.end(), page) - pages.begin());
  };
  std::vector<int> more(wants.size());
  std::vector<std::vector<size_t>> groups_on(pages.size());  // page index -> the wants it gives a member to
  for (size_t w = 0; w < wants.size(); ++w) {
    more[w] = wants[w].more;
    for (int p : wants[w].pages) groups_on[index(p)].push_back(w);
  }
  std::vector<int> gain(pages.size());
  std::set<std::pair<int, size_t>> by_gain;  // (-gain, page index): the best first, the first page on a tie
  for (size_t i = 0; i < pages.size(); ++i) {
    gain[i] = static_cast<int>(groups_on[i].size());
    if (gain[i] > 0) by_gain.insert({-gain[i], i});
  }
  std::vector<int> chosen;
  size_t short_groups = wants.size();
  while (short_groups > 0) {
    if (by_gain.empty()) return {};
    const size_t best = by_gain.begin()->second;
    by_gain.erase(by_gain.begin());
    chosen.push_back(pages[best]);
    for (size_t w : groups_on[best]) {
      if (more[w] <= 0 || --more[w] > 0) continue;
      // Satisfied: its pages no longer gain anything from it.
      --short_groups;
      for (int p : wants[w].pages) {
        const size_t i = index(p);
        if (i == best || !by_gain.erase({-gain[i], i})) continue;
        if (--gain[i] > 0) by_gain.insert({-gain[i], i});
      }
    }
  }
  return chosen;
}

}  // namespace

bool record_whole(const LineRecord& rec) {
  if (lines_present(rec) != static_cast<int>(rec.lines.size())) return false;
  const F::Header2 h = F::parse_header2(rec.head2.data());
  std::vector<uint8_t> stream;
  for (const Line& l : rec.lines) stream.insert(stream.end(), l.begin(), l.end());
  return h.mark == F::kMarkRecovery && F::block_checks_hold(rec.head1.data(), rec.head2.data(), stream, h.count);
}

std::vector<Line> data_protected_lines(const Line& head1, int data_blocks, int block_no, uint32_t identity,
                                       const std::vector<uint8_t>& payload, int nlines) {
  const F::SealedBlock sealed =
      F::seal_block(head1.data(),
                    {static_cast<uint16_t>(data_blocks), static_cast<uint16_t>(block_no),
                     static_cast<uint16_t>(payload.size()), F::kMarkRecovery, 0, identity},
                    payload);
  const std::vector<uint8_t>& stream = sealed.stream;
  Line h2{};
  std::copy_n(sealed.h2.begin(), kLineBytes, h2.begin());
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
  const F::Header2 h = F::parse_header2(h2.data());
  const size_t count = h.count;
  if (h.total != data_blocks || h.number != block_no || count > static_cast<size_t>(per_block) ||
      h.mark != F::kMarkRecovery || h.identity != identity)
    return false;
  std::vector<uint8_t> stream;
  for (size_t i = 1; i < lines.size(); ++i) stream.insert(stream.end(), lines[i].begin(), lines[i].end());
  if (!F::block_checks_hold(head1.data(), h2.data(), stream, count)) return false;
  payload->assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

long work_of(const LineRecord& rec) {
  return kWorkPerFile + kWorkPerByte * static_cast<long>(rec.lines.size() + 2) * kLineBytes;
}

long work_of_block(std::size_t payload_bytes) { return kWorkPerFile + kWorkPerByte * static_cast<long>(payload_bytes); }

long work_for(const FileKnown& f) {
  long work = kWorkFloor;
  for (const auto& [b, payload] : f.whole) work += work_of_block(payload.size());
  for (const auto* records : {&f.partial, &f.recovery})
    for (const auto& [no, rec] : *records) work += work_of(rec);
  return work;
}

FileRebuild rebuild_file(const FileKnown& f) {
  Work work{work_for(f)};
  return rebuild_file(f, work);
}

FileRebuild rebuild_file(const FileKnown& f, Work& work) {
  FileRebuild out;
  CodeLine code;
  const bool have_code = choose_code(f, &code);
  const Spread s{f.data_blocks, code.groups, code.parity};
  if (!have_code || code.lines != lines_of(f.per_block) || !spread_valid(s)) {
    // Without the code nothing can be rebuilt; what is missing is still told.
    GroupNeed all;
    all.group = -1;
    for (int b = 1; b <= f.data_blocks; ++b)
      if (!f.whole.count(b)) {
        all.missing.push_back(b);
        all.positions.push_back(b - 1);
      }
    all.more = static_cast<int>(all.missing.size());
    out.complete = all.missing.empty();
    if (!out.complete) out.needs.push_back(all);
    return out;
  }
  out.known = true;
  out.code = code;

  for (int g = 0; g < s.groups; ++g) {
    // Groups of which nothing was read, and every group after the work ran
    // out, are told from the blocks read whole alone.
    const bool untouched = nothing_read(f, s, g);
    if (!out.cut && !untouched && !spend(work, gather_ops(f, s, g, code.lines))) out.cut = true;
    if (untouched || out.cut) {
      GroupNeed need = need_untried(f, s, g, untouched);
      if (!need.missing.empty()) out.needs.push_back(std::move(need));
      continue;
    }
    const GroupLines gl = gather(f, s, code, g);
    const int k = data_members(s, g);
    GroupResult r = rebuild_one(f, gl, k, work);
    out.cut = r.cut;
    out.lines += r.lines;
    GroupNeed need;
    need.group = g;
    for (size_t m = 0; m < gl.blocks.size(); ++m) {
      const int b = gl.blocks[m];
      if (f.whole.count(b)) continue;
      if (auto it = r.payloads.find(b); it != r.payloads.end()) {
        out.rebuilt[b] = std::move(it->second);
      } else {
        need.missing.push_back(b);
      }
    }
    if (need.missing.empty()) continue;
    // Members not read whole: any of them, read whole, helps.
    for (size_t m = 0; m < gl.members.size(); ++m)
      if (std::any_of(gl.trust[m].begin(), gl.trust[m].end(), [](Trust t) { return t != Trust::sure; }))
        need.positions.push_back(gl.positions[m]);
    // A group short of nothing that still did not check out needs one whole
    // member more; one cut short, as many as it lacks.
    need.more = r.cut ? static_cast<int>(need.missing.size()) : std::max(r.short_by, 1);
    out.needs.push_back(need);
  }
  out.complete = out.needs.empty();
  if (out.complete) {
    // Every block is there: the file must be the one printed.
    uint32_t crc = 0;
    for (int b = 1; b <= f.data_blocks; ++b) {
      const auto w = f.whole.find(b);
      const std::vector<uint8_t>& p = w != f.whole.end() ? w->second : out.rebuilt.at(b);
      crc = F::crc32_add(crc, p.data(), p.size());
    }
    if (crc != f.identity) {
      out.identity_failed = true;
      out.complete = false;
      out.rebuilt.clear();
      out.lines = 0;
    }
  }
  return out;
}

std::vector<int> pages_to_rescan(const FileRebuild& r) {
  if (!r.known || r.code.per_page <= 0 || r.needs.empty()) return {};
  // For every group still short: the pages that hold a member it lacks.
  std::vector<Want> wants;
  std::vector<int> pages;
  for (const GroupNeed& n : r.needs) {
    Want w{n.more, {}};
    for (int q : n.positions) w.pages.push_back(page_of(r.code, q));
    std::sort(w.pages.begin(), w.pages.end());
    w.pages.erase(std::unique(w.pages.begin(), w.pages.end()), w.pages.end());
    if (static_cast<int>(w.pages.size()) < n.more) return {};  // the pages cannot give enough
    pages.insert(pages.end(), w.pages.begin(), w.pages.end());
    wants.push_back(std::move(w));
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // The exact search looks at every want for every choice: it stops, and the
  // greedy choice below answers, once it has looked so often.
  long looks = kRescanLooks;
  auto enough = [&](const std::vector<int>& chosen) {
    looks -= static_cast<long>(wants.size());
    for (const Want& w : wants) {
      int got = 0;
      for (int p : chosen) got += gives(w, p);
      if (got < w.more) return false;
    }
    return true;
  };
  // The fewest pages, tried exactly while the choices stay few; then greedily.
  std::vector<int> chosen;
  for (int size = 1; size <= 4 && pages.size() <= 40 && looks > 0; ++size) {
    std::vector<int> pick(static_cast<size_t>(size));
    std::function<bool(size_t, int)> search = [&](size_t from, int depth) {
      if (depth == size) return enough(pick);
      for (size_t i = from; i < pages.size() && looks > 0; ++i) {
        pick[static_cast<size_t>(depth)] = pages[i];
        if (search(i + 1, depth + 1)) return true;
      }
      return false;
    };
    if (static_cast<int>(pages.size()) >= size && search(0, 0)) {
      chosen = pick;
      break;
    }
  }
  if (chosen.empty()) chosen = greedy_pages(wants, pages);
  std::sort(chosen.begin(), chosen.end());
  for (int& p : chosen) ++p;
  return chosen;
}

}  // namespace zorbel::recover
