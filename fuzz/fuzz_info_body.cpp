// fuzz_info: an info file and its fragments, then workon as the info-file
// sweep calls it.
//
//   input = flags, info text, "FRAG", fragment 1, "FRAG", fragment 2, ...
//           [, "FRAG", a restored file already there]
//   flags bits 0-1: the info file's name: 0 "x.inf", 1 block_name ".inf",
//                   2 the restored name itself, 3 the name of fragment 1
//   flags bits 2-7: fragments 1..6 left out (missing blocks)
//   the part after the fragments (after the first min(block total, 6) parts)
//   is written under the restored name when that name is still free
//
// Afterwards: a restored run left exactly the joined fragments under the
// restored name and removed the rest, and the restored file has the size and
// (with a seventh field) the identity the info line records, every fragment
// the size of its block where fields 5 and 6 give one; a record whose restored
// file was there and complete by its identity was cleared, that file
// untouched; any other outcome left every file as it was and added none.
// Nothing beside the scratch directory changed.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bodies.hpp"
#include "sandbox.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace zorbel::fuzz {

namespace {

constexpr int kMaxFragments = 6;

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  const std::string_view mark = kFragmentMark;
  for (;;) {
    const std::size_t at = s.find(mark);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + mark.size());
  }
}

using Files = std::map<std::string, std::string>;

Files snapshot() {
  Files files;
  for (const std::string& name : list_here()) read_file(name, &files[name]);
  return files;
}

std::string fragment(const InfoLine& info, unsigned i) { return info.block_name + "." + std::to_string(i); }

// The info file under the name the flags choose, then the fragments. Returns
// the info file's name.
std::string lay_out(uint8_t flags, const std::vector<std::string_view>& parts) {
  std::string infname = "x.inf";
  write_file(infname, parts[0].data(), parts[0].size());
  InfoLine info;
  if (read_info(Dir{}, infname.c_str(), &info) != 0) return infname;
  std::string chosen = infname;
  switch (flags & 3) {
    case 1: chosen = info.block_name + ".inf"; break;
    case 2: chosen = info.filename; break;
    case 3: chosen = fragment(info, 1); break;
    default: break;
  }
  if (chosen != infname && std::rename(infname.c_str(), chosen.c_str()) == 0) infname = chosen;
  const unsigned laid = std::min<unsigned>(info.block_total, kMaxFragments);
  for (unsigned i = 1; i < parts.size() && i <= laid; ++i) {
    const std::string name = fragment(info, i);
    if ((flags >> (i + 1)) & 1 || name == infname) continue;
    write_file(name, parts[i].data(), parts[i].size());
  }
  if (laid + 1 < parts.size()) {
    std::string taken;
    if (!read_file(info.filename, &taken)) write_file(info.filename, parts[laid + 1].data(), parts[laid + 1].size());
  }
  return infname;
}

uint32_t crc_of(const std::string& bytes) {
  return format::crc32_add(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The restored file of the info line is there before and complete: its size
// and its identity are the ones recorded.
bool complete_before(const InfoLine& info, const Files& before) {
  const auto it = before.find(info.filename);
  return info.has_identity && it != before.end() && it->second.size() == info.block_bytes &&
         crc_of(it->second) == info.identity;
}

// The size of every block but the last, as fields 5 and 6 give it (the block
// stored last and its count) for a file split into equal blocks; 0 when they
// do not describe such a split. Worked out here on its own, apart from workon.
uint64_t per_block(const InfoLine& info) {
  const uint64_t total = info.block_total, bytes = info.block_bytes, count = info.block_ocount;
  if (total < 2 || info.block_no < 1 || static_cast<uint64_t>(info.block_no) > total) return 0;
  uint64_t per = count;
  if (static_cast<uint64_t>(info.block_no) == total) {
    if (bytes < count || (bytes - count) % (total - 1) != 0) return 0;
    per = (bytes - count) / (total - 1);
  }
  if (per == 0 || (total - 1) * per >= bytes || bytes > total * per) return 0;
  return per;
}

std::string check_restored(const InfoLine& info, const std::string& infname, const Files& before, const Files& after) {
  std::string joined;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const auto it = before.find(fragment(info, i));
    if (it == before.end()) return "workon restored a file with a fragment missing";
    joined += it->second;
  }
  // A file of someone else's under the restored name stays as it was; the
  // file is restored beside it, under a name that was free. The set's own
  // info file or fragment under that name is replaced by the restored file.
  std::string target = info.filename;
  bool own = info.filename == infname;
  for (unsigned i = 1; i <= info.block_total; ++i) own = own || info.filename == fragment(info, i);
  const auto theirs = before.find(info.filename);
  if (theirs != before.end() && theirs->second != joined && !own) {
    const auto now = after.find(info.filename);
    if (now == after.end() || now->second != theirs->second) return "workon changed a file of someone else's";
    target.clear();
    for (const auto& [name, content] : after)
      if (before.find(name) == before.end() && content == joined) target = name;
    if (target.empty()) return "workon restored beside a file of someone else's, but no new file holds the fragments";
  }
  const auto restored = after.find(target);
  if (restored == after.end()) return "workon reported success but left no restored file";
  if (restored->second != joined) return "the restored file is not the fragments joined in order";
  if (joined.size() != info.block_bytes) return "the restored file does not have the recorded size";
  if (info.has_identity && crc_of(joined) != info.identity) return "the restored file does not have its identity";
  if (const uint64_t per = per_block(info)) {
    for (unsigned i = 1; i < info.block_total; ++i)
      if (before.at(fragment(info, i)).size() != per) return "a fragment of the wrong size was joined";
  }
  for (const auto& [name, content] : after) {
    if (name == target || (name == info.filename && target != info.filename)) continue;
    const auto was = before.find(name);
    if (was == before.end()) return "workon left a new file behind: " + name;
    if (was->second != content) return "workon changed a file it does not own: " + name;
    for (unsigned i = 1; i <= info.block_total; ++i)
      if (name == fragment(info, i)) return "workon left fragment " + name + " after restoring";
    if (name == infname) return "workon left the info file after restoring";
  }
  return "";
}

// A stale record was cleared: the restored file is as it was, the fragments
// and the info file are gone (unless one of them is the restored file),
// nothing else changed or appeared.
std::string check_cleared(const InfoLine& info, const std::string& infname, const Files& before, const Files& after) {
  const auto restored = after.find(info.filename);
  if (restored == after.end() || restored->second != before.at(info.filename))
    return "clearing a stale record changed the restored file";
  for (const auto& [name, content] : after) {
    if (name == info.filename) continue;
    const auto was = before.find(name);
    if (was == before.end()) return "clearing a stale record left a new file: " + name;
    if (was->second != content) return "clearing a stale record changed " + name;
    if (name == infname) return "a stale record's info file was left";
    for (unsigned i = 1; i <= info.block_total; ++i)
      if (name == fragment(info, i)) return "a stale record's fragment was left: " + name;
  }
  return "";
}

std::string check_untouched(const Files& before, const Files& after) {
  for (const auto& [name, content] : before) {
    const auto now = after.find(name);
    if (now == after.end()) return "a fragment or info file was deleted without a restored file: " + name;
    if (now->second != content) return "a file changed although nothing was restored: " + name;
  }
  for (const auto& [name, content] : after)
    if (before.find(name) == before.end()) return "a file was left behind although nothing was restored: " + name;
  return "";
}

std::string run_input(const uint8_t* data, std::size_t size) {
  if (size < 1) return "";
  const std::vector<std::string_view> parts =
      split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::string infname = lay_out(data[0], parts);
  const Files before = snapshot();

  std::string sink;
  Run run;
  run.con = make_test_console(&sink);
  InfoLine info;
  const int readable = read_info(Dir{}, infname.c_str(), &info);
  int result = 1;
  try {
    result = workon(run.store, infname.c_str());
  } catch (const Fatal&) {
    result = -1;  // the join gave up: everything must still be in place
  }
  const Files after = snapshot();
  if (result == 0 && readable != 0) return "workon restored from an info file read_info refuses";
  if (result == 0 && complete_before(info, before)) return check_cleared(info, infname, before, after);
  if (result == 0) return check_restored(info, infname, before, after);
  return check_untouched(before, after);
}

}  // namespace

std::string fuzz_info_body(const uint8_t* data, std::size_t size) {
  return in_sandbox([&] { return run_input(data, size); });
}

}  // namespace zorbel::fuzz
