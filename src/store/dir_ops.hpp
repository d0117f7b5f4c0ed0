// The store's directory: every file by its name in it, reached through the
// directory's descriptor (AT_FDCWD: the current directory), so that the
// store never changes or depends on the process's working directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace zorbel {

// The mode an ordinary new file gets: 0666 less the process's umask, which is
// read from /proc (the umask itself is never set; 022 where it cannot be read).
mode_t ordinary_mode();

// openat with O_CLOEXEC added; -1 with errno as open gives it.
int dir_open(int dir, const std::string& name, int flags, mode_t mode = 0);
// What lies under the name, the name itself never followed (fstatat with
// AT_SYMLINK_NOFOLLOW).
int dir_lstat(int dir, const std::string& name, struct stat* st);
int dir_rename(int dir, const std::string& from, const std::string& to);
int dir_unlink(int dir, const std::string& name);
// The names in the directory ("." and ".." left out), in no order.
std::vector<std::string> dir_list(int dir);
// A new file from a pattern ending in six X (replaced in `name`), created
// exclusively with mode 0600, never through a link; -1 on failure.
int dir_mkstemp(int dir, char* name);

}  // namespace zorbel
