// Restored files written into a directory, as the program leaves them in
// its own: under the name the blocks carry, never over a file that is there
// (beside it as NAME~1.EXT, as the program restores beside a file of
// someone else's), never outside the directory, complete or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbel::python {

// A directory opened once for the files of one restore.
struct Directory {
  int fd = -1;
  std::string path;  // as given, for the paths handed back
};

// Opens `path` (a directory that exists); false with errno set when it cannot.
bool open_directory(const std::string& path, Directory* dir);
void close_directory(Directory& dir);

// Whether a name the blocks carry stays inside the directory: not empty, not
// "." or "..", no slash, backslash or NUL (the store's name rule).
bool name_stays_here(const std::string& name);

// The name beside a file of the same name: "~N" before the extension, within
// 8 + 3 characters when the name is that short (NOTES~1.TXT, LONGNA~1.TXT),
// else appended to the base name.
std::string beside_name(const std::string& name, unsigned n);

struct PlacedFile {
  enum class How {
    written,       // written under `name`: the blocks' name, or the name beside it
    already_there, // a file under `name` holds these bytes already: nothing written
    refused,       // the blocks' name would leave the directory: nothing written
    failed,        // a write failed (errno in `error`): nothing of it is left
  };
  How how = How::failed;
  std::string name;  // the name in the directory (raw bytes, as the blocks carry them)
  int error = 0;
};

// The bytes of one restored file into the directory under `name`. The file
// appears under its name only once it is complete and synced (a temporary
// file beside it, renamed without replacing anything); a name taken by
// anything else moves it on to the next free name beside it.
PlacedFile place_file(const Directory& dir, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace zorbel::python
