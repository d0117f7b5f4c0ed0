// A scratch directory for a benchmark's fragments, made the working directory
// while the benchmarks run and removed afterwards. clear() removes what a
// reading left there (fragments, info files, restored files) and keeps the
// pages, whose names start with "page".
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zorbel::bench {

struct Workdir {
  std::string path, old;
  explicit Workdir(const std::string& tag) {
    old = std::filesystem::current_path().string();
    std::string name = "/tmp/" + tag + "_XXXXXX";
    if (mkdtemp(name.data()) != nullptr) {
      path = name;
      std::filesystem::current_path(path);
    }
  }
  ~Workdir() {
    std::filesystem::current_path(old);
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;
  void clear() const {
    for (const auto& e : std::filesystem::directory_iterator(path))
      if (e.path().filename().string().rfind("page", 0) != 0) std::filesystem::remove(e.path());
  }
};

}  // namespace zorbel::bench
