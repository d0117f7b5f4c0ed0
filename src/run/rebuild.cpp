// The rebuild step of the reassembly: a file printed with recovery blocks
// whose fragments are not all there is rebuilt from the fragments, the
// partial fragments and the recovery blocks' records, when its groups allow.
// The rebuilt blocks are written as fragments only when the whole file checks
// out against its identity; then the join runs as for any file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "steps.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace rc = zorbel::recover;

namespace {

// The number in a record's name "BASE.N.part" or "BASE.N.rcvr", or 0.
unsigned record_number(const std::string& name, const std::string& base, const char* suffix) {
  const std::string tail = suffix;
  if (name.size() <= base.size() + 1 + tail.size() || name.compare(0, base.size() + 1, base + ".") != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const std::string digits = name.substr(base.size() + 1, name.size() - base.size() - 1 - tail.size());
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return 0;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n <= 0xFFFF ? n : 0;
}

// The names of a base name's records in the current directory.
std::vector<std::string> record_names(const std::string& base) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(".")) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (record_number(name, base, ".part") || record_number(name, base, ".rcvr")) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// The records of a base name in the current directory, whole and checked.
std::vector<rc::LineRecord> records_of(const std::string& base) {
  std::vector<std::string> names = record_names(base);
  std::sort(names.begin(), names.end());
  std::vector<rc::LineRecord> out;
  for (const std::string& n : names) {
    rc::LineRecord rec;
    // The name must say what the record says: its kind and its number.
    const bool partial = record_number(n, base, ".part") != 0;
    const unsigned no = partial ? record_number(n, base, ".part") : record_number(n, base, ".rcvr");
    if (!read_record(n, &rec) || rec.kind != (partial ? 'D' : 'R') ||
        format::parse_header2(rec.head2.data()).number != no)
      continue;
    out.push_back(std::move(rec));
  }
  return out;
}

// Fragment i's bytes, read never through a link; false when it is not there
// as a plain file of at most a block's payload.
bool read_fragment(const std::string& name, std::vector<uint8_t>* out) {
  std::string bytes;
  if (!read_plain(name, 0xFFFF, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool fragment_there(const std::string& name) { return fragment_kind(name, nullptr) == FragmentKind::Plain; }

// A rebuilt block becomes a fragment as a read one does: a temporary file,
// then one rename.
void write_fragment(const std::string& name, const std::vector<uint8_t>& payload) {
  int err = 0;
  switch (write_by_rename(name, payload.data(), payload.size(), &err)) {
    case WriteStep::Done:
      return;
    case WriteStep::Create:
      throw Fatal{cp437("Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden")};
    case WriteStep::Write:
      throw Fatal{err == ENOSPC || err == EDQUOT ? cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")
                                                 : cp437("FEHLER: Zieldatei kann nicht geschrieben werden, Abbruch.")};
    case WriteStep::Rename:
      break;
  }
  throw Fatal{format437("FEHLER: %s nicht anlegbar, Abbruch.", name.c_str())};
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// " Davon genügen: 1 aus 5,14,23; 2 aus 6,15" cut to the row.
std::string enough_text(const rc::FileRebuild& r) {
  std::string text = " Davon genügen:";
  bool first = true;
  for (const rc::GroupNeed& n : r.needs) {
    // Appended piece by piece: GCC 12 at -O3 reads "literal" + std::string as
    // an overlapping copy (a false -Wrestrict).
    std::string entry = first ? " " : "; ";
    entry += std::to_string(n.more);
    entry += " aus ";
    for (size_t i = 0; i < n.missing.size(); ++i) {
      if (i) entry += ',';
      entry += std::to_string(n.missing[i]);
    }
    if (cp437(text + entry).size() > 62) {
      text += " usw.";
      break;
    }
    text += entry;
    first = false;
  }
  return text;
}

std::string pages_text(const std::vector<int>& pages) {
  if (pages.size() == 1) return " Es genügt, Seite " + std::to_string(pages[0]) + " neu einzuscannen.";
  std::string list;
  for (size_t i = 0; i < pages.size(); ++i)
    list += (i == 0 ? "" : i + 1 == pages.size() ? " und " : ", ") + std::to_string(pages[i]);
  return " Es genügt, die Seiten " + list + " neu einzuscannen.";
}

}  // namespace

bool known_file(const std::string& filename, uint32_t size, unsigned total, const std::vector<rc::LineRecord>& records,
                rc::FileKnown* f) {
  // The file's header line 1 (without its type byte) and identity, as most
  // records give them; records of another file or version do not count.
  using Key = std::tuple<rc::Line, uint32_t>;
  std::map<Key, int> votes;
  for (const rc::LineRecord& rec : records) {
    const format::Header1 h1 = format::parse_header1(rec.head1.data());
    const format::Header2 h2 = format::parse_header2(rec.head2.data());
    if (h1.name + "." + h1.ext != filename || h1.file_size != size || h2.total != total ||
        h2.mark != format::kMarkRecovery || h1.per_block == 0)
      continue;
    rc::Line head1 = rec.head1;
    head1[0] = format::kTypeData;
    ++votes[Key{head1, h2.identity}];
  }
  if (votes.empty()) return false;
  const auto best = std::max_element(votes.begin(), votes.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  rc::FileKnown known;
  known.head1 = std::get<0>(best->first);
  known.identity = std::get<1>(best->first);
  known.data_blocks = static_cast<int>(total);
  known.per_block = format::parse_header1(known.head1.data()).per_block;
  for (const rc::LineRecord& rec : records) {
    const format::Header2 h2 = format::parse_header2(rec.head2.data());
    if (rec.kind == 'D') known.partial[h2.number] = rec;
    else known.recovery[h2.number] = rec;
  }
  *f = std::move(known);
  return true;
}

int rebuild_step(Run& run, const InfoLine& info) {
  std::vector<unsigned> missing;
  for (unsigned i = 1; i <= info.block_total; ++i)
    if (!fragment_there(info.block_name + "." + std::to_string(i))) missing.push_back(i);
  if (missing.empty()) return kNoRebuild;
  const std::vector<rc::LineRecord> records = records_of(info.block_name);
  if (std::none_of(records.begin(), records.end(), [](const rc::LineRecord& r) { return r.kind == 'R'; }))
    return kNoRebuild;
  rc::FileKnown f;
  if (!known_file(info.filename, static_cast<uint32_t>(info.block_bytes), info.block_total, records, &f))
    return kNoRebuild;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    std::vector<uint8_t> payload;
    if (read_fragment(info.block_name + "." + std::to_string(i), &payload)) f.whole[static_cast<int>(i)] = payload;
  }
  const rc::FileRebuild r = rc::rebuild_file(f);
  if (!r.known) return kNoRebuild;

  if (r.complete) {
    for (const auto& [b, payload] : r.rebuilt) write_fragment(info.block_name + "." + std::to_string(b), payload);
    const int blocks = static_cast<int>(r.rebuilt.size());
    pr_Infon(run.con,
             format437(" Ok %s mit %s aus den Ersatzblöcken wiederhergestellt.",
                       cp437(plural(blocks, "Block", "Blöcke")).c_str(),
                       cp437(plural(r.lines, "Zeile", "Zeilen")).c_str()),
             14);
    return kRebuilt;
  }
  if (r.identity_failed) {
    // Every block came back, yet the file is not the one its blocks name.
    pr_Infon(run.con, cp437(" Fehler: Blöcke ergeben nicht die Datei, nichts wiederhergestellt"), 11);
    return kStillShort;
  }
  pr_Infon(run.con, cp437(" Es fehlen leider noch folgende Blöcke, bitte einscannen:"), 11);
  int cnt = 3;
  std::vector<int> still;
  for (const rc::GroupNeed& n : r.needs) still.insert(still.end(), n.missing.begin(), n.missing.end());
  std::sort(still.begin(), still.end());
  for (int b : still) pr_Infocnt(run.con, 12, &cnt, b);
  pr_Infon(run.con, cp437(enough_text(r)), 14);
  const std::vector<int> pages = rc::pages_to_rescan(r);
  if (!pages.empty()) pr_Infon(run.con, cp437(pages_text(pages)), 16);
  return kStillShort;
}

void remove_records(const std::string& base) {
  for (const std::string& n : record_names(base)) unlink(n.c_str());
}

}  // namespace zorbel
