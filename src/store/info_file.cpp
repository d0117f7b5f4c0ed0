// The info file: one line "block_name filename block_bytes block_total block_no
// block_ocount [identity]" that names the restored file of a base name's
// fragments. The identity (8 lowercase hex digits, the CRC-32 of the whole
// file) is there when the blocks carry one; lines of older runs have six fields.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace {

// Names in an info line hold at most 131 characters (the old name buffers).
constexpr std::size_t kMaxInfoName = 131;
// A valid line is far shorter; reading more only looks for the end of a field.
constexpr std::size_t kMaxInfoRead = 1024;
// The info file with its second line: every block of a set blocked.
constexpr std::size_t kMaxInfoFile = 16 + 6 * 65536;

// A decimal number of at most `max`, with a leading '-' only when `allow_minus`.
bool parse_number(std::string_view s, bool allow_minus, long long min, long long max, long long* out) {
  bool minus = false;
  if (allow_minus && !s.empty() && s.front() == '-') {
    minus = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 12) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (minus) v = -v;
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool line_blank(char c) { return c == ' ' || c == '\t'; }

// The rest of the line after field 6: nothing, or the identity and nothing
// after it. False when something else stands there, or when the text read was
// cut (`cut`) before the line ended.
bool parse_identity(std::string_view rest, bool cut, InfoLine* in) {
  std::size_t i = 0;
  while (i < rest.size() && line_blank(rest[i])) ++i;
  std::size_t n = i;
  while (n < rest.size() && !format::is_blank(static_cast<unsigned char>(rest[n]))) ++n;
  if (n == rest.size() && cut) return false;
  if (n == i) return true;  // the line ends after field 6
  if (n - i != 8) return false;
  uint32_t v = 0;
  for (std::size_t k = i; k < n; ++k) {
    const int d = hex_digit(rest[k]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  while (n < rest.size() && line_blank(rest[n])) ++n;
  if (n < rest.size() && rest[n] != '\r' && rest[n] != '\n') return false;
  in->has_identity = true;
  in->identity = v;
  return true;
}

// The second line "blocked N N ...": the blocks (1 .. total) whose fragment
// names held someone else's files when the set began. Another second line,
// or numbers out of range, block nothing.
void parse_blocked(std::string_view text, InfoLine* in) {
  const std::string_view key = "blocked";
  if (text.substr(0, key.size()) != key) return;
  text.remove_prefix(key.size());
  std::vector<unsigned> blocked;
  while (!text.empty() && text.front() != '\n' && text.front() != '\r') {
    std::size_t i = 0;
    while (i < text.size() && line_blank(text[i])) ++i;
    text.remove_prefix(i);
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) break;
    long long v = 0;
    if (!parse_number(text.substr(0, n), false, 1, in->block_total, &v)) return;
    blocked.push_back(static_cast<unsigned>(v));
    text.remove_prefix(n);
  }
  std::sort(blocked.begin(), blocked.end());
  blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
  in->blocked = std::move(blocked);
}

}  // namespace

bool is_info_name(std::string_view name) {
  if (name.size() <= 4) return false;
  const char* e = name.data() + name.size() - 4;
  return e[0] == '.' && (e[1] | 0x20) == 'i' && (e[2] | 0x20) == 'n' && (e[3] | 0x20) == 'f';
}

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string info_name_of(const Dir& dir, const std::string& base) {
  const std::string plain = base + ".inf";
  struct stat st {};
  if (dir_lstat(dir.fd, plain, &st) == 0) return plain;
  // The directory search of older systems found "*.inf" in any case.
  std::vector<std::string> names = dir_list(dir.fd);
  // The first in name order, as a sorted listing would give it.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (name.size() == base.size() + 4 && name.compare(0, base.size(), base) == 0 && is_info_name(name)) return name;
  return plain;
}

void write_info(const Dir& dir, const std::string& infname, const InfoLine& info) {
  std::string line = info.block_name + " " + info.filename + " " + std::to_string(info.block_bytes) + " " +
                     std::to_string(info.block_total) + " " + std::to_string(info.block_no) + " " +
                     std::to_string(info.block_ocount);
  if (info.has_identity) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(info.identity));
    line += std::string(" ") + id;
  }
  line += "\n";
  // The second line is there only when something stands in the set's way;
  // readers of the info line read the first line alone.
  if (!info.blocked.empty()) {
    line += "blocked";
    for (const unsigned n : info.blocked) line += " " + std::to_string(n);
    line += "\n";
  }

  // Written beside its final name and renamed into place, so an info file is
  // always whole: never empty, never half a line. It is not synced to the disk
  // (it is rewritten after every stored block, and it can always be made again
  // from the scans); only a crash can leave it empty, and the next block of
  // its file then writes it anew.
  char tmp[] = "scnXXXXXX";
  const int fd = make_temp(dir, tmp);
  bool ok = fd >= 0;
  if (ok) {
    ok = write_all(fd, line.data(), line.size());
    give_normal_mode(dir, fd);
    ok = close(fd) == 0 && ok;
    ok = ok && dir_rename(dir.fd, tmp, infname) == 0;
    if (!ok) dir_unlink(dir.fd, tmp);
  }
  if (!ok) throw Fatal{cp437("Fehler: kann benötigte Info-Datei nicht anlegen")};
}

namespace {

// The two lines record the same set and the same names in its way, and
// differ at most in the block stored last (fields 5 and 6), which tells every
// reader the same: the size of a full block.
bool same_record(const InfoLine& a, const InfoLine& b) {
  return a.block_name == b.block_name && a.filename == b.filename && a.block_bytes == b.block_bytes &&
         a.block_total == b.block_total && a.has_identity == b.has_identity && a.identity == b.identity &&
         a.blocked == b.blocked;
}

}  // namespace

void write_block_info(Store& store, bool has_identity, uint32_t identity, const std::vector<unsigned>& blocked) {
  const Dir& dir = store.dir;
  const Block& blk = store.blk;
  InfoLine info = block_record(blk, std::string(blk.block_name, strnlen(blk.block_name, sizeof blk.block_name)));
  info.has_identity = has_identity;
  info.identity = identity;
  info.blocked = blocked;
  const std::string infname = info_name_of(dir, info.block_name);
  // Written once in an image; a later block of the same set that changes
  // nothing but the block stored last waits for the image's end.
  InfoLine there;
  if (store.info_written.count(infname) && read_info(dir, infname.c_str(), &there) == 0 && same_record(there, info)) {
    store.info_pending[infname] = info;
    return;
  }
  store.info_pending.erase(infname);
  write_info(dir, infname, info);
  store.info_written.insert(infname);
}

void flush_info(Store& store) {
  if (!store.info_pending.empty()) {
    const Dir& dir = store.dir;
    // Under the lock: another run in the directory may have written since;
    // what it wrote stands unless it records the same as ours.
    DirLock lock(dir);
    for (const auto& [infname, info] : store.info_pending) {
      InfoLine there;
      if (read_info(dir, infname.c_str(), &there) == 0 && same_record(there, info)) write_info(dir, infname, info);
    }
  }
  store.info_pending.clear();
  store.info_written.clear();
}

int pfileinfo(Store& store) {
  write_block_info(store, format::has_identity(store.blk.block_mark), store.blk.block_identity, {});
  return 0;
}

int read_info(const Dir& dir, const char* path, InfoLine* info) {
  const int fd = dir_open(dir.fd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 1;
  }
  std::string text;
  char buf[4096];
  while (text.size() < kMaxInfoFile) {
    const ssize_t n = read(fd, buf, std::min(sizeof buf, kMaxInfoFile - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return 1;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  const std::size_t got = text.size();
  // The line itself is read as from its first kMaxInfoRead bytes.
  const bool cut = got >= kMaxInfoRead;

  // Fields are separated by any white space, so CR LF and LF lines read alike.
  std::vector<std::string_view> fields;
  std::string_view rest(text.data(), std::min(got, kMaxInfoRead));
  while (fields.size() < 6) {
    std::size_t i = 0;
    while (i < rest.size() && format::is_blank(static_cast<unsigned char>(rest[i]))) ++i;
    rest.remove_prefix(i);
    std::size_t n = 0;
    while (n < rest.size() && !format::is_blank(static_cast<unsigned char>(rest[n]))) ++n;
    // A field that reaches the end of what was read may go on beyond it.
    if (n == 0 || (n == rest.size() && cut)) return 2;
    fields.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  // The seventh field stands on the line of the sixth; what follows that line
  // is not read.
  InfoLine in;
  if (!parse_identity(rest, cut, &in)) return 2;

  in.block_name = std::string(fields[0]);
  in.filename = std::string(fields[1]);
  if (in.block_name.size() > kMaxInfoName || in.filename.size() > kMaxInfoName) return 2;
  // The restored file and the fragments must stay in this directory, and the
  // restored name must lie in the base name's own space "block_name.*".
  if (!name_stays_here(in.block_name) || !name_stays_here(in.filename)) return 2;
  if (in.filename.compare(0, in.block_name.size() + 1, in.block_name + ".") != 0) return 2;

  long long bytes = 0, total = 0, no = 0, ocount = 0;
  if (!parse_number(fields[2], false, 0, UINT32_MAX, &bytes) || !parse_number(fields[3], false, 0, UINT16_MAX, &total) ||
      !parse_number(fields[4], true, INT16_MIN, UINT16_MAX, &no) ||
      !parse_number(fields[5], false, 0, UINT16_MAX, &ocount)) {
    return 2;
  }
  in.block_bytes = static_cast<unsigned long>(bytes);
  in.block_total = static_cast<unsigned>(total);
  in.block_no = static_cast<int>(no);
  in.block_ocount = static_cast<unsigned>(ocount);
  const std::size_t line_end = text.find('\n', static_cast<std::size_t>(rest.data() - text.data()));
  if (line_end != std::string::npos) parse_blocked(std::string_view(text).substr(line_end + 1), &in);
  *info = std::move(in);
  return 0;
}

}  // namespace zorbel
