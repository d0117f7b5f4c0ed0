/*
 * Runs the built programs and outside converters as child processes and checks what they leave in
 * the scratch directory. The fixture's print, scan and zorbel each assemble an argument list and
 * pass it to run_program, which forks, redirects the output to a log and returns the exit status.
 * State passes from step to step only as files: pages and scans lie in the scratch directory
 * itself, while each reading directory below it gathers restored files and a transcript.
 */
#include "e2e_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace zorbel::e2e {

std::string built(const std::string& name) { return std::string(ZORBEL_BINARY_DIR) + "/" + name; }

namespace {

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string find_program(const std::string& name) {
  // /usr/bin first: a stand-in elsewhere on the path may forward or alter calls.
  if (executable("/usr/bin/" + name)) return "/usr/bin/" + name;
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  // Takes one directory off the front per turn: "/a::/b" yields "/a", "" and "/b". Empty entries
  // are skipped, and without a further colon rest becomes empty and ends the loop.
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (!dir.empty() && executable(dir + "/" + name)) return dir + "/" + name;
  }
  return "";
}

int run_program(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log) {
  // The pointers borrow argv's strings, and the list is built before the fork because the child
  // must not allocate. execv needs the closing null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    const int in = open("/dev/null", O_RDONLY);
    // Opened before chdir, so a relative log path counts from the caller's directory. A relative
    // program path would count from cwd, and execv does not search PATH.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(args[0], args.data());
    // Reached only when execv fails; the caller then sees status 127. _exit skips the exit
    // handlers and stdio buffers copied from the test process.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool quick() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  const char* q = std::getenv("ZORBEL_E2E_QUICK");
  // Only the first character counts: unset, "" and "0" mean no, "1" means yes.
  return q != nullptr && *q != '\0' && *q != '0';
#endif
}

std::vector<std::string> EndToEnd::print(const std::string& file, const std::string& prefix,
                                         const std::vector<std::string>& options) {
  std::vector<std::string> argv = {built("zorbel-print")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--out", prefix, file});
  const int rc = run_program(argv, scratch.path(), scratch.path() + "/print.log");
  EXPECT_EQ(rc, 0) << support::read_file(scratch.path() + "/print.log");
  std::vector<std::string> pages;
  // Pages are numbered from 1 and the first gap ends the list: with rep-1.pcx to rep-3.pcx
  // present, the missing rep-4.pcx stops it.
  for (int n = 1;; ++n) {
    const std::string name = prefix + "-" + std::to_string(n) + ".pcx";
    if (!support::file_exists(name)) break;
    pages.push_back(name);
  }
  return pages;
}

void EndToEnd::scan(const std::string& in, const std::string& out, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {built("zorbel-scan")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {in, out});
  const int rc = run_program(argv, scratch.path(), scratch.path() + "/scan.log");
  EXPECT_EQ(rc, 0) << support::read_file(scratch.path() + "/scan.log");
}

int EndToEnd::zorbel(const std::string& dir, const std::vector<std::string>& args) {
  const std::string where = scratch.path() + "/" + dir;
  // The result is ignored because a later run may reuse the directory to continue from the
  // fragments there. Its transcript then follows the earlier one in the same file.
  mkdir(where.c_str(), 0755);
  std::vector<std::string> argv = {built("zorbel")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, where, where + "/transcript.txt");
}

std::string EndToEnd::transcript(const std::string& dir) const {
  return support::read_file(scratch.path() + "/" + dir + "/transcript.txt");
}

std::vector<std::string> EndToEnd::here(const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(scratch.path() + "/" + n);
  return out;
}

void EndToEnd::expect_restored(const std::string& dir, const std::string& name, const std::string& original) {
  const std::string where = scratch.path() + "/" + dir;
  std::vector<std::string> expected = {name, "transcript.txt"};
  // The lists are compared in order, and a name such as "z.dat" belongs after "transcript.txt".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(support::names_in(where), expected) << transcript(dir);
  const std::string restored = support::read_file(where + "/" + name);
  EXPECT_EQ(restored.size(), original.size());
  EXPECT_TRUE(restored == original) << "restored " << name << " differs from the original";
}

}  // namespace zorbel::e2e
