// A scratch directory that a test works in: made with mkdtemp under $TMPDIR
// (or /tmp), made the working directory, and removed with everything in it
// when the object goes, after the old working directory is restored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbel::support {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

std::string read_file(const std::string& name);
void write_file(const std::string& name, const std::string& bytes);
bool file_exists(const std::string& name);
// Names in directory `dir` that do not start with '.', sorted.
std::vector<std::string> names_in(const std::string& dir = ".");

// Bytes of a seeded pseudo-random sequence: the same seed gives the same bytes.
std::string random_bytes(std::size_t n, uint32_t seed);

// Lowers the file size limit for the life of the object: writes past `bytes`
// fail with EFBIG (SIGXFSZ ignored), as on a disk that is full from there on.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long old_cur_ = 0;
  unsigned long old_max_ = 0;
  void (*old_handler_)(int) = nullptr;
};

}  // namespace zorbel::support
