// The private scratch directory every fuzz input runs in.
//
//   $TMPDIR/zorbel-fuzz-XXXXXX/    the process's root, made once
//     sentinel                     must stay as it is: nothing writes beside scratch/
//     scratch/                     made empty for each input, the working directory
//
// A name that escaped the working directory ("../x") would land beside the
// sentinel, so the root's listing shows every write outside scratch/.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorbel::fuzz {

struct Sandbox {
  std::string root;     // absolute path of the process's root
  std::string scratch;  // root + "/scratch"
  int home_fd = -1;     // the working directory before enter()
};

// The process's sandbox, made on first use and removed at exit.
Sandbox& sandbox();
// Makes scratch/ afresh and makes it the working directory.
void enter(Sandbox& box);
// Back to the previous working directory. Returns "" when nothing outside
// scratch/ changed, else what did; scratch/ and its contents are removed.
std::string leave(Sandbox& box);
// Runs one input's body in the process's sandbox: enter, body, leave (also
// when the body throws). Returns the body's fault, else leave()'s.
std::string in_sandbox(const std::function<std::string()>& body);

// The regular files of the working directory, sorted by name.
std::vector<std::string> list_here();
// The whole file, or false when it cannot be read.
bool read_file(const std::string& name, std::string* out);
// Writes the file (created or truncated); false on any failure.
bool write_file(const std::string& name, const void* data, std::size_t size);

}  // namespace zorbel::fuzz
