// Files restored from the pages read: the blocks of each page handed to a
// Restorer, which joins complete sets in block order and rebuilds lost
// blocks from recovery blocks, as the program's directory store does, but in
// memory: nothing is written, nothing is shown.
//
//   zorbel::Restorer r;
//   for (each page) zorbel::restore_page(r, zorbel::read_page(view));
//   for (const zorbel::RestoredFile& f : zorbel::restore_files(r)) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorbel/state.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

struct RestoredFile {
  enum class State {
    restored,    // every block read whole
    rebuilt,     // the missing blocks rebuilt from the recovery blocks
    incomplete,  // blocks still missing: `missing`, and `pages` when the layout is known
    wrong,       // every block there, but together not the file their identity names
  };
  State state = State::incomplete;
  std::string filename;  // NAME.EXT as the blocks carry it (code page 437 bytes)
  uint32_t size = 0;     // bytes, as the blocks say
  unsigned blocks = 0;   // data blocks of the file
  bool has_identity = false;
  uint32_t identity = 0;       // CRC-32 of the whole file, when the blocks carry it
  std::vector<uint8_t> bytes;  // the file, restored or rebuilt
  std::vector<unsigned> missing;  // data blocks neither read whole nor rebuilt, ascending
  std::vector<int> pages;         // pages whose scan would complete it (from 1), ascending
  int rebuilt = 0;                // blocks rebuilt from the recovery blocks
  int rebuilt_lines = 0;          // data lines filled in for them
  long work_spent = 0;            // the rebuild's work, in operations, and what it was allowed
  long work_allowed = 0;
};

// The blocks read so far: those read whole, and the lines kept of blocks of
// files printed with recovery blocks.
struct Restorer {
  MemoryBlocks mem;
};

// Takes the blocks of a page read (accepted data blocks, kept lines), as the
// program's steps take them.
void restore_page(Restorer& r, const PageResult& page);
// Every file the blocks name, in the order its first block was read. A block
// read twice counts as read once, the later reading standing; blocks of
// another version (another identity) or another layout (another block total)
// of a file are a file of their own.
std::vector<RestoredFile> restore_files(const Restorer& r);

}  // namespace zorbel
