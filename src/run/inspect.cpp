// The debug view's reading: zorbel's own image loop over one scan, with a
// trace attached, in a private directory that is removed afterwards.
#include "run/inspect.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace zorbel::inspect {

namespace {

// The reader runs in another directory, so a relative name must be made whole first.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string make_private_dir(std::string* err) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorbel-inspect-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    *err = "cannot make a temporary directory from " + tmpl + ": " + std::strerror(errno);
    return "";
  }
  return buf.data();
}

void remove_private_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

std::size_t line_store_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::size_t{1} << 30;
  return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

bool read_scan(const std::string& scan, bool inverted, std::size_t budget, Reading* out, std::string* err) {
  const std::string path = absolute(scan);
  const std::string dir = make_private_dir(err);
  if (dir.empty()) return false;
  // The way back, by descriptor: the old directory may have a name too long to keep.
  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || ::chdir(dir.c_str()) != 0) {
    *err = "cannot enter " + dir + ": " + std::strerror(errno);
    if (home >= 0) ::close(home);
    remove_private_dir(dir);
    return false;
  }

  auto run = std::make_unique<Run>();
  run->con = make_test_console(&out->transcript);
  run->store_budget = budget;
  run->trace = &out->trace;
  std::vector<std::string> args;
  if (inverted) args.push_back("-i");
  args.push_back(path);
  bool ok = true;
  try {
    main1(*run, args, dorecog);
  } catch (const Fatal& fatal) {
    *err = cp437_to_utf8(fatal.text);
    ok = false;
  } catch (const std::bad_alloc&) {
    *err = "not enough memory";
    ok = false;
  }
  out->usable = run->flags.filefound != 0;

  const bool back = ::fchdir(home) == 0;
  const int back_errno = errno;
  ::close(home);
  remove_private_dir(dir);
  if (!back) {
    *err = std::string("cannot return to the working directory: ") + std::strerror(back_errno);
    return false;
  }
  return ok;
}

bool load_scan(const std::string& scan, bool inverted, std::size_t budget, LineStore* store, std::string* err) {
  std::string sink;
  Console con = make_test_console(&sink);
  release_store(*store);
  store->xorflag = inverted ? 1 : 0;
  if (PCXRead(con, *store, scan.c_str(), budget) != 0) {
    release_store(*store);
    *err = "not a usable PCX file";
    return false;
  }
  // The second handle serves lines that did not fit into memory.
  store->virtfd = std::fopen(scan.c_str(), "rb");
  if (store->virtfd == nullptr) {
    *err = std::string("cannot read it again: ") + std::strerror(errno);
    release_store(*store);
    return false;
  }
  return true;
}

}  // namespace zorbel::inspect
