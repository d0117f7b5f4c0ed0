// Restoring in memory: the blocks of the pages read grouped into the sets of
// their files, as the directory store groups fragments under info files,
// joined in block order where every block was read whole, and rebuilt from
// the recovery blocks' records where not.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/restore.hpp"

namespace zorbel {

namespace rc = zorbel::recover;

namespace {

// The blocks of one file, one printing of it.
struct Set {
  RestoredFile file;
  std::map<int, std::vector<uint8_t>> whole;  // block number -> payload, the latest reading
  int records = 0;                            // records of it (for a set that records alone begin)
  bool from_whole = false;                    // a block of it was read whole
};

bool same_printing(const RestoredFile& f, const std::string& name, uint32_t size, unsigned total) {
  return f.filename == name && f.size == size && f.blocks == total;
}

// The set a block of file `name` belongs to, made when there is none. A
// block without an identity joins a set with one (the join checks the whole
// file against it); a set without one takes the identity of its first block
// that carries one.
Set& set_of(std::vector<Set>& sets, const std::string& name, uint32_t size, unsigned total, bool has_id,
            uint32_t id) {
  for (Set& s : sets) {
    if (!same_printing(s.file, name, size, total)) continue;
    if (!has_id || !s.file.has_identity || s.file.identity == id) {
      if (has_id && !s.file.has_identity) {
        s.file.has_identity = true;
        s.file.identity = id;
      }
      return s;
    }
  }
  Set s;
  s.file.filename = name;
  s.file.size = size;
  s.file.blocks = total;
  s.file.has_identity = has_id;
  s.file.identity = id;
  sets.push_back(std::move(s));
  return sets.back();
}

// The payloads of blocks 1 .. total in order, when every one is there.
bool joined(const std::map<int, std::vector<uint8_t>>& blocks, unsigned total, std::vector<uint8_t>* out) {
  out->clear();
  for (unsigned b = 1; b <= total; ++b) {
    const auto it = blocks.find(static_cast<int>(b));
    if (it == blocks.end()) return false;
    out->insert(out->end(), it->second.begin(), it->second.end());
  }
  return true;
}

bool is_the_file(const RestoredFile& f, const std::vector<uint8_t>& bytes) {
  return bytes.size() == f.size && (!f.has_identity || format::crc32_add(0, bytes.data(), bytes.size()) == f.identity);
}

// A set whose blocks were not all read whole: rebuilt from the records of
// its identity when they allow it, else what is missing and which pages
// would complete it.
void rebuild(Set& s, const std::vector<rc::LineRecord>& records) {
  RestoredFile& f = s.file;
  rc::FileKnown known;
  const uint32_t* id = f.has_identity ? &f.identity : nullptr;
  if (known_file(f.filename, f.size, f.blocks, records, &known, id)) {
    known.whole = s.whole;
    // Bounded as in the directory: in proportion to the bytes it goes by.
    rc::Work work{rc::work_for(known)};
    f.work_allowed = work.left;
    const rc::FileRebuild r = rc::rebuild_file(known, work);
    f.work_spent = work.spent;
    if (r.complete) {
      std::map<int, std::vector<uint8_t>> all = s.whole;
      for (const auto& [b, payload] : r.rebuilt) all[b] = payload;
      if (joined(all, f.blocks, &f.bytes) && is_the_file(f, f.bytes)) {
        f.state = RestoredFile::State::rebuilt;
        f.rebuilt = static_cast<int>(r.rebuilt.size());
        f.rebuilt_lines = r.lines;
        return;
      }
      f.bytes.clear();
    }
    if (r.identity_failed) {
      f.state = RestoredFile::State::wrong;
      return;
    }
    if (r.known) {
      for (const rc::GroupNeed& n : r.needs)
        for (int b : n.missing) f.missing.push_back(static_cast<unsigned>(b));
      std::sort(f.missing.begin(), f.missing.end());
      f.pages = rc::pages_to_rescan(r);
      return;
    }
  }
  for (unsigned b = 1; b <= f.blocks; ++b)
    if (!s.whole.count(static_cast<int>(b))) f.missing.push_back(b);
}

}  // namespace

Restorer directory_restorer(int dirfd, Observer obs) {
  Restorer r;
  r.store.emplace();
  r.store->dir = dir_of(dirfd);
  r.store->obs = std::move(obs);
  return r;
}

void restore_page(Restorer& r, const PageResult& page) {
  if (r.store) {
    // The program's steps: fragments, info files and records in the directory.
    Store& store = *r.store;
    if (store.tmp.tempname.empty()) {
      remove_stale_temps(store);
      make_tempname(store);
    }
    const BlockSteps steps = fragment_steps();
    for (const Attempt& a : page.attempts) {
      Attempt copy = a;
      store_attempt(store, copy, steps);
    }
    flush_info(store);
    return;
  }
  // The program's steps for reading into memory, with no one looking on.
  Store quiet;
  const BlockSteps steps = keep_in_memory(&r.mem);
  for (const Attempt& a : page.attempts) {
    Attempt copy = a;
    store_attempt(quiet, copy, steps);
  }
}

namespace {

std::vector<RestoredFile> in_directory(Store& store) {
  finish_tempfile(store);
  store.tmp = TempFile{};
  store.outcomes.clear();
  info_sweep(store, true);
  return std::move(store.outcomes);
}

}  // namespace

std::vector<RestoredFile> restore_files(Restorer& r) {
  if (r.store) return in_directory(*r.store);
  std::vector<Set> sets;
  for (const KeptBlock& k : r.mem.kept) {
    if (k.block_no < 1 || k.block_no > k.block_total) continue;
    Set& s = set_of(sets, k.filename, k.block_bytes, k.block_total, k.has_identity, k.identity);
    s.whole[k.block_no] = k.payload;
    s.from_whole = true;
  }
  // Records alone begin a set only when it is more than one record's word
  // (or one read whole): header lines read wrong name files that never were.
  for (const rc::LineRecord& rec : r.mem.records) {
    if (!record_consistent(rec)) continue;
    const format::Header1 h1 = format::parse_header1(rec.head1.data());
    const format::Header2 h2 = format::parse_header2(rec.head2.data());
    Set& s = set_of(sets, filename_of(rec.head1), h1.file_size, h2.total, true, h2.identity);
    s.records += rc::record_whole(rec) ? 2 : 1;
  }
  std::vector<RestoredFile> out;
  for (Set& s : sets) {
    if (!s.from_whole && s.records < 2) continue;
    RestoredFile& f = s.file;
    if (joined(s.whole, f.blocks, &f.bytes)) {
      f.state = is_the_file(f, f.bytes) ? RestoredFile::State::restored : RestoredFile::State::wrong;
      if (f.state == RestoredFile::State::wrong) f.bytes.clear();
    } else {
      rebuild(s, r.mem.records);
    }
    out.push_back(std::move(f));
  }
  return out;
}

const char* state_name(RestoredFile::State s) {
  switch (s) {
    case RestoredFile::State::restored: return "restored";
    case RestoredFile::State::rebuilt: return "rebuilt";
    case RestoredFile::State::incomplete: return "incomplete";
    case RestoredFile::State::wrong: return "wrong";
    case RestoredFile::State::doubtful: return "doubtful";
    case RestoredFile::State::unreadable: return "unreadable";
  }
  return "incomplete";
}

}  // namespace zorbel
