// Run control: the driver, the column search, fragments and info files, and
// the reassembly of restored files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zorbel/bitmap.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/state.hpp"

namespace zorbel {

// The recognizer the column search calls: the dorecog contract.
using Recognizer = std::function<int(Run& run, int* xoff, int* yoff, int* dxerg, int* dyerg)>;

// What the image loop does with each result of the recognizer: the program
// turns an accepted block into a fragment and cleans up after any other
// result; readers that store no files keep accepted payloads in memory.
struct BlockSteps {
  std::function<void(Run& run, const char* warning)> stored;  // after kBlockAccepted
  std::function<void(Run& run)> failed;                       // after any other result
};
// The program's steps: stored_block_step and failed_attempt_step.
BlockSteps fragment_steps();

// The lines of the block being read, for blocks of a file printed with
// recovery blocks (header line 2 marked 'R'): the payload sink's keep and line
// steps fill it, and after the block it becomes a partial fragment (a data
// block that did not come whole) or a recovery block's record.
struct KeptLines {
  bool active = false;          // the block being read keeps its lines
  recover::LineRecord record;   // header lines and the data lines so far
  std::size_t next = 0;         // the data line handed over next
};
// Points sink.keep and sink.line at *kept.
void keep_lines(PayloadSink& sink, KeptLines* kept);
// The program's steps for a run whose sink keeps lines in *kept: a recovery
// block and a data block with lines lost are stored as records beside the
// fragments (NAME.N.rcvr, NAME.N.part), everything else as fragment_steps.
BlockSteps fragment_steps(KeptLines* kept);

// The whole program after the console exists: start-up, the arguments, the
// info-file sweep and the closing text. Returns 0 (exit_status tells the
// program's status); a fatal error throws Fatal.
int zorbel_main(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer);

// The program's exit status after a run that ended normally (README, man page):
inline constexpr int kExitComplete = 0;       // every file whose blocks were met is restored
inline constexpr int kExitFatal = 1;          // a fatal error or Ctrl-C ended the run
inline constexpr int kExitIncomplete = 2;     // a file is still incomplete (blocks missing, or refused)
inline constexpr int kExitNothingFound = 4;   // no block stored and nothing restored: no usable
                                              // image, no block in the images, no complete info file
int exit_status(const Run& run);
// The arguments from left to right (options and images), with the run's
// temporary file and fragments; always 0.
int main1(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer);
// One image file: a PCX by header check, line store, column search and
// release; a file that scanners save (recognised by its content) page by
// page through bitmap_image. Inverted when run.flags.xorflag is set.
void one_image(Run& run, const std::string& name, const Recognizer& recognizer, const BlockSteps& steps);
// Every page of a scanner-format file of `kind`, each an image of the run,
// the file opened once and its pages read in order. A page that cannot be
// read is refused and the next one read; past `file_budget` gray bytes of
// the file's pages the rest is not read (said in a box), and a file that
// breaks off after its last readable page is said to be incomplete.
void bitmap_image(Run& run, const std::string& name, ImageKind kind, const Recognizer& recognizer,
                  const BlockSteps& steps, const FrontEndOptions& opt = FrontEndOptions{},
                  long long file_budget = kMaxFileBytes);
// Page `index` (from 0) of `pages`: front end, line store, column search, release.
void bitmap_page(Run& run, const std::string& name, ImageKind kind, int index, int pages,
                 const Recognizer& recognizer, const BlockSteps& steps);
// The page through the front end into run.store, with the status rows a PCX
// check shows (name, size, row 2) and filefound. False after the boxes that
// say why the page is not used; the store is then empty.
bool bitmap_page_to_store(Run& run, const std::string& name, ImageKind kind, int index, int pages,
                          const FrontEndOptions& opt);
// The column search over the current image.
void column_search(Run& run, const Recognizer& recognizer, const BlockSteps& steps = fragment_steps());

// Reading into memory, for the debug view, fuzzing and measurements: the
// payload of each block goes to `payload`, and every accepted block is kept
// with the fields that name it. No file is written.
struct KeptBlock {
  std::string filename;
  uint32_t block_bytes = 0;
  uint16_t block_total = 0;
  uint16_t block_no = 0;
  std::vector<uint8_t> payload;
};
struct MemoryBlocks {
  std::vector<uint8_t> payload;  // the block being read
  std::vector<KeptBlock> kept;   // accepted blocks, in the order read
  KeptLines lines;               // the lines of the block being read, when it keeps them
  std::vector<recover::LineRecord> records;  // recovery blocks and data blocks with lines lost, in the order read
};
// Points run.sink at mem->payload and returns the steps that keep accepted blocks.
BlockSteps keep_in_memory(Run& run, MemoryBlocks* mem);

// The run's temporary file.
// A payload sink writing `tempname` (created or emptied, mode 0600, never
// through a symbolic link).
PayloadSink tempfile_sink(const std::string& tempname);
// Makes run.blk.tempname from "scnXXXXXX" in the current directory and points
// run.sink at it.
void make_tempname(Run& run);
// End of the image loop: closes a temporary file left open and deletes the
// run's temporary file when it is empty, so a run without a data block leaves none.
void finish_tempfile(Run& run);
// At the start of a run, under the directory lock: removes the temporary files
// that runs killed before their end left behind (a name from "scnXXXXXX" that
// no running zorbel holds, and whose owner, mode and content make it certainly
// one of ours). Returns how many.
int remove_stale_temps(Run& run);

// Fragments and info files.
// After dorecog accepted a block: the fragment and its info file.
void stored_block_step(Run& run, const char* warning);
// After any other result.
void failed_attempt_step(Run& run);
// Writes the info file of the block just stored. Throws Fatal when it cannot.
int pfileinfo(Run& run);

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
// Reads the info line of file `path`: 0 on success; 1 when it cannot be opened;
// 2 when it does not hold a usable line (fields missing, names too long, names
// that would leave the current directory, a seventh field on the line that is
// not 8 hex digits). A second line "blocked N ..." fills `blocked`; any other
// text after the line is not read.
int read_info(const char* path, InfoLine* info);
// The info file of base name `base`: an existing one whose ".inf" differs only
// in case (an older run's UP.INF), else base ".inf".
std::string info_name_of(const std::string& base);

// Handles one info file: 0 restored (or found restored already), 1 incomplete
// or refused, kWorkonDoubtful for a set that can never complete (no block of
// it read whole, and its records do not agree), which is said and not counted.
// Throws Fatal.
inline constexpr int kWorkonDoubtful = 2;
int workon(Run& run, const char* str);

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
