// Steps of the run stage that its own files share and its tests reach one by
// one; the public entry points are in zorbel/run.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Why a record of this block must not be stored: the file is restored whole
// already, or an info file of this base name belongs to another file or
// version (name, size, block total, identity) or cannot be read, so storing
// would mix two files under one info file. Returns the status text, or ""
// when storing is safe. Call it under the directory lock.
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


// errno values that mean the disk (or the file size limit) is full.
bool disk_full(int err);
// A name ending in ".inf" in any case, as the directory search of older
// systems found "*.inf" (an older run's UP.INF).
bool is_info_name(std::string_view name);

// The info-file sweep of the current directory and the closing text.
void info_sweep(Run& run, bool had_arguments);
void closing_text(Run& run);

// The lock on the current directory that serialises what must not interleave
// between runs: storing a block, and the reassembly of an info file. Held from
// construction until release() or the end of the object. Where the file
// system has no such lock, runs go on without it.
class DirLock {
 public:
  DirLock();
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  void release();

 private:
  int fd_ = -1;
};

// The records of one restored file in the directory: its info line, the
// fragments named after it, and the restored file itself.
std::string fragment_name(const std::string& base, unsigned i);
// What lies under a fragment's name: nothing, a plain file (regular, one
// link: the only kind a join reads), or something else (a symbolic link, a
// directory, a hard link to another file ...).
enum class FragmentKind { Missing, Plain, Other };
FragmentKind fragment_kind(const std::string& name, uint64_t* size);
// Opens a plain fragment for reading, never through a link; -1 otherwise.
int open_fragment(const std::string& name);
// The whole of a plain file (as open_fragment opens it) of at most `max`
// bytes: a fragment, a record, the temporary file; false otherwise.
bool read_plain(const std::string& name, std::size_t max, std::string* out);
// Writes a new file under `name` in one step: a temporary file from mkstemp
// in the ordinary mode, every byte checked on its way, then one rename. The
// step that failed (the temporary file left nowhere), with its errno in *err.
enum class WriteStep { Done, Create, Write, Rename };
WriteStep write_by_rename(const std::string& name, const uint8_t* data, std::size_t size, int* err);
// The payload bytes of block i (1..block_total) as the printer splits a file:
// every block but the last carries the same count, the last the rest. That
// count comes from fields 5 and 6 of the info line (the block stored last);
// false when they do not fit such a split, and then only the total is known.
bool expected_size(const InfoLine& info, unsigned i, uint64_t* size);
// CRC-32 of a regular file, read without following a link; false when it
// cannot be read.
bool file_identity(const std::string& name, uint32_t* crc, uint64_t* size);
// The restored file of `info` is there and complete: it has the size and the
// identity the info line records. Never true without an identity.
bool restored_complete(const InfoLine& info);
// Removes a record whose restored file is complete: the fragments and the
// info file `infname`, but never the restored file itself when it carries one
// of their names.
void clear_record(const InfoLine& info, const std::string& infname);

// The reassembly in its steps. check_fragments lists the blocks that are
// missing or whose fragment is wrong (not a plain file, wrong size) and
// returns 1 when there is any, or when the total is not the file size; given
// `mismatch` (under -e), wrong sizes are only said and reported there.
// check_identity compares the fragments with the file's identity (1 on a
// mismatch); join_fragments writes the restored file and deletes the
// fragments and the info file `str` (throws Fatal); `with_errors`: the checks
// failed and the user takes the file all the same (-e).
int check_fragments(Run& run, const InfoLine& info, bool* mismatch = nullptr);
int check_identity(Run& run, const InfoLine& info);
void join_fragments(Run& run, const InfoLine& info, const char* str, bool with_errors = false);
// workon under a lock held by the caller, released before a key is waited for.
int workon_locked(Run& run, const char* str, DirLock* lock);

}  // namespace zorbel
