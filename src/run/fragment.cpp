// How an accepted block becomes a fragment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "steps.hpp"
#include "zorbel/block.hpp"
#include "zorbel/console.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

std::string field(const char* chars, std::size_t size) { return std::string(chars, strnlen(chars, size)); }

// Bytes that would split the info line into more fields than it has.
bool has_blank(std::string_view name) {
  for (unsigned char c : name) {
    if (format::is_blank(c)) return true;
  }
  return false;
}

}  // namespace

std::string clash_with_info(const Block& blk, const std::string& base) {
  const std::string infname = base + ".inf";
  struct stat st {};
  if (lstat(infname.c_str(), &st) != 0) return "";  // no info file yet
  // We never write an empty info file; one can only be left by a crash
  // between its rename and its data reaching the disk. It names no file, so
  // the block's own info line replaces it.
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "";
  InfoLine other;
  if (!S_ISREG(st.st_mode) || read_info(infname.c_str(), &other) != 0) {
    return format437("Block %u (%s) nicht gespeichert: %s ist unbrauchbar", static_cast<unsigned>(blk.block_no),
                     blk.filename.c_str(), infname.c_str());
  }
  if (other.block_name != base || other.filename != blk.filename || other.block_bytes != blk.block_bytes ||
      other.block_total != blk.block_total) {
    return format437("Block %u (%s) nicht gespeichert: %s gehört zu %s", static_cast<unsigned>(blk.block_no),
                     blk.filename.c_str(), infname.c_str(), other.filename.c_str());
  }
  return "";
}

bool name_stays_here(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void give_normal_mode(int fd) {
  // umask can only be read by setting it; the program has one thread.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, static_cast<mode_t>(0666 & ~mask));
}

void stored_block_step(Run& run, const char* warning) {
  Block& blk = run.blk;
  if (blk.fout != nullptr) {
    // Accepted while the payload was still being written (a faulty block
    // accepted under -e): keep what was written, but only if it reached the disk.
    if (!close_payload(blk)) blk.write_failed = true;
    message(run.con, cp437(warning));
  }
  const std::string base = field(blk.block_name, sizeof blk.block_name);
  if (blk.write_failed) {
    pr_Info(run.con, format437("Block %u (%s) nicht gespeichert: Schreibfehler", static_cast<unsigned>(blk.block_no),
                               blk.filename.c_str()));
    return;
  }
  if (!name_stays_here(base) || !name_stays_here(blk.filename) || !name_stays_here(blk.foutname) ||
      has_blank(blk.filename) || blk.tempname.empty()) {
    pr_Info(run.con, format437("Block %u nicht gespeichert: unbrauchbarer Dateiname",
                               static_cast<unsigned>(blk.block_no)));
    return;
  }
  const std::string clash = clash_with_info(blk, base);
  if (!clash.empty()) {
    pr_Info(run.con, clash);
    return;
  }
  // rename replaces an older fragment of the same block in one step.
  if (std::rename(blk.tempname.c_str(), blk.foutname.c_str()) != 0) {
    pr_Info(run.con, format437("Block %u (%s) nicht gespeichert: %s nicht anlegbar",
                               static_cast<unsigned>(blk.block_no), blk.filename.c_str(), blk.foutname.c_str()));
    return;
  }
  run.flags.onefound = 1;
  pfileinfo(run);
}

void failed_attempt_step(Run& run) {
  // Lets a person read the status row; a no-op in batch mode.
  con_pause(run.con, 700);
  if (run.blk.fout != nullptr) {
    close_payload(run.blk);
    unlink(run.blk.tempname.c_str());
  }
}

}  // namespace zorbel

namespace zorbel {

BlockSteps fragment_steps() { return BlockSteps{stored_block_step, failed_attempt_step}; }

BlockSteps fragment_steps(KeptLines* kept) {
  BlockSteps steps;
  steps.stored = [kept](Run& run, const char* warning) {
    if (!store_kept(run, *kept, true)) {
      stored_block_step(run, warning);
      return;
    }
    // A recovery block is kept as a record; its payload in the temporary
    // file is not needed, and an empty temporary file goes at the run's end.
    close_payload(run.blk);
    const int fd = open(run.blk.tempname.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (ftruncate(fd, 0) != 0) {
        // Left as it is: the next block's payload empties it.
      }
      close(fd);
    }
  };
  steps.failed = [kept](Run& run) {
    store_kept(run, *kept, false);
    failed_attempt_step(run);
  };
  return steps;
}

}  // namespace zorbel
