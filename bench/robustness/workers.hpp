// The measurement drivers' worker processes: tasks spread over `jobs`
// processes, every jobs-th task each, each with a scratch directory of its
// own; results come back as binary records (Result must be trivially
// copyable). A process of its own per worker keeps a crash or a leak in one
// task from the others, and the reader's global state per process.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace robustness {

// Runs task(t, dir) for t in [0, ntasks) and returns every result, in no
// particular order. describe(t) names a task in the message of one that threw.
// Throws when a worker failed.
template <class Result, class Task, class Describe>
std::vector<Result> run_workers(const std::string& name, std::size_t ntasks, int jobs, Task task, Describe describe) {
  static_assert(std::is_trivially_copyable_v<Result>, "results travel as bytes");
  std::string base = "/tmp/zorbel-" + name + "-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  std::vector<pid_t> pids;
  for (int w = 0; w < jobs; ++w) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const std::string dir = base + "/w" + std::to_string(w);
      mkdir(dir.c_str(), 0700);
      std::FILE* out = std::fopen((dir + ".res").c_str(), "wb");
      if (!out) _exit(2);
      int status = 0;
      for (std::size_t t = static_cast<std::size_t>(w); t < ntasks; t += static_cast<std::size_t>(jobs)) {
        try {
          const Result r = task(t, dir);
          std::fwrite(&r, sizeof r, 1, out);
          std::fflush(out);
        } catch (const std::exception& ex) {
          std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), describe(t).c_str(), ex.what());
          status = 1;
        }
      }
      std::fclose(out);
      rmdir(dir.c_str());
      _exit(status);
    }
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t p : pids) {
    int st = 0;
    waitpid(p, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
  }
  std::vector<Result> all;
  for (int w = 0; w < jobs; ++w) {
    const std::string res = base + "/w" + std::to_string(w) + ".res";
    if (std::FILE* f = std::fopen(res.c_str(), "rb")) {
      Result r;
      while (std::fread(&r, sizeof r, 1, f) == 1) all.push_back(r);
      std::fclose(f);
    }
    unlink(res.c_str());
  }
  rmdir(base.c_str());
  if (failed) throw std::runtime_error(std::to_string(failed) + " worker(s) failed");
  return all;
}

}  // namespace robustness
