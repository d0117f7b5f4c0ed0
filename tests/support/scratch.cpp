/*
 * Gives tests a place and data to work with, and puts process-wide state back afterwards.
 * ScratchDir changes the working directory, FileSizeLimit a resource limit and a signal handler,
 * each undone in the destructor, so nested objects must end in reverse order. Relative names given
 * to the file helpers fall inside the scratch directory while one is in force.
 */
#include "support/scratch.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorbel::support {

ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd failed");
  old_cwd_ = cwd;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorbel-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = buf.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("cannot enter " + path_);
}

ScratchDir::~ScratchDir() {
  if (chdir(old_cwd_.c_str()) != 0) {
    // Nothing better to do in a destructor; the removal below still works by path.
  }
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.good()) throw std::runtime_error("cannot write " + name);
}

bool file_exists(const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(name.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string random_bytes(std::size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // The + 1 gives seed 0 the state 1; an xorshift state of 0 would stay 0.
  uint32_t r = seed * 2654435761u + 1u;
  for (std::size_t i = 0; i < n; ++i) {
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    s[i] = static_cast<char>(r >> 24);
  }
  return s;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  rlimit r {};
  getrlimit(RLIMIT_FSIZE, &r);
  old_cur_ = r.rlim_cur;
  old_max_ = r.rlim_max;
  // Ignored before the limit drops, as the signal's default action ends the process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // The hard limit stays as it was, so the destructor may raise the soft one again.
  r.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit r {};
  r.rlim_cur = old_cur_;
  r.rlim_max = old_max_;
  setrlimit(RLIMIT_FSIZE, &r);
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace zorbel::support
