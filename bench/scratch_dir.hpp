// For the drivers that run the reader in a scratch directory of their own:
// emptying it between runs, and reading back what the reader wrote.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorbel::bench {

// Removes every file of the current directory.
inline void clear_dir() {
  DIR* d = opendir(".");
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& n : names) unlink(n.c_str());
}

// A whole file's bytes, or none.
inline std::vector<uint8_t> slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace zorbel::bench
