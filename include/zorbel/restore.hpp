// Files restored from the pages read: the blocks of each page handed to a
// Restorer, which joins complete sets in block order and rebuilds lost
// blocks from recovery blocks. In memory nothing is written and nothing is
// shown; in a directory the blocks become fragments and records there as the
// program stores them, and the files are restored there by the program's
// sweep, its texts going to the observer given.
//
//   zorbel::Restorer r;
//   for (each page) zorbel::restore_page(r, zorbel::read_page(view));
//   for (const zorbel::RestoredFile& f : zorbel::restore_files(r)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorbel/state.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

// The blocks read so far: those read whole, and the lines kept of blocks of
// files printed with recovery blocks; or the store of a directory.
struct Restorer {
  MemoryBlocks mem;
  std::optional<Store> store;  // in a directory
};
// A Restorer in the directory of descriptor `dirfd` (the caller keeps it
// open), whose texts go to `obs`.
Restorer directory_restorer(int dirfd, Observer obs = {});

// Takes the blocks of a page read (accepted data blocks, kept lines), as the
// program's steps take them.
void restore_page(Restorer& r, const PageResult& page);
// Every file the blocks name, in the order its first block was read. A block
// read twice counts as read once, the later reading standing; blocks of
// another version (another identity) or another layout (another block total)
// of a file are a file of their own.
// In a directory: every info file there, also those of earlier runs, as
// the program's sweep takes them; `path` names each restored file.
std::vector<RestoredFile> restore_files(Restorer& r);

// The state's word for scripts and callers: "restored", "rebuilt",
// "incomplete", "wrong", "doubtful" or "unreadable".
const char* state_name(RestoredFile::State s);

}  // namespace zorbel
