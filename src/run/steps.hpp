// Steps of the run stage that its own files share and its tests reach one by
// one; the public entry points are in zorbel/run.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

// A name that stays in the current directory: not empty, not "." or "..",
// no '/', '\' or NUL. Every name taken from a block or an info file passes here.
bool name_stays_here(std::string_view name);

// Writes all `size` bytes, retrying short writes; false on any error (errno set).
bool write_all(int fd, const char* data, std::size_t size);

// Gives a file that mkstemp made (mode 0600) the mode an ordinary new file gets.
void give_normal_mode(int fd);

// An info file of this base name that belongs to another file (other name,
// size or block total) or cannot be read: storing the block would mix two
// files' fragments under one info file. Returns the status text, or "" when
// storing is safe.
std::string clash_with_info(const Block& blk, const std::string& base);

// Records of files printed with recovery blocks (partial.cpp).
// After a block whose lines were kept: a recovery block (accepted or not)
// and a data block that was not accepted are stored as records, merged with
// an earlier reading of the same block. Returns true when the block was a
// recovery block (the caller then stores no fragment).
bool store_kept(Run& run, KeptLines& kept, bool accepted);
// A record read whole and checked, never through a link; false otherwise.
bool read_record(const std::string& name, recover::LineRecord* out);
// The rebuild step of the reassembly (rebuild.cpp): before the fragments are
// checked, fills in the missing ones from the records when it can.
// kNoRebuild: nothing to do (nothing missing, or no recovery block read);
// kRebuilt: the missing fragments are written; kStillShort: what is missing
// and what would do has been shown, nothing was written.
enum RebuildResult { kNoRebuild, kRebuilt, kStillShort };
int rebuild_step(Run& run, const InfoLine& info);
// After a join: the records of the base name go.
void remove_records(const std::string& base);


// The info-file sweep of the current directory and the closing text.
void info_sweep(Run& run, bool had_arguments);
void closing_text(Run& run);

// The reassembly in its two steps. check_fragments lists the missing blocks
// and returns 1 when any is missing; join_fragments writes the restored file
// and deletes the fragments and the info file `str` (throws Fatal).
int check_fragments(Run& run, const InfoLine& info);
void join_fragments(Run& run, const InfoLine& info, const char* str);

}  // namespace zorbel
