// Steps of the directory store that its own files share and its tests reach
// one by one; the public entry points are in zorbel/store.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

// A name that stays in the current directory: not empty, not "." or "..",
// no '/', '\' or NUL. Every name taken from a block or an info file passes here.
bool name_stays_here(std::string_view name);

// Writes all `size` bytes, retrying short writes; false on any error (errno set).
bool write_all(int fd, const char* data, std::size_t size);

// Gives a file that make_temp made (mode 0600) the mode an ordinary new file gets.
void give_normal_mode(const Dir& dir, int fd);

// The block as its info line records it (fragment.cpp).
InfoLine block_record(const Block& blk, const std::string& base);

// What the info file of a block's base name says about the block's file.
enum class Record { None, Matches, Other, Unusable };
struct SetRecord {
  Record state = Record::None;
  std::string infname;
  InfoLine info;
};
// Whether a block of the file `mine` may be stored, decided under the
// directory lock from the info file of its base name and the restored file:
// kStore (with *rec the set it joins); kDone, the file is already restored
// whole (said in the status row; a stale record of it is cleared); kRefused,
// the info file belongs to another file or version or is unusable, and the
// block is counted as not stored with a note for the closing text (`counted`:
// the reading loop had counted it as a good block). Throws Fatal for a
// directory under the info file's name.
enum class Admit { kStore, kDone, kRefused };
Admit admit_block(Store& store, const InfoLine& mine, bool counted, SetRecord* rec);
// A block read and ok that is not stored: taken off the good blocks (when
// `counted`) and counted apart, its status text shown (and a detail in row
// 7), and a note for the closing text that says what the user can do. A note
// whose advice concerns the set of info file `set` gives way to `if_restored`
// once the sweep has restored that set.
void not_stored(Store& store, const std::string& status, const std::string& detail, const std::string& note,
                bool counted = true, const std::string& set = "", const std::string& if_restored = "");
// The status text of a block that is not stored: "Block N (NAME.EXT) nicht
// gespeichert: " and why.
std::string refused(const Block& blk, const std::string& why);
// The numbers of the fragment names of a set (1 .. total) under which
// something lies in the current directory, ascending.
std::vector<unsigned> occupied_fragment_names(const Dir& dir, const std::string& base, unsigned total);
// Writes the info file of the block just stored, as pfileinfo does, with the
// identity of its set (`has_identity`, `identity`: the block's, or the set's
// when the block carries none) and the blocks whose names are in the way.
void write_block_info(Store& store, bool has_identity, uint32_t identity, const std::vector<unsigned>& blocked);
// Writes an info file from its fields, by a temporary file and one rename.
// Throws Fatal when it cannot.
void write_info(const Dir& dir, const std::string& infname, const InfoLine& info);

// Records of files printed with recovery blocks (partial.cpp).
// After a block whose lines were kept (store.blk.kept): a recovery block
// (accepted or not) and a data block that was not accepted are stored as
// records, merged with an earlier reading of the same block. Returns true
// when the block was a recovery block (the caller then stores no fragment).
bool store_kept(Store& store, bool accepted);
// A record read whole and checked, never through a link; false otherwise.
bool read_record(const Dir& dir, const std::string& name, recover::LineRecord* out);
// The restored file's name that header line 1 gives, as the reader names it.
std::string filename_of(const recover::Line& head1);
// Whether a record's header lines can be a printer's: the type its kind
// says, header line 2 marked 'R', headers that agree (format::headers_agree),
// a line for every data line its count announces, and for a recovery block
// whose code line was read, a code a printer of ours makes (code_printable)
// and the code line its number and the file give.
bool record_consistent(const recover::LineRecord& rec);
// Whether a record is one of the set of file `info`: its name, size and block
// total, the identity `identity` (none given: any), and consistent headers.
bool record_of_set(const recover::LineRecord& rec, const InfoLine& info, const uint32_t* identity);
// The number in a record's name "BASE.N.part" or "BASE.N.rcvr", or 0.
unsigned record_number(const std::string& name, const std::string& base, const char* suffix);
// The names of a base name's records in the current directory, sorted.
std::vector<std::string> record_names(const Dir& dir, const std::string& base);
// The records of the set of `info` in the current directory (see
// record_of_set), each under the name its kind and number give.
std::vector<recover::LineRecord> records_of_set(const Dir& dir, const InfoLine& info, const uint32_t* identity,
                                                std::vector<std::string>* names = nullptr);
// The rebuild step of the reassembly (the file rebuild itself is the
// recover module's): before the fragments are checked, fills in the missing
// ones from the records when it can. A rebuilt
// block whose name was in the way and is free now leaves `info.blocked`, and
// the info file `str` is written anew.
// kNoRebuild: nothing to do (nothing missing, or no recovery block read);
// kRebuilt: the missing fragments are written; kStillShort: what is missing
// and what would do has been shown, nothing was written.
enum RebuildResult { kNoRebuild, kRebuilt, kStillShort };
// *out (when given) gets what is still missing, and which pages would do.
int rebuild_step(Store& store, InfoLine& info, const char* str, RestoredFile* out = nullptr);
// The pages (from 1, ascending) that hold data blocks `blocks` of the set of
// `info`, by the layout that a recovery block's code line of the set gives;
// empty when no record gives it.
std::vector<int> pages_of_blocks(const Dir& dir, const InfoLine& info, const std::vector<unsigned>& blocks);
// After a join: the records of the set go (only those; a file under a
// record's name that is no record of this file stays). `identity`: the set's.
void remove_records(const Dir& dir, const InfoLine& info, uint32_t identity);
// A set that can never complete: no fragment of it, no record of it read
// whole, and fewer than two of its records that agree, though records under
// its base name exist (a header read with wrong bytes made it).
bool doubtful_set(const Dir& dir, const InfoLine& info);


// errno values that mean the disk (or the file size limit) is full.
bool disk_full(int err);
// A name ending in ".inf" in any case, as the directory search of older
// systems found "*.inf" (an older run's UP.INF).
bool is_info_name(std::string_view name);


// The lock on the current directory that serialises what must not interleave
// between runs: storing a block, and the reassembly of an info file. Held from
// construction until release() or the end of the object. Where the file
// system has no such lock, runs go on without it.
class DirLock {
 public:
  explicit DirLock(const Dir& dir);
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  void release();
  bool held() const { return fd_ >= 0; }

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
FragmentKind fragment_kind(const Dir& dir, const std::string& name, uint64_t* size);
// Opens a plain fragment for reading, never through a link; -1 otherwise.
int open_fragment(const Dir& dir, const std::string& name);
// The whole of a plain file (as open_fragment opens it) of at most `max`
// bytes: a fragment, a record, the temporary file; false otherwise.
bool read_plain(const Dir& dir, const std::string& name, std::size_t max, std::string* out);
// Writes a new file under `name` in one step: a temporary file from mkstemp
// in the ordinary mode, every byte checked on its way, then one rename. The
// step that failed (the temporary file left nowhere), with its errno in *err.
enum class WriteStep { Done, Create, Write, Rename };
WriteStep write_by_rename(const Dir& dir, const std::string& name, const uint8_t* data, std::size_t size, int* err);
// The payload bytes of block i (1..block_total) as the printer splits a file:
// every block but the last carries the same count, the last the rest. That
// count comes from fields 5 and 6 of the info line (the block stored last);
// false when they do not fit such a split, and then only the total is known.
bool expected_size(const InfoLine& info, unsigned i, uint64_t* size);
// CRC-32 of a regular file, read without following a link; false when it
// cannot be read.
bool file_identity(const Dir& dir, const std::string& name, uint32_t* crc, uint64_t* size);
// The restored file of `info` is there and complete: it has the size and the
// identity the info line records. Never true without an identity.
bool restored_complete(const Dir& dir, const InfoLine& info);
// Removes a record whose restored file is complete: the fragments, then the
// records of the set, then the info file `infname` (so a kill on the way
// leaves the info file, which the next run clears); never the restored file
// itself when it carries one of their names, nor a file in the way.
void clear_record(const Dir& dir, const InfoLine& info, const std::string& infname);
// A temporary file beside the fragments, from mkstemp ("scnXXXXXX" in
// `name`), mode 0600 and locked (flock) while it is in use, so that a run
// starting meanwhile can tell it from one a killed run left. -1 on failure.
int make_temp(const Dir& dir, char* name);

// The reassembly in its steps. check_fragments lists the blocks that are
// missing or whose fragment is wrong (not a plain file, wrong size, a file in
// the way) and returns 1 when there is any, or when the total is not the
// file size; given `mismatch` (under -e), wrong sizes are only said and
// reported there. check_identity compares the fragments with the file's
// identity (1 on a mismatch); join_fragments writes the restored file (beside
// a file of someone else's that holds its name: restored_beside) and deletes
// the fragments, the set's records and the info file `str`, in this order
// (throws Fatal); `with_errors`: the checks failed and the user takes the
// file all the same (-e).
int check_fragments(Store& store, const InfoLine& info, bool* mismatch = nullptr,
                    std::vector<unsigned>* missing = nullptr);
int check_identity(Store& store, const InfoLine& info);
// Returns the name the file was restored under.
std::string join_fragments(Store& store, const InfoLine& info, const char* str, bool with_errors = false);
// The name the restored file gets beside a file under its own name: "~N"
// before the extension, within 8 + 3 characters when the name is that short
// (NOTES~1.TXT, LONGNA~1.TXT), else appended to the base name.
std::string beside_name(const InfoLine& info, unsigned n);
// workon under a lock held by the caller, released before a key is waited
// for; what became of the file goes to store.outcomes (or *out).
int workon_locked(Store& store, const char* str, DirLock* lock);
int workon_locked(Store& store, const char* str, DirLock* lock, RestoredFile* out);

}  // namespace zorbel
