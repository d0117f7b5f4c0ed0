// fuzz_info: an info file and its fragments, then workon as the info-file
// sweep calls it.
//
//   input = flags, info text, "FRAG", fragment 1, "FRAG", fragment 2, ...
//   flags bits 0-1: the info file's name: 0 "x.inf", 1 block_name ".inf",
//                   2 the restored name itself, 3 the name of fragment 1
//   flags bits 2-7: fragments 1..6 left out (missing blocks)
//
// Afterwards: a restored run left exactly the joined fragments under the
// restored name and removed the rest; any other outcome left every file as it
// was and added none. Nothing beside the scratch directory changed.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bodies.hpp"
#include "sandbox.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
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
  if (read_info(infname.c_str(), &info) != 0) return infname;
  std::string chosen = infname;
  switch (flags & 3) {
    case 1: chosen = info.block_name + ".inf"; break;
    case 2: chosen = info.filename; break;
    case 3: chosen = fragment(info, 1); break;
    default: break;
  }
  if (chosen != infname && std::rename(infname.c_str(), chosen.c_str()) == 0) infname = chosen;
  for (unsigned i = 1; i < parts.size() && i <= kMaxFragments && i <= info.block_total; ++i) {
    const std::string name = fragment(info, i);
    if ((flags >> (i + 1)) & 1 || name == infname) continue;
    write_file(name, parts[i].data(), parts[i].size());
  }
  return infname;
}

std::string check_restored(const InfoLine& info, const std::string& infname, const Files& before, const Files& after) {
  std::string joined;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const auto it = before.find(fragment(info, i));
    if (it == before.end()) return "workon restored a file with a fragment missing";
    joined += it->second;
  }
  const auto restored = after.find(info.filename);
  if (restored == after.end()) return "workon reported success but left no restored file";
  if (restored->second != joined) return "the restored file is not the fragments joined in order";
  for (const auto& [name, content] : after) {
    if (name == info.filename) continue;
    const auto was = before.find(name);
    if (was == before.end()) return "workon left a new file behind: " + name;
    if (was->second != content) return "workon changed a file it does not own: " + name;
    for (unsigned i = 1; i <= info.block_total; ++i)
      if (name == fragment(info, i)) return "workon left fragment " + name + " after restoring";
    if (name == infname) return "workon left the info file after restoring";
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
  const int readable = read_info(infname.c_str(), &info);
  int result = 1;
  try {
    result = workon(run, infname.c_str());
  } catch (const Fatal&) {
    result = -1;  // the join gave up: everything must still be in place
  }
  const Files after = snapshot();
  if (result == 0 && readable != 0) return "workon restored from an info file read_info refuses";
  if (result == 0) return check_restored(info, infname, before, after);
  return check_untouched(before, after);
}

}  // namespace

std::string fuzz_info_body(const uint8_t* data, std::size_t size) {
  return in_sandbox([&] { return run_input(data, size); });
}

}  // namespace zorbel::fuzz
