// Recovery over lines: a systematic Reed-Solomon erasure code over GF(2^8)
// (ISA-L, Cauchy matrix), and the rules that spread a file's blocks over
// groups and a group's lines over codewords.
//
//   group g:  data blocks  D0   D1   D2  ...  Dk-1   recovery blocks  R0 ... Rp-1
//             member       0    1    2        k-1                     k      k+p-1
//   codeword j takes line (j + line_shift(m)) mod L of every member m, so
//   damage at the same line of every block (a fold, a roller mark) falls into
//   different codewords; any k of the k + p lines of a codeword give the rest.
//
// A line here is one of a block's protected lines: 18 bytes, no line check.
// Everything is a pure function of its arguments; nothing here reads or
// writes files or knows how a line was printed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "zorbel/format.hpp"

namespace zorbel::recover {

inline constexpr int kLineBytes = 18;
// Header line 1's type byte of a recovery block (a data block's is 1).
inline constexpr uint8_t kTypeRecovery = format::kTypeRecovery;
using Line = std::array<uint8_t, kLineBytes>;

// The code: k data members and p recovery members, 1 <= k, 1 <= p and
// k + p <= kMaxMembers (the Cauchy matrix needs distinct field elements for
// every member).
inline constexpr int kMaxMembers = 256;
bool code_fits(int k, int p);

// Where codeword 0 starts in member m of n members of L lines each: the
// members' starts spread evenly over the lines.
int line_shift(int member, int members, int lines);

// The p recovery members of a group of k data members (each of the same
// number of lines, k = data.size()), with the line shifts of members k .. k+p-1
// applied. Empty when the code does not fit or the members differ in length.
std::vector<std::vector<Line>> encode_group(const std::vector<std::vector<Line>>& data, int parity);

// One member as the reader got it: its lines in printed order, and which
// of them were read (present[i] != 0; 2 for a line read but doubtful, which
// a codeword takes only where its other lines are not enough, and which is
// rebuilt where they are). A member not read at all has every line absent
// (its `lines` still sized, their bytes unused).
struct Member {
  std::vector<Line> lines;
  std::vector<uint8_t> present;
};

struct Rebuilt {
  bool complete = false;  // every line of every data member is now present
  int lines = 0;          // data lines filled in, and data lines present replaced as outvoted
  // The most members any codeword still lacks to reach k: so many more
  // members of the group, read whole, complete it. 0 when complete.
  int short_by = 0;
  bool cut = false;       // the work ran out: the group is not rebuilt, or not every codeword checked
};

// The work a rebuild may spend, in operations: a byte of a line copied,
// compared or multiplied into another in the field is one, a k x k matrix
// inversion k^3, an outvote trial its inversion, its products and its tables.
// One operation is about a nanosecond. The allowance comes from what the
// rebuild goes by: kWorkPerByte for each of its bytes, kWorkPerFile for each
// block read whole or record (a group of small blocks costs more in
// allocations than in bytes), and kWorkFloor for a file. So the work of any
// set of records, however made, stays in proportion to reading them; a file
// as printed and damaged by paper and scanner spends a small part of it
// (docs/recovery.md: at most 9 % of it in the measurements).
struct Work {
  long left = 0;      // operations still allowed
  long spent = 0;     // operations spent
  bool cut = false;   // something was left undone because the allowance ran out
};
inline constexpr long kWorkPerByte = 256;
inline constexpr long kWorkPerFile = 1L << 16;
inline constexpr long kWorkFloor = 1L << 18;
// Takes `ops` from the allowance; false, and nothing taken (the work is
// cut), when fewer are left.
bool spend(Work& work, long ops);

// Fills in the missing lines of the data members 0 .. k-1 of a group of
// members.size() = k + p members from any k present lines of each codeword.
// Codewords with fewer than k present lines stay as they are (the result
// says by how much they fall short). A codeword with s present lines more
// than k is checked against them: where they disagree, the codeword that all
// but at most s / 2 of its present lines agree with (there is at most one)
// replaces its data lines; without such a codeword the lines present stay as
// they were. Members of unequal length, or a code that does not fit, rebuild
// nothing. The work is taken from `work`; a group it does not suffice for
// is left as it was (cut). Without `work`, the work has no bound: for
// members of the caller's own making (the code's tests, measurements).
Rebuilt rebuild_group(std::vector<Member>& members, int k, Work& work);
Rebuilt rebuild_group(std::vector<Member>& members, int k);

// ------------------------------------------------------------------ spreading

// How a file's blocks are spread over groups. Print order: the data blocks
// 1 .. data_blocks, then the recovery blocks 1 .. groups * parity; print
// position q (from 0) belongs to group q mod groups. With at least as many
// groups as blocks on a page, any run of consecutive blocks no longer than
// `groups` (a page) holds at most one block of each group.
struct Spread {
  int data_blocks = 0;  // 1 .. 65535
  int groups = 0;       // 1 .. data_blocks
  int parity = 0;       // recovery blocks per group, >= 1
};

// The spread for a file: at least one group more than a page holds blocks,
// so a page never holds two blocks of one group even when a short last block
// lets one more onto it; at most `group_size` data blocks a group; the number
// of groups and the blocks a page holds share no factor, so the members of a
// group stand at different places on their pages. Fewer groups only when
// the file has fewer data blocks; fewer recovery blocks a group than asked
// for only when its smallest group has fewer data blocks (a short file).
// Invalid (groups 0) for arguments out of range.
Spread spread_for(int data_blocks, int blocks_per_page, int group_size, int parity);

bool spread_valid(const Spread& s);
int recovery_blocks(const Spread& s);  // groups * parity
int data_members(const Spread& s, int group);

struct Slot {
  int group = -1;   // -1: no such block
  int member = -1;  // data members first (in block order), then recovery members
};

// Block numbers count from 1, as printed.
Slot data_slot(const Spread& s, int block_no);
Slot recovery_slot(const Spread& s, int recovery_no);
// The block number of data member `member` of `group` (0 when there is none).
int data_block_of(const Spread& s, int group, int member);
// The recovery block number of recovery member `index` (0 .. parity-1) of `group`.
int recovery_block_of(const Spread& s, int group, int index);

}  // namespace zorbel::recover

namespace zorbel::recover {

// ------------------------------------------------------- line records

// A block kept line by line: what the reader keeps of a block of a file
// printed with recovery blocks when some of its lines could not be read, and
// of every recovery block. Stored as a file of its own:
//
//   offset  width       content
//   0       4           "ZRL1"
//   4       1           kind: 'D' data block, 'R' recovery block
//   5       1           c: 0, or 1 when a second map follows the first
//   6       2           n, the lines after the two header lines (most significant first)
//   8       2           u, the first of them read after a repaired line mark; n when none was
//   10      18          header line 1 as read
//   28      18          header line 2 as read
//   46      ceil(n/8)   map: bit (7 - i mod 8) of byte i / 8 set = line i was read
//   ...     ceil(n/8)   when c = 1: the same bit set = line i passed its check only
//                       through a single trial correction (only for lines read)
//   ...     18 n        the lines (a line not read is 0)
//   end-4   4           CRC-32 of every byte before it
//
// Lines read after a repaired mark may stand one mark pitch off their place
// and still pass their line check; the rebuild trusts them less. So it does
// lines that passed only through a trial correction: a ruined line gets
// hundreds of trials in each pass, and now and then one of them meets the
// line's check with other bytes.
inline constexpr int kMaxRecordLines = 3641;  // a block of 65535 payload bytes and its check
inline constexpr char kRecordMagic[4] = {'Z', 'R', 'L', '1'};

struct LineRecord {
  char kind = 'D';  // 'D' or 'R'
  Line head1{};
  Line head2{};
  std::vector<Line> lines;       // printed lines 2, 3, ... of the block
  std::vector<uint8_t> present;  // one per line: 0 = not read, 1 = read, 2 = read through a single trial correction
  int first_unsure = -1;         // the first line read after a repaired mark; -1: none was
};

std::vector<uint8_t> encode_record(const LineRecord& rec);
// False for anything that is not a whole, well-formed record (then *out is unchanged).
bool parse_record(const uint8_t* data, std::size_t size, LineRecord* out);
// Adds the lines of a second reading of the same block (same kind, header
// lines and line count); lines already there are kept, unless only the
// second reading got them before a repaired mark. False, and nothing
// changed, for another block.
bool merge_record(LineRecord& into, const LineRecord& more);
int lines_present(const LineRecord& rec);
// A recovery record whose every line was read and whose block check and
// payload check hold: a recovery block read whole.
bool record_whole(const LineRecord& rec);

}  // namespace zorbel::recover

namespace zorbel::recover {

// ------------------------------------------------------------- the code line

// The first payload line of a recovery block: the code and where the block
// stands in it, and where the blocks stand on the pages.
//
//   offset width content
//   0      1     code: 1 = this Reed-Solomon code with its Cauchy matrix and line shifts
//   1      2     G, groups of the file
//   3      1     p, recovery blocks per group
//   4      2     L, protected lines per block
//   6      2     group of this block
//   8      1     index among its group's recovery blocks, 0 .. p-1
//   9      2     k, data blocks of its group
//   11     2     blocks a page; 0 when the pages do not follow from it
//   13     1     blocks on the first page before data block 1 (a calibration block)
//   14     4     0
inline constexpr uint8_t kCodeCauchy = 1;

struct CodeLine {
  int code = kCodeCauchy;
  int groups = 0;
  int parity = 0;
  int lines = 0;
  int group = 0;
  int index = 0;
  int data = 0;
  int per_page = 0;     // print position q (from 0) stands on page (q + page_offset) / per_page
  int page_offset = 0;
};

Line encode_code_line(const CodeLine& c);
// False for a line this reader cannot use: another code, fields out of range
// or disagreeing with each other, reserved bytes set.
bool parse_code_line(const Line& line, CodeLine* out);

// The codes a printer of this program makes for a file of `data_blocks`
// data blocks (spread_for with the printer's group size and recovery
// limits); a code line claiming any other is not one of ours, and its block
// is no member of a rebuild:
//   - the spread is valid (groups <= data blocks, groups x p <= 65535);
//   - a group holds at most kMaxGroupData data blocks (the printer's group size);
//   - p is at most the data blocks of the smallest group, or 1 (recovery at
//     most doubles a file), and so at most kMaxGroupData too;
//   - at most one block stands before data block 1 (a calibration block);
//   - with blocks a page given, there are more groups than blocks a page and
//     the two share no factor, unless there is a group for every data block.
// These bound a group to 24 members and so the work of every codeword.
inline constexpr int kMaxGroupData = 12;
bool code_printable(const CodeLine& c, int data_blocks);
// The code line that recovery block `recovery_no` of a file spread as `s`
// with L protected lines carries.
CodeLine code_line_for(const Spread& s, int lines, int recovery_no, int per_page = 0, int page_offset = 0);
// The page (from 0) of print position q (data blocks from 0, then the
// recovery blocks), or -1 when the code line does not say.
int page_of(const CodeLine& c, int q);

}  // namespace zorbel::recover

namespace zorbel::recover {

// ------------------------------------------------------------ the file rebuild

// What the reader has of one file printed with recovery blocks: every block
// carries the same identity, name, size and block total.
struct FileKnown {
  Line head1{};                // header line 1 of the file's data blocks (type 1)
  int data_blocks = 0;         // B, header line 2 bytes 0-1
  int per_block = 0;           // payload bytes of a full data block, header line 1 bytes 16-17
  uint32_t identity = 0;       // header line 2 bytes 14-17
  std::map<int, std::vector<uint8_t>> whole;  // data blocks read whole and checked: number -> payload
  std::map<int, LineRecord> partial;          // data blocks kept line by line ('D')
  std::map<int, LineRecord> recovery;         // recovery blocks ('R'), by recovery block number
};

struct GroupNeed {
  int group = 0;
  std::vector<int> missing;    // data blocks of the group neither read whole nor rebuilt
  int more = 0;                // members of the group, read whole, that would complete it
  std::vector<int> positions;  // print positions (from 0) of its members not read whole
};

struct FileRebuild {
  std::map<int, std::vector<uint8_t>> rebuilt;  // data blocks rebuilt and checked: number -> payload
  int lines = 0;                                // data lines filled in for them
  std::vector<GroupNeed> needs;                 // groups not complete, in group order
  bool complete = false;                        // every data block whole or rebuilt, and the file's identity checks
  bool known = false;                           // the code's parameters were read (a recovery block's code line)
  bool identity_failed = false;                 // every block came back, but not the file: nothing is rebuilt
  // The work ran out (a set of records made to hold the run; never a file as
  // printed): the groups from the first one cut on were not worked out, so
  // their needs say what they lack, not how many members would do.
  bool cut = false;
  CodeLine code;                                // the code line the rebuild went by, when known
};

// A data block's protected lines as printed (header line 2 of version 'R'
// and its data lines, zero lines up to `nlines`), from its payload.
std::vector<Line> data_protected_lines(const Line& head1, int data_blocks, int block_no, uint32_t identity,
                                       const std::vector<uint8_t>& payload, int nlines);
// Checks a data block's protected lines and gives its payload: header line
// 2 of version 'R' with the file's block total, number and identity, a count
// within a full block, the block check and the payload check. False for
// anything else.
bool data_payload(const Line& head1, const std::vector<Line>& lines, int data_blocks, int block_no, uint32_t identity,
                  int per_block, std::vector<uint8_t>* payload);

// Rebuilds what the groups allow. Every rebuilt block is checked as above;
// a group whose rebuild does not check out is tried again with the lines it
// trusts less (read after a repaired mark, or all ink: blank under a stain)
// taken in or left out, and without its members kept line by line, one and
// then two at a time. When every block is there, the file's identity is
// checked over all of them; when it does not match, nothing is rebuilt.
// Code lines that code_printable refuses are not taken. The work is taken
// from `work`; without it, the allowance is work_for(f).
FileRebuild rebuild_file(const FileKnown& f, Work& work);
FileRebuild rebuild_file(const FileKnown& f);
// kWorkFloor, and what every block read whole and every record adds:
// kWorkPerFile, and kWorkPerByte for every byte of its payload or lines.
long work_for(const FileKnown& f);
long work_of(const LineRecord& rec);
long work_of_block(std::size_t payload_bytes);

// The fewest pages whose blocks, read whole, would complete every group the
// rebuild still needs (by the pages the code line gives): page numbers from
// 1, ascending. Empty when the code line does not give the pages.
std::vector<int> pages_to_rescan(const FileRebuild& r);

}  // namespace zorbel::recover
