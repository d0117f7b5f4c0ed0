// The directory store: where the blocks a run reads become files. Fragments
// NAME.N, the info file NAME.inf, records of blocks kept line by line
// (NAME.N.part, NAME.R.rcvr), the run's temporary file, and the restored file
// they are joined into, all in one directory, under the directory lock. What
// it does is said to its observer (the console in the program).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zorbel/recover.hpp"
#include "zorbel/report.hpp"
#include "zorbel/state.hpp"

namespace zorbel {

// Run-wide flags; 0 or 1.
struct RunFlags {
  int xorflag = 0;        // option -i: the scans are inverted
  int ignore_switch = 0;  // option -e: failed lines and blocks are put to the user
  int filefound = 0;      // an image header was accepted
  int onefound = 0;       // a block was stored (or its file is already restored whole)
  int totalblocks = 0;    // blocks accepted in the run
  int restored = 0;       // files the info-file sweep restored
  int incomplete = 0;     // info files the sweep left behind: blocks missing, or refused
};

// Blocks read and ok that the run did not store, counted apart from the good
// ones, and what the user can do about each cause, for the closing text.
struct NotStored {
  int count = 0;
  std::vector<std::string> notes;  // code page 437, each cause once
  bool detail_shown = false;       // a refusal's detail stands in status row 7
  // A note whose advice concerns the set of an info file (finish it, or
  // delete it) and the note that stands instead once the sweep restored it.
  struct UntilRestored {
    std::string note;
    std::string set;  // the info file's name
    std::string instead;
  };
  std::vector<UntilRestored> until_restored;
};

// Where the payload of a data block goes on its way to a fragment: the run's
// temporary file, made once per run. open starts a new payload (created, or
// emptied), write appends bytes, close ends it (synced to the disk when
// asked: `durable`); each returns false when the bytes did not all arrive
// (errno tells why).
struct PayloadSink {
  std::function<bool()> open;
  std::function<bool(const uint8_t* bytes, std::size_t n)> write;
  std::function<bool(bool durable)> close;
};
struct TempFile {
  std::string tempname;       // the run's temporary file, made once per run
  PayloadSink sink;
  bool fout = false;          // a payload is open in it
  bool durable = true;        // the payload open in it is synced when it is closed
  bool write_failed = false;  // a write or close failed: the block is never stored
  int write_errno = 0;        // errno of that failure (ENOSPC, EFBIG ... end the run)
};

// One line of an info file.
struct InfoLine {
  std::string block_name;
  std::string filename;
  unsigned long block_bytes = 0;
  unsigned block_total = 0;
  int block_no = 0;
  unsigned block_ocount = 0;
  bool has_identity = false;  // a seventh field: the file's identity
  uint32_t identity = 0;      // CRC-32 of the whole file
  // Blocks whose fragment names held files of someone else's when the set
  // began ("blocked 2 5" on a second line): those files are never read,
  // replaced or removed as fragments.
  std::vector<unsigned> blocked{};
};
// What became of a file whose blocks were read: restored, rebuilt, or what
// is still missing.
struct RestoredFile {
  enum class State {
    restored,    // every block read whole
    rebuilt,     // the missing blocks rebuilt from the recovery blocks
    incomplete,  // blocks still missing: `missing`, and `pages` when the layout is known
    wrong,       // every block there, but together not the file their identity names
    doubtful,    // a set that can never complete: named by records that do not agree (left out of the status)
    unreadable,  // its info file cannot be read (`filename` is that file's name); it stays as it is
  };
  State state = State::incomplete;
  std::string filename;  // NAME.EXT as the blocks carry it (code page 437 bytes)
  uint32_t size = 0;     // bytes, as the blocks say
  unsigned blocks = 0;   // data blocks of the file
  bool has_identity = false;
  uint32_t identity = 0;       // CRC-32 of the whole file, when the blocks carry it
  std::vector<uint8_t> bytes;  // the file, restored or rebuilt (in memory)
  std::string path;            // the name it was restored under (in a directory)
  std::vector<unsigned> missing;  // data blocks neither read whole nor rebuilt, ascending
  std::vector<int> pages;         // pages whose scan would complete it (from 1), ascending
  int rebuilt = 0;                // blocks rebuilt from the recovery blocks
  int rebuilt_lines = 0;          // data lines filled in for them
  long work_spent = 0;            // the rebuild's work, in operations, and what it was allowed
  long work_allowed = 0;
};

// The directory of a store: its descriptor (AT_FDCWD, the default, is the
// current directory) and the mode its new files get (what the umask leaves
// of 0666, read once when the store is made).
struct Dir {
  int fd = AT_FDCWD;
  mode_t mode = 0644;
};
// A Dir for the descriptor `fd` with the process's file mode.
Dir dir_of(int fd);

// The store of a run: its texts go to `obs`; the flags, the blocks not
// stored and the remarks are for the closing text and the exit status.
struct Store {
  Observer obs;
  Dir dir = dir_of(AT_FDCWD);
  RunFlags flags;
  NotStored notstored;
  std::vector<std::string> remarks;  // closing text lines (code page 437): a file restored under another name
  Block blk;                         // the block being stored, as its reading gave it
  bool pause = true;                 // the failed-attempt step waits (Attempt::pause of that attempt)
  TempFile tmp;
  // The records and fragments (by name) whose bytes gave the rebuilds of this
  // run their work: each gives it once, however many info files name its set.
  std::set<std::string> rebuild_paid;
  // Info files written in this image, and the later lines for them that can
  // wait for its end (they say nothing new but the block stored last).
  std::set<std::string> info_written;
  std::map<std::string, InfoLine> info_pending;
  std::vector<RestoredFile> outcomes;  // every file the sweep looked at, in its order
};

// What the image loop does with each attempt: the program turns an accepted
// block into a fragment (or a record) and cleans up after any other result;
// readers that store no files keep accepted payloads in memory.
struct BlockSteps {
  std::function<void(Store& store, const char* warning)> stored;  // after kBlockAccepted
  std::function<void(Store& store)> failed;                       // after any other result
};
// The program's steps: blocks of a file printed with recovery blocks are
// stored as records (NAME.N.rcvr, NAME.N.part) where their lines were kept,
// everything else as fragments (stored_block_step, failed_attempt_step).
BlockSteps fragment_steps();
// One attempt through the run: counted and shown when accepted, its block
// taken into store.blk, then `steps` (the program's first write the payload
// into the temporary file as it was read).
void store_attempt(Store& store, Attempt& a, const BlockSteps& steps);

// Reading into memory, for the debug view, fuzzing and measurements: every
// accepted block is kept with the fields that name it, and the lines kept of
// blocks of files printed with recovery blocks. No file is written.
struct KeptBlock {
  std::string filename;
  uint32_t block_bytes = 0;
  uint16_t block_total = 0;
  uint16_t block_no = 0;
  std::vector<uint8_t> payload;
  bool has_identity = false;  // the block carries the file's identity
  uint32_t identity = 0;
};
struct MemoryBlocks {
  std::vector<KeptBlock> kept;   // accepted blocks, in the order read
  std::vector<recover::LineRecord> records;  // recovery blocks and data blocks with lines lost, in the order read
};
// The steps that keep accepted blocks in *mem.
BlockSteps keep_in_memory(MemoryBlocks* mem);

// The run's temporary file.
// A payload sink writing `tempname` (created or emptied, mode 0600, never
// through a symbolic link).
PayloadSink tempfile_sink(const Dir& dir, const std::string& tempname);
// Makes store.tmp.tempname from "scnXXXXXX" in the current directory and points
// store.tmp.sink at it.
void make_tempname(Store& store);
// The payload of the block in store.blk into the temporary file as its reading
// left it: when the attempt opened one, created or emptied, written, and
// closed when its end was read (store.tmp.fout: still open). A write that
// fails marks store.tmp (write_failed); one that cannot open throws Fatal.
void write_temp(Store& store);
// Ends the payload open in the temporary file: false when its bytes did not
// all arrive (errno tells why).
bool close_temp(Store& store);
// End of the image loop: closes a temporary file left open and deletes the
// run's temporary file when it is empty, so a run without a data block leaves none.
void finish_tempfile(Store& store);
// At the start of a run, under the directory lock: removes the temporary files
// that runs killed before their end left behind (a name from "scnXXXXXX" that
// no running zorbel holds, and whose owner, mode and content make it certainly
// one of ours). Returns how many.
int remove_stale_temps(Store& store);

// Fragments and info files.
// After dorecog accepted a block: the fragment and its info file.
void stored_block_step(Store& store, const char* warning);
// After any other result.
void failed_attempt_step(Store& store);
// Writes the info file of the block just stored. Throws Fatal when it cannot.
int pfileinfo(Store& store);
// The end of an image: the info files whose last lines waited are written
// (a set's first block in an image writes its info file at once; the later
// ones change only the block stored last). Throws Fatal when it cannot.
void flush_info(Store& store);

// Reads the info line of file `path`: 0 on success; 1 when it cannot be opened;
// 2 when it does not hold a usable line (fields missing, names too long, names
// that would leave the current directory, a seventh field on the line that is
// not 8 hex digits). A second line "blocked N ..." fills `blocked`; any other
// text after the line is not read.
int read_info(const Dir& dir, const char* path, InfoLine* info);
// The info file of base name `base`: an existing one whose ".inf" differs only
// in case (an older run's UP.INF), else base ".inf".
std::string info_name_of(const Dir& dir, const std::string& base);

// Handles one info file: 0 restored (or found restored already), 1 incomplete
// or refused, kWorkonDoubtful for a set that can never complete (no block of
// it read whole, and its records do not agree), which is said and not counted.
// Throws Fatal.
inline constexpr int kWorkonDoubtful = 2;
int workon(Store& store, const char* str);
// The info-file sweep of the directory: every info file to workon, in name
// order, counted in the flags (restored, incomplete). Without info files it
// says so (`had_arguments`: images were named) or shows the usage.
void info_sweep(Store& store, bool had_arguments);

// What the records of a file printed with recovery blocks give: a data
// block's payload for every block whole (`whole`) and from the records beside
// them, the file rebuilt as far as its groups allow.
// Names of the records: NAME.N.part (data block N, kept line by line) and
// NAME.R.rcvr (recovery block R).
std::string partial_name(const std::string& base, unsigned block_no);
std::string recovery_name(const std::string& base, unsigned recovery_no);
// The file as the reader has it, from the blocks read whole and the records,
// for the rebuild: head1, block total, block size and identity are taken from
// the records that agree with `filename`, `size` and `total` (and `identity`,
// when given: the info file's) most often; only the records of that head1 and
// identity are members. False when no record names the file.
bool known_file(const std::string& filename, uint32_t size, unsigned total,
                const std::vector<recover::LineRecord>& records, recover::FileKnown* f,
                const uint32_t* identity = nullptr);

}  // namespace zorbel
