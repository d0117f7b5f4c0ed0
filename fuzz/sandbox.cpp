// The scratch directory of the fuzz targets and the checks around it.
#include "sandbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zorbel::fuzz {

namespace {

// The array holds a closing NUL, so writers pass sizeof minus 1 and the file gets the text alone.
constexpr char kSentinelText[] = "zorbel fuzz sentinel\n";

std::vector<std::string> list_dir(const std::string& dir, bool regular_only) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (regular_only) {
      struct stat st {};
      // lstat does not follow links, so a symbolic link is skipped even when it points to a
      // regular file.
      if (lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names.push_back(name);
  }
  closedir(d);
  // readdir gives no fixed order; sorting makes results comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

void remove_root() {
  std::error_code ec;
  // The error_code overload reports failure without throwing; an exception escaping an exit
  // handler would end in std::terminate.
  std::filesystem::remove_all(sandbox().root, ec);
}

Sandbox make_sandbox() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, so the string must be
  // writable and afterwards holds the real path.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorbel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("fuzz sandbox: mkdtemp failed");
  Sandbox box;
  box.root = pattern;
  box.scratch = box.root + "/scratch";
  if (!write_file(box.root + "/sentinel", kSentinelText, sizeof kSentinelText - 1))
    throw std::runtime_error("fuzz sandbox: cannot write the sentinel");
  return box;
}

}  // namespace

// Never destroyed, so that the exit handler that removes the root can still read it.
Sandbox& sandbox() {
  static Sandbox* const box = [] {
    auto* b = new Sandbox(make_sandbox());
    // Registered only once the root exists. If make_sandbox throws, the static stays uninitialized
    // and the next call tries again.
    std::atexit(remove_root);
    return b;
  }();
  return *box;
}

void enter(Sandbox& box) {
  std::error_code ec;
  std::filesystem::remove_all(box.scratch, ec);
  // A leftover scratch/ that could not be removed surfaces here, because mkdir fails on an
  // existing path.
  if (mkdir(box.scratch.c_str(), 0700) != 0) throw std::runtime_error("fuzz sandbox: cannot make scratch/");
  box.home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (box.home_fd < 0 || chdir(box.scratch.c_str()) != 0) throw std::runtime_error("fuzz sandbox: cannot enter scratch/");
}

std::string leave(Sandbox& box) {
  std::string fault;
  // Going back comes first, so that scratch/ is no longer the working directory when it is
  // removed.
  if (fchdir(box.home_fd) != 0) fault = "cannot return to the working directory";
  close(box.home_fd);
  box.home_fd = -1;
  std::error_code ec;
  std::filesystem::remove_all(box.scratch, ec);

  // Unfiltered, so stray directories and links count as well as files.
  const std::vector<std::string> beside = list_dir(box.root, false);
  if (beside != std::vector<std::string>{"sentinel"}) {
    fault = "a file was written outside the scratch directory:";
    for (const std::string& n : beside)
      if (n != "sentinel") fault += " " + n;
    // Put the root back in order so that the next input is judged on its own.
    for (const std::string& n : beside)
      if (n != "sentinel") std::filesystem::remove_all(box.root + "/" + n, ec);
  }
  std::string text;
  // Runs after the listing check and overrides its fault: a deleted sentinel fails both and is
  // reported as changed, then written anew.
  if (!read_file(box.root + "/sentinel", &text) || text != kSentinelText) {
    fault = "the sentinel beside the scratch directory was changed";
    write_file(box.root + "/sentinel", kSentinelText, sizeof kSentinelText - 1);
  }
  return fault;
}

std::vector<std::string> list_here() { return list_dir(".", true); }

bool read_file(const std::string& name, std::string* out) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread returns 0 at end of file and on error alike; ferror tells them apart. After an error,
  // *out keeps the bytes read so far.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool write_file(const std::string& name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  // With size 0 data is never touched, so it may be null.
  const bool wrote = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that it runs even after a short write; it also reports errors from
  // flushing buffered bytes.
  return std::fclose(f) == 0 && wrote;
}

std::string in_sandbox(const std::function<std::string()>& body) {
  Sandbox& box = sandbox();
  enter(box);
  std::string fault;
  try {
    fault = body();
  } catch (...) {
    // The result is dropped: the body's exception is what the caller gets.
    leave(box);
    throw;
  }
  const std::string outside_fault = leave(box);
  return fault.empty() ? outside_fault : fault;
}

}  // namespace zorbel::fuzz
