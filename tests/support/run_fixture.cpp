/*
 * Drives the column search and the store steps from scripted input, so a test needs neither a real
 * recognizer nor a keyboard. The fixture changes into its scratch directory first, and the file
 * helpers take names relative to the working directory. A search goes over the fixture's line
 * store, and each attempt passes into the run's store, whose progress shows on the run's console.
 * Block helpers skip recognition and fill the store directly, while the PCX helpers build image
 * files byte by byte.
 */
#include "support/run_fixture.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"

namespace zorbel::test {

namespace {

// Uses lstat, so a symbolic link is unlinked and its target is left alone. Entries go before their
// directory because rmdir takes only an empty one.
void remove_tree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken away the directory's permissions; without them it could not be listed
    // or emptied.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") remove_tree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Low byte first, as PCX headers store words: 300 (0x012C) becomes 2C 01.
void put16(std::string& s, std::size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

}  // namespace

void ScratchDir::SetUp() {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorbel-run-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr) << std::strerror(errno);
  dir = buf.data();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  fresh_run();
}

// Runs even when SetUp stopped at a failed assertion, hence the checks for empty paths. The old
// directory comes back before the removal, because a relative TMPDIR makes dir relative to it.
void ScratchDir::TearDown() {
  close_temp(run.store);
  if (!old_cwd_.empty()) {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  if (!dir.empty()) remove_tree(dir);
}

void ScratchDir::fresh_run() {
  run = zorbel::Run{};
  release_store(store);
  // The store says what it does on the run's console, as in the program.
  run.store.obs = console_observer(run.con);
  transcript.clear();
  // The lambdas read the queues at call time, so keys added after fresh_run still count. With 27
  // in waiting and 'y' in typed, getch gives 27, 'y', then '\r' for good. Neither the queues nor
  // getch_calls are reset here.
  KeySource keys;
  keys.kbhit = [this] { return !waiting.empty(); };
  keys.getch = [this] {
    ++getch_calls;
    std::deque<int>& q = waiting.empty() ? typed : waiting;
    if (q.empty()) return int{'\r'};
    const int k = q.front();
    q.pop_front();
    return k;
  };
  run.con = make_test_console(&transcript, keys);
}

void ScratchDir::search(const Recognizer& recognizer, const BlockSteps& steps) {
  Reader rd(store, console_observer(run.con));
  PageResult page;
  column_search(rd, recognizer, &page, [&](Attempt& a) { store_attempt(run.store, a, steps); });
  // The page's end, as the program ends an image.
  flush_info(run.store);
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(f.good()) << name;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << name;
}

// A missing file reads as an empty string; exists tells the two apart.
std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0;
}

std::vector<std::string> list_dir() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order, and dir_snapshot needs a stable one to compare.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives lines such as "a.txt=abc" or "sub/"; subdirectories are not entered, and other kinds of
// entry get "@".
std::string dir_snapshot() {
  std::string s;
  for (const std::string& n : list_dir()) {
    struct stat st {};
    lstat(n.c_str(), &st);
    // Appended piece by piece: GCC 12 at -O3 reads "=" + std::string as an
    // overlapping copy (a false -Wrestrict).
    s += n;
    if (S_ISREG(st.st_mode)) {
      s += '=';
      s += read_file(n);
    } else {
      s += S_ISDIR(st.st_mode) ? "/" : "@";
    }
    s += '\n';
  }
  return s;
}

void read_block_as(Block& b, const std::string& name, const std::string& ext, uint32_t bytes, uint16_t total,
                   uint16_t no, const std::string& payload, bool keep_open) {
  std::snprintf(b.block_name, sizeof b.block_name, "%s", name.c_str());
  std::snprintf(b.block_ext, sizeof b.block_ext, "%s", ext.c_str());
  b.block_type = 1;
  b.block_bytes = bytes;
  b.block_total = total;
  b.block_no = no;
  b.block_ocount = static_cast<uint16_t>(payload.size());
  b.block_count = 0;
  b.filename = name + "." + ext;
  b.foutname = name + "." + std::to_string(no);
  b.block_mark = 0;  // no check mark, no identity: as an older printer's block
  b.block_identity = 0;
  b.payload.assign(payload.begin(), payload.end());
  b.opened = true;
  b.fout = keep_open;
}

// An open sink is reused, so a block can follow one that was kept open. A failed assertion ends
// only this helper, not the calling test.
void put_block(Store& store, const std::string& name, const std::string& ext, uint32_t bytes, uint16_t total,
               uint16_t no, const std::string& payload, bool keep_open) {
  TempFile& t = store.tmp;
  if (t.tempname.empty()) make_tempname(store);
  if (!t.sink.open) t.sink = tempfile_sink(store.dir, t.tempname);
  read_block_as(store.blk, name, ext, bytes, total, no, payload, keep_open);
  write_temp(store);
  ASSERT_FALSE(t.write_failed);
  ASSERT_EQ(t.fout, keep_open);
}

// Columns count from 1, so col 1 is index 0 of the row string.
std::string row_at(const Run& run, int row, int col, std::size_t len) {
  return screen_row(run.con.screen, row).substr(static_cast<std::size_t>(col - 1), len);
}

// Resumes after the whole match: "aa" in "aaaa" counts 2. The needle must not be empty, since its
// length is what moves the search on.
int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

std::string pcx_bytes(const PcxSpec& pcx) {
  const int line_bytes = (pcx.width + 7) / 8;
  // A width of 20 needs 3 bytes, rounded up to 4.
  const int pic_bytes = pcx.pic_bytes >= 0 ? pcx.pic_bytes : (line_bytes + 1) / 2 * 2;
  std::string s(128, '\0');
  s[0] = 10;  // manufacturer
  s[1] = 5;   // version
  s[2] = 1;   // run-length encoding
  s[3] = 1;   // bits per pixel
  put16(s, 4, pcx.min_x);
  put16(s, 6, pcx.min_y);
  put16(s, 8, pcx.max_x >= 0 ? pcx.max_x : pcx.min_x + pcx.width - 1);
  put16(s, 10, pcx.max_y >= 0 ? pcx.max_y : pcx.min_y + pcx.height - 1);
  put16(s, 12, 300);
  put16(s, 14, 300);
  s[65] = static_cast<char>(pcx.planes);
  put16(s, 66, pic_bytes);

  // Each plane of each row as pic_bytes bytes, runs of equal bytes as count + byte.
  std::string data;
  const int stored = std::max(pic_bytes, 0);
  for (int y = 0; y < pcx.height; ++y) {
    for (int p = 0; p < std::max(pcx.planes, 1); ++p) {
      std::vector<uint8_t> row(static_cast<std::size_t>(stored), 0);
      for (int i = 0; i < std::min(line_bytes, stored); ++i) {
        // The index ignores the plane, so every plane repeats the same row; bytes beyond the given
        // rows stay 0.
        const std::size_t at = static_cast<std::size_t>(y * line_bytes + i);
        if (at < pcx.rows.size()) row[static_cast<std::size_t>(i)] = pcx.rows[at];
      }
      for (std::size_t i = 0; i < row.size();) {
        std::size_t run = 1;
        while (i + run < row.size() && row[i + run] == row[i] && run < 63) ++run;
        // The low six bits hold the count, which limits a run to 63: 70 equal bytes become a run
        // of 63 (0xFF) and one of 7 (0xC7). A lone byte from 0xC0 up would read as a count, so it
        // goes out as a run of one.
        if (run > 1 || row[i] >= 0xC0) data += static_cast<char>(0xC0 | run);
        data += static_cast<char>(row[i]);
        i += run;
      }
    }
  }
  // Only the encoded data is cut; the header still describes the full picture.
  if (pcx.cut_data < data.size()) data.resize(pcx.cut_data);
  return s + data;
}

void write_pcx_file(const std::string& name, const PcxSpec& pcx) { write_file(name, pcx_bytes(pcx)); }

int ScriptedRecognizer::operator()(Reader& rd, int* xoff, int* yoff, int* dxerg, int* dyerg) {
  // Recorded before anything is changed, so each entry shows what the search passed in; ink is -1
  // when the store has no lines.
  calls.push_back({*xoff, *yoff, rd.store.xorflag, rd.store.picturex,
                   !rd.store.lineptrptr.empty() ? getpixel(rd.store, 0, 0) : -1});
  *dxerg = 0;
  *dyerg = 0;
  if (next >= steps.size()) {
    *yoff = rd.store.picturey;
    return kNothingHere;
  }
  // A reference into steps, so act must not alter that list. It runs before the outputs are set
  // and still sees the caller's offsets.
  const Step& s = steps[next++];
  if (s.act) s.act(rd);
  if (s.xoff != kKeep) *xoff = s.xoff;
  *yoff = s.yoff;
  *dxerg = s.dx;
  return s.result;
}

}  // namespace zorbel::test
