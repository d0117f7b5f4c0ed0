// The options that concern the whole run, not the scans named after them:
// how the run talks (-q, -v) and where its files go (-o DIR). They are taken
// before the console is made, since they decide which console it is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

ProgramOptions program_options(const std::vector<std::string>& args) {
  ProgramOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-q" || a == "--batch") {
      o.quiet = true;
    } else if (a == "-v") {
      o.verbose = true;
    } else if (a == "-o" || a == "-C") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        o.error = format437("Aufruf: %s braucht ein Verzeichnis (dort entstehen die Dateien)", a.c_str());
        return o;
      }
      o.outdir = args[++i];
    } else {
      o.rest.push_back(a);
    }
  }
  return o;
}

int open_out_dir(const std::string& dir) {
  const std::string shown = name437(dir);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) throw Fatal{format437("Fehler: Das Verzeichnis %s gibt es nicht", shown.c_str())};
    if (errno == ENOTDIR) throw Fatal{format437("Fehler: %s ist kein Verzeichnis", shown.c_str())};
    throw Fatal{format437("Fehler: Das Verzeichnis %s lässt sich nicht öffnen", shown.c_str())};
  }
  // Fragments, info files and the restored files are made there: a
  // directory that takes none is said now, not at the first block.
  if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    ::close(fd);
    throw Fatal{format437("Fehler: In das Verzeichnis %s kann nicht geschrieben werden", shown.c_str())};
  }
  return fd;
}

}  // namespace zorbel
