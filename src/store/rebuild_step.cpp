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
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace rc = zorbel::recover;

namespace {

// Fragment i's bytes, read never through a link; false when it is not there
// as a plain file of at most a block's payload.
bool read_fragment(const Dir& dir, const std::string& name, std::vector<uint8_t>* out) {
  std::string bytes;
  if (!read_plain(dir, name, 0xFFFF, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool fragment_there(const Dir& dir, const std::string& name) { return fragment_kind(dir, name, nullptr) == FragmentKind::Plain; }

// The numbers N of the names BASE.N in the current directory: one listing,
// not a look-up for every block an info file claims (65535 of them).
std::set<unsigned> fragment_numbers(const Dir& dir, const std::string& base) {
  std::set<unsigned> out;
  for (const std::string& name : dir_list(dir.fd))
    if (const unsigned n = record_number(name, base, "")) out.insert(n);
  return out;
}

bool blocked(const InfoLine& info, unsigned i) {
  return std::find(info.blocked.begin(), info.blocked.end(), i) != info.blocked.end();
}

// Block i's fragment is there to read: a plain file under its name that is no
// file of someone else's standing in the set's way.
bool have_fragment(const Dir& dir, const InfoLine& info, unsigned i) {
  return !blocked(info, i) && fragment_there(dir, fragment_name(info.block_name, i));
}

// A rebuilt block becomes a fragment as a read one does: a temporary file,
// then one rename.
void write_fragment(const Dir& dir, const std::string& name, const std::vector<uint8_t>& payload) {
  int err = 0;
  switch (write_by_rename(dir, name, payload.data(), payload.size(), &err)) {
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
                rc::FileKnown* f, const uint32_t* identity) {
  // The file's header line 1 (without its type byte) and identity, as most
  // records give them; records of another file or version do not count, nor
  // records of another identity than the one given (the info file's: records
  // an older version left behind never outvote it).
  using Key = std::tuple<rc::Line, uint32_t>;
  const auto key_of = [](const rc::LineRecord& rec) {
    rc::Line head1 = rec.head1;
    head1[0] = format::kTypeData;
    return Key{head1, format::parse_header2(rec.head2.data()).identity};
  };
  std::map<Key, int> votes;
  for (const rc::LineRecord& rec : records) {
    const format::Header1 h1 = format::parse_header1(rec.head1.data());
    const format::Header2 h2 = format::parse_header2(rec.head2.data());
    if (filename_of(rec.head1) != filename || h1.file_size != size || h2.total != total ||
        h2.mark != format::kMarkRecovery || h1.per_block == 0 || (identity != nullptr && h2.identity != *identity))
      continue;
    ++votes[key_of(rec)];
  }
  if (votes.empty()) return false;
  const auto best = std::max_element(votes.begin(), votes.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  rc::FileKnown known;
  known.head1 = std::get<0>(best->first);
  known.identity = std::get<1>(best->first);
  known.data_blocks = static_cast<int>(total);
  known.per_block = format::parse_header1(known.head1.data()).per_block;
  // Only the records of that file are members of its groups.
  for (const rc::LineRecord& rec : records) {
    if (key_of(rec) != best->first) continue;
    const format::Header2 h2 = format::parse_header2(rec.head2.data());
    if (rec.kind == 'D') known.partial[h2.number] = rec;
    else known.recovery[h2.number] = rec;
  }
  *f = std::move(known);
  return true;
}

std::vector<int> pages_of_blocks(const Dir& dir, const InfoLine& info, const std::vector<unsigned>& blocks) {
  // The layout as a recovery block's code line gives it (blocks a page, and
  // a calibration block before them); without one the pages are not known.
  for (const rc::LineRecord& rec : records_of_set(dir, info, info.has_identity ? &info.identity : nullptr)) {
    rc::CodeLine c;
    if (rec.kind != 'R' || rec.lines.empty() || rec.present.empty() || rec.present[0] == 0 ||
        !rc::parse_code_line(rec.lines[0], &c) || !rc::code_printable(c, static_cast<int>(info.block_total)) ||
        c.per_page <= 0)
      continue;
    std::vector<int> pages;
    for (unsigned b : blocks) pages.push_back(rc::page_of(c, static_cast<int>(b) - 1) + 1);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
  }
  return {};
}

bool doubtful_set(const Dir& dir, const InfoLine& info) {
  // Two records of one set under different names agree with each other and
  // with the info file; one alone may come from header lines read wrong.
  const std::vector<rc::LineRecord> records = records_of_set(dir, info, info.has_identity ? &info.identity : nullptr);
  if (records.size() >= 2 ||
      std::any_of(records.begin(), records.end(), [](const rc::LineRecord& r) { return rc::record_whole(r); }))
    return false;
  // Only a set that records began: a record of the file is there.
  bool recorded = false;
  for (const std::string& n : record_names(dir, info.block_name)) {
    rc::LineRecord rec;
    recorded = recorded || (read_record(dir, n, &rec) && filename_of(rec.head1) == info.filename);
  }
  if (!recorded) return false;
  const std::set<unsigned> named = fragment_numbers(dir, info.block_name);
  for (unsigned i = 1; i <= info.block_total; ++i)
    if (named.count(i) && have_fragment(dir, info, i)) return false;
  return true;
}

int rebuild_step(Store& store, InfoLine& info, const char* str, RestoredFile* out) {
  const Dir& dir = store.dir;
  std::vector<unsigned> missing;
  const std::set<unsigned> named = fragment_numbers(dir, info.block_name);
  for (unsigned i = 1; i <= info.block_total; ++i)
    if (!named.count(i) || !have_fragment(dir, info, i)) missing.push_back(i);
  if (missing.empty()) return kNoRebuild;
  const uint32_t* identity = info.has_identity ? &info.identity : nullptr;
  std::vector<std::string> names;
  const std::vector<rc::LineRecord> records = records_of_set(dir, info, identity, &names);
  if (std::none_of(records.begin(), records.end(), [](const rc::LineRecord& r) { return r.kind == 'R'; }))
    return kNoRebuild;
  rc::FileKnown f;
  if (!known_file(info.filename, static_cast<uint32_t>(info.block_bytes), info.block_total, records, &f, identity))
    return kNoRebuild;
  // The work comes from the bytes read, each file's once a run: info files
  // that name one set many times over do not multiply it.
  long paid = 0;
  for (size_t i = 0; i < records.size(); ++i)
    if (store.rebuild_paid.insert(names[i]).second) paid += rc::work_of(records[i]);
  // The fragments found above (under the lock): a set of 65535 blocks is
  // looked up once, not twice.
  for (unsigned i = 1; i <= info.block_total; ++i) {
    std::vector<uint8_t> payload;
    const std::string name = fragment_name(info.block_name, i);
    if (std::binary_search(missing.begin(), missing.end(), i) || !read_fragment(dir, name, &payload)) continue;
    if (store.rebuild_paid.insert(name).second) paid += rc::work_of_block(payload.size());
    f.whole[static_cast<int>(i)] = payload;
  }
  rc::Work work{paid > 0 ? std::min(rc::work_for(f), rc::kWorkFloor + paid) : 0};
  const rc::FileRebuild r = rc::rebuild_file(f, work);
  if (!r.known) return kNoRebuild;

  if (r.complete) {
    // A name still in the way keeps its file; its block stays listed as blocked.
    bool freed = false;
    for (const auto& [b, payload] : r.rebuilt) {
      const unsigned n = static_cast<unsigned>(b);
      const std::string name = fragment_name(info.block_name, n);
      if (blocked(info, n)) {
        if (fragment_kind(dir, name, nullptr) != FragmentKind::Missing) continue;
        info.blocked.erase(std::find(info.blocked.begin(), info.blocked.end(), n));
        freed = true;
      }
      write_fragment(dir, name, payload);
    }
    if (freed) write_info(dir, str, info);
    const int blocks = static_cast<int>(r.rebuilt.size());
    if (out != nullptr) {
      out->rebuilt = blocks;
      out->rebuilt_lines = r.lines;
    }
    pr_Infon(store.obs,
             format437(" Ok %s mit %s aus den Ersatzblöcken wiederhergestellt.",
                       cp437(plural(blocks, "Block", "Blöcke")).c_str(),
                       cp437(plural(r.lines, "Zeile", "Zeilen")).c_str()),
             14);
    return kRebuilt;
  }
  if (r.identity_failed) {
    // Every block came back, yet the file is not the one its blocks name.
    if (out != nullptr) out->state = RestoredFile::State::wrong;
    pr_Infon(store.obs, cp437(" Fehler: Blöcke ergeben nicht die Datei, nichts wiederhergestellt"), 11);
    return kStillShort;
  }
  pr_Infon(store.obs, cp437(" Es fehlen leider noch folgende Blöcke, bitte einscannen:"), 11);
  int cnt = 3;
  std::vector<int> still;
  for (const rc::GroupNeed& n : r.needs) still.insert(still.end(), n.missing.begin(), n.missing.end());
  std::sort(still.begin(), still.end());
  for (int b : still) pr_Infocnt(store.obs, 12, &cnt, b);
  pr_Infon(store.obs, cp437(enough_text(r)), 14);
  // Records made to hold the run: what they lack is told as for any file.
  if (r.cut) pr_Infon(store.obs, cp437(" Abgebrochen: zu viel Rechenarbeit, nicht alle Gruppen geprüft"), 15);
  const std::vector<int> pages = rc::pages_to_rescan(r);
  if (out != nullptr) {
    out->state = RestoredFile::State::incomplete;
    out->missing.assign(still.begin(), still.end());
    out->pages = pages;
  }
  if (!pages.empty()) pr_Infon(store.obs, cp437(pages_text(pages)), 16);
  return kStillShort;
}

}  // namespace zorbel
