// The block printer, the reader's mirror: file -> blocks -> line bytes ->
// page images.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/page.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::print {

// Pages and blocks are drawn into the one page type (zorbel/page.hpp).
using Bitmap = zorbel::Bitmap;

// ---------------------------------------------------------------- block bytes

using LineBytes = format::LineBytes;  // 18 bytes and the line check (high, low)

struct BlockSpec {
  uint8_t type = 1;          // 1 data block, 0 calibration block
  std::string name;          // up to 8 bytes, carried as they are
  std::string ext;           // up to 3 bytes
  uint32_t file_size = 0;    // size of the whole file
  uint16_t per_block = 0;    // payload bytes per block of this file (the last header-1 field)
  uint16_t total = 0;        // blocks of the file
  uint16_t number = 0;       // this block, 1..total
  std::vector<uint8_t> payload;
  uint8_t mark = format::kMarkChecked;  // version of header line 2's mark (format.hpp)
  uint32_t identity = 0;                // CRC-32 of the whole file, with an identity mark
  int min_lines = 0;  // printed lines at least: unused lines follow the block's own (the reader
                      // stops at its block check), so that every block of a file is as tall
};

// The printed lines of a block: two header lines, then the payload followed
// directly by the block check (high, low), 18 bytes a line, each line with
// its check; then unused lines up to min_lines, all bytes 0xFF (no cell
// marked, no line check: nothing reads them).
std::vector<LineBytes> block_lines(const BlockSpec& blockdef);

// A file name the reader can carry: base up to 8 bytes, extension up to 3,
// no blank, colon, slash, backslash, control byte or byte above 0x7E; never
// empty, "." or "..". `changed` tells that the name had to be mapped.
struct CarriedName {
  std::string name;
  std::string ext;
  bool changed = false;
};
CarriedName carried_name(const std::string& path);

// Splits a file into blocks of `per_block` payload bytes (1..65535; the last
// block takes the rest; an empty file is one block of 0 bytes). Every block
// carries the file's identity, the CRC-32 of the whole file.
std::vector<BlockSpec> split_file(const CarriedName& name, const std::vector<uint8_t>& data, int per_block);
// The pieces of split_file one at a time: how many blocks a file of
// `file_size` bytes takes (0 when per_block is out of range or more than
// 65535 blocks would be needed), the identity of a file, and block i (from 0).
size_t file_block_count(size_t file_size, int per_block);
uint32_t file_identity(const std::vector<uint8_t>& data);
BlockSpec file_block(const CarriedName& name, const std::vector<uint8_t>& data, int per_block, size_t i,
                     uint32_t identity, uint8_t mark = format::kMarkIdentity);
// The calibration block: type 0, no payload.
BlockSpec calibration_block();

// ------------------------------------------------------------ recovery blocks

// A file printed with recovery blocks: its data blocks are marked 'R', and
// after them come groups x p recovery blocks (type 2), whose lines are the
// erasure code's recovery lines over the data blocks' header line 2 and data
// lines (recover.hpp, docs/format.md). Data blocks as tall as the recovery
// blocks, three lines shorter than a block of the same height would be:
// the code line and the block check's line past the recovery lines.
inline constexpr int kRecoveryExtraLines = 3;
// Data blocks a group holds at most (chosen by measurement, docs/robustness.md).
inline constexpr int kGroupSize = 12;

struct RecoveryPlan {
  recover::Spread spread;  // groups 0: no recovery blocks
  int lines = 0;           // protected lines of a data block (L)
  int per_page = 0;        // blocks a page, and blocks before data block 1 on the first page,
  int page_offset = 0;     // for the code line (0: the pages do not follow from them)
};

// The spread and the lines of a file of `data_blocks` blocks of `per_block`
// bytes, `per_page` blocks a page and `parity` recovery blocks a group of at
// most `group_size` data blocks. groups 0 when it cannot be spread.
RecoveryPlan recovery_plan(int data_blocks, int per_block, int per_page, int group_size, int parity);
// The payload bytes of a recovery block of the plan: the code line and L recovery lines.
int recovery_payload(const RecoveryPlan& rp);
// Recovery block r (1 .. groups x p) of the file `data`, whose data blocks
// (file_block with the mark 'R') carry per_block bytes each.
BlockSpec recovery_block(const CarriedName& name, const std::vector<uint8_t>& data, int per_block,
                         uint32_t identity, const RecoveryPlan& rp, int r);

// The recovery blocks of a file already split, for measurements and tests:
// spread for `per_page` blocks a page, groups of at most `group_size` data
// blocks and `parity` recovery blocks a group. The data blocks are marked 'R'.
// Empty when the file cannot be spread (then the data blocks are left as they were).
std::vector<BlockSpec> add_recovery(std::vector<BlockSpec>& data, const std::vector<uint8_t>& file, int per_page,
                                    int group_size, int parity);

// ------------------------------------------------------------------- geometry

// Printed geometry in pixels of the page. The block's fixed numbers come
// from zorbel/format.hpp; these are the sizes the reader leaves to us.
// The field defaults are the reference geometry at pitch 11 that layout_for_pitch
// scales; the printer's default is layout_for_dpi, chosen from measurements
// (bench/robustness, docs/robustness.md).
struct PrintLayout {
  int pitch = 11;         // mark pitch d: XSYNC spacing and line-mark spacing; cells are d/2 apart
  int mark = 5;           // side of the square marks (upper, main, XSYNC, line marks)
  int dot = 5;            // side of a data cell dot: (pitch - 1) / 2, so a sample
                          // up to 2 pixels off a cell centre still reads it right
  int dot_odd = 0;        // side of a dot at odd cell and line positions, 0: dot. At an odd
                          // pitch the half step before an odd position is a pixel shorter
                          // than the one after it (pitch / 2 truncated): a dot a pixel smaller
                          // there keeps touching dots from overlapping
  int bar = 5;            // thickness of the sync bar
  int frame_top = 48;     // thickness of the top edge (decides the skew a block survives across its width)
  int frame_side = 40;    // thickness of the side edges (decides the skew across its height)
  int frame_bottom = 8;   // thickness of the bottom edge
  int bottom_step = 14;   // how much lower the bottom edge runs under the line-mark columns than in
                          // the middle; more than frame_bottom, so that the reader's next search
                          // down the column starts below this block's edge (geometry.cpp)
  int gap_side = 12;      // paper between a side edge and the nearest mark
  int gap_top = 12;       // paper between the top edge and the sync bar
  int gap_bar = 6;        // paper between the sync bar and the upper marks
  int gap_bottom = 12;    // paper between the last line marks and the bottom edge
  int per_column = 4;     // blocks a page column holds (decides the block height, and with it
                          // the skew a block survives across its height)
};

// Where the printer put a block's parts (centres, in page pixels).
struct Placed {
  int left = 0, top = 0, width = 0, height = 0;  // outer box of the frame
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;    // the frame's inner contour box
  int bottom_middle = 0;                         // first row of the bottom edge's middle (ymax - step)
  int notch_left = 0, notch_right = 0;           // the paper under it, open below: x in [notch_left,
                                                 // notch_right), from bottom_middle + frame_bottom
  int xleftup = 0, yleftup = 0, xrightup = 0, yrightup = 0;
  int xl = 0, yl = 0, xr = 0, yr = 0;            // main marks
  std::array<int, format::kXsyncCount> xsync{};  // XSYNC mark centres
  std::array<int, format::kCellPositions> cell_x{};  // x of every cell position
  std::vector<int> line_y;                       // y of every printed line position
  int pairs = 0;                                 // line-mark pairs below the main marks
};

// The default layout scaled to another mark pitch (sizes keep their ratios).
PrintLayout layout_for_pitch(int pitch);
// The printer's default at a resolution: pitch 15 at 400 dpi (the same size on
// paper elsewhere), side edges of 72 and top edge of 64 pixels there, four
// blocks a column, two columns on A4. It survives a 3 degree rotation, 1 %
// speckle, blur read fat or thin and a rescan at 300 dpi, all at once.
PrintLayout layout_for_dpi(int dpi);
// The printer's default for files printed with recovery blocks: pitch 11 at
// 400 dpi, marks and dots of half the pitch (dots a pixel smaller at odd
// positions), side edges of 34 pixels, seven blocks a column, three columns
// on A4: 21 blocks an A4 page.
PrintLayout recovery_layout(int dpi);
// The dense preset: pitch 8 at 400 dpi, thin side edges for four columns on
// A4, six blocks a column; for flat, sharp scans at the printed resolution.
PrintLayout dense_layout(int dpi = 400);
int block_width(const PrintLayout& lay);
int block_height(const PrintLayout& lay, int nlines);
// Draws a block with its outer top-left corner at (left, top).
Placed draw_block(Bitmap& page, const PrintLayout& lay, int left, int top, const std::vector<LineBytes>& lines);

// ---------------------------------------------------------------------- pages

struct PageSpec {
  int width = 3307;    // pixels (A4 at 400 dpi)
  int height = 4677;
  int dpi = 400;
  int margin = 80;     // paper kept free at every edge
  int columns = 0;     // block columns per page; 0 = as many as fit
  int column_gap = 40; // paper between columns
  int block_gap = 40;  // paper between blocks of a column (from the middle of a bottom edge)
};

PageSpec a4(int dpi);
PageSpec letter(int dpi);

// Where a block goes: its page (from 0) and the outer top-left corner of its frame.
struct Slot {
  int page = 0;
  int left = 0;
  int top = 0;
};

// Places blocks of nlines[i] lines column by column so that the reader's
// column search meets every one: the first column contains x = width / 4,
// each next column contains the middle of the previous block plus its inner
// width. With per_page > 0 a page takes at most that many blocks. Nothing is
// drawn. Empty when a block is taller than a page or no column meets the probe.
std::vector<Slot> place_blocks(const PrintLayout& lay, const PageSpec& page, const std::vector<int>& nlines,
                               int per_page = 0);
// Pages the slots fill.
int page_count(const std::vector<Slot>& slots);
// One page with blocks[i] drawn at slots[i] (the slots of that page), and
// where each went in *placed when given. A printer draws one page at a time.
Bitmap draw_page(const PrintLayout& lay, const PageSpec& page, const std::vector<BlockSpec>& blocks,
                 const std::vector<Slot>& slots, std::vector<Placed>* placed = nullptr);
// The printed lines of each block (format::block_line_count of its payload, or min_lines).
std::vector<int> line_counts(const std::vector<BlockSpec>& blocks);

// Every page of a small job drawn at once (tests, measurements).
struct PagePlan {
  std::vector<Bitmap> pages;
  std::vector<std::vector<Placed>> placed;  // per page, in the order drawn
};
PagePlan layout_pages(const PrintLayout& lay, const PageSpec& page, const std::vector<BlockSpec>& blocks);
// Blocks of `per_block` payload bytes that one page holds.
int blocks_per_page(const PrintLayout& lay, const PageSpec& page, int per_block);
// Payload bytes per block such that `per_column` blocks fill a column of the page.
int payload_for(const PrintLayout& lay, const PageSpec& page, int per_column);

// ------------------------------------------------------------------ output

// Packed rows, most significant bit leftmost; a set bit is ink unless inverted.
std::vector<uint8_t> pack_rows(const Bitmap& bm, int bytes_per_line, bool inverted);

// What writing an output does to a file already of its name.
enum class Existing {
  replace,  // writes over it (scratch files of the simulator and the tests)
  refuse,   // leaves it and fails: the output is created as a new file (O_EXCL),
            // so no file is replaced, not one that appears meanwhile, nor through a link
};

// 1-bit PCX: `planes` copies of each row (extra planes are for tests of the
// reader's plane warning). Returns false and sets *err on failure; a file this
// call created and could not fill is removed.
bool write_pcx(const Bitmap& bm, const std::string& path, int dpi, bool inverted, int planes, std::string* err,
               Existing existing = Existing::replace);
bool write_pbm(const Bitmap& bm, const std::string& path, std::string* err, Existing existing = Existing::replace);
// The bytes of a binary PBM (P4) of the image: what write_pbm writes, and
// one image of a PBM stream (several images one after another, as netpbm
// reads them). Empty for an image without pixels.
std::string pbm_bytes(const Bitmap& bm);
// A PDF with one page per bitmap, each printing at its true size for `dpi`.
bool write_pdf(const std::vector<Bitmap>& pages, const std::string& path, int dpi, std::string* err);

// The same, a page at a time: pdf_begin with the number of pages, pdf_page
// for each as soon as it is drawn, pdf_end. After any failure (false, *err
// set) the writer is closed and a file it created is removed.
struct PdfWriter {
  std::FILE* file = nullptr;
  std::string path;
  int dpi = 0;
  int pages = 0;              // announced
  int written = 0;            // written so far
  size_t at = 0;              // bytes written: the offset of the next object
  std::vector<size_t> offsets;  // of objects 1, 2, ...
  bool existed = false;       // the path was there before (replaced): never removed
  bool borrowed = false;      // a stream of the caller's (standard output): flushed at the end,
                              // never closed or removed
  bool ok = true;
  int error = 0;              // errno of the first failed write
  bool font = false;          // a page's label uses the font, written at the end
};
bool pdf_begin(PdfWriter& w, const std::string& path, int dpi, int pages, std::string* err,
               Existing existing = Existing::replace);
// The same onto an open stream; `what` names it in error texts.
bool pdf_begin_stream(PdfWriter& w, std::FILE* stream, const std::string& what, int dpi, int pages,
                      std::string* err);
struct PageLabel;
// With a label, its lines are set as text in Helvetica over the image.
bool pdf_page(PdfWriter& w, const Bitmap& bm, std::string* err, const PageLabel* label = nullptr);
// The two halves of pdf_page: a page's image as the PDF holds it (its packed
// rows deflated; no writer touched, so pages can be deflated side by side),
// and the page written with it. `ok` false when zlib had no memory.
struct PdfImage {
  int width = 0, height = 0;
  std::string data;
  bool ok = false;
};
PdfImage pdf_image(const Bitmap& bm);
bool pdf_put(PdfWriter& w, const PdfImage& img, std::string* err, const PageLabel* label = nullptr);
bool pdf_end(PdfWriter& w, std::string* err);

// ---------------------------------------------------------------- print job

// A print job as zorbel-print takes it from its command line, and the plan
// that job_plan makes of it: what to draw and where to write it. The tool
// parses, reads and writes; every decision in between is made here.

enum class Paper { a4, letter };
enum class PageFormat { pcx, pbm, pdf };

// The numbers a job accepts; the command line refuses values outside them.
inline constexpr int kMinDpi = 100, kMaxDpi = 1200;
inline constexpr int kMinPitch = 6, kMaxPitch = 100;  // below 6 pixels a dot is too small for the 3 x 3 vote
inline constexpr double kMinPitchMm = 0.1, kMaxPitchMm = 25.4;
inline constexpr int kMinPayload = 1, kMaxPayload = 65535;
inline constexpr int kMinColumns = 1, kMaxColumns = 100;
inline constexpr int kMinRecovery = 0, kMaxRecovery = 16;  // recovery blocks a group
// Recovery blocks a group unless told otherwise (chosen by measurement, docs/robustness.md).
inline constexpr int kDefaultRecovery = 3;

struct JobOptions {
  std::string file;                     // the input: its name is carried in the blocks and gives the default prefix
  Paper paper = Paper::a4;
  int dpi = 400;
  int pitch = 0;                        // mark pitch in pixels; 0: not given
  double pitch_mm = 0.0;                // mark pitch in millimetres; 0: not given
  int payload = 0;                      // payload bytes per block; 0: as many as fill a column
  int columns = 0;                      // block columns per page; 0: as many as fit
  PageFormat format = PageFormat::pcx;
  std::string out;                      // output name prefix; empty: the file's name without extension
  std::FILE* stream = nullptr;          // set: the pages go to this stream instead (a PDF, or PBM
                                        // images one after another), and no file is written
  bool invert = false;                  // PCX with ink as clear bits
  bool calibration = false;             // a calibration block before the data blocks
  bool dense = false;                   // the dense preset
  int recovery = -1;                    // recovery blocks a group; 0: none (pages of data blocks
                                        // marked 'I'); -1: kDefaultRecovery
  bool label = true;                    // the page label along the left margin
  bool force = false;                   // write over files already of the output names
  int threads = 0;                      // PDF pages drawn and deflated side by side; 0: one a core
                                        // (at most kMaxPdfThreads); the file is the same for any number
};
inline constexpr int kMaxPdfThreads = 16;

// Options that make no job, judged before the file is read: the error text, or empty.
std::string check_job(const JobOptions& o);

struct JobPlan {
  std::string error;                    // why nothing can be printed, or empty; error texts name
                                        // files as given (the caller makes them safe to show)
  CarriedName name;                     // the name the blocks carry; set once the layout fits the
                                        // page, so that a note about it can precede a later error
  PrintLayout layout;
  PageSpec page;
  int per_block = 0;                    // payload bytes per block
  int per_page = 0;                     // blocks of per_block bytes a page holds
  size_t data_blocks = 0;               // blocks of the file, the calibration block not counted
  bool calibration = false;             // a calibration block goes first
  uint32_t identity = 0;                // the file's identity, carried by every block
  RecoveryPlan recovery;                // groups 0: no recovery blocks
  int lines = 0;                        // with recovery blocks, the printed lines of every block
  std::vector<Slot> slots;              // where every block goes: the calibration block, the data
                                        // blocks, the recovery blocks
  int pages = 0;                        // pages the slots fill
  std::vector<std::string> names;       // output files: one PDF, or one PCX or PBM file per page;
                                        // none for a stream
};

// The whole job for the file's bytes `data`: check_job, the layout (the dense
// preset, a pitch given, or the default for the resolution), the payload per
// block, the fit on the page, the places of the blocks and the output names.
// No page is drawn: job_page draws them one at a time, so a printer needs the
// memory of one page whatever the file's size.
JobPlan job_plan(const JobOptions& o, const std::vector<uint8_t>& data);
// The rest of job_plan once the layout and the page are chosen, for
// measurements that try layouts the options cannot name: payload 0 fills a
// column, `recovery` blocks a group (0: none), a calibration block first;
// `paper` names the page in error texts. No output names.
JobPlan plan_layout(const PrintLayout& layout, const PageSpec& page, int payload, int recovery, bool calibration,
                    const std::string& file, const std::vector<uint8_t>& data, const std::string& paper = "a4");
// The page (from 0) of print position j of a planned job: a calibration
// block first (position 0, on page 0), then the data blocks, then the
// recovery blocks. It is recover::page_of over the blocks a page holds and
// the calibration block's offset, the numbers a recovery block's code line
// carries: the reader names the pages of missing blocks by the same function,
// and the page labels (page k + 1 of m) use it too (docs/format.md).
int position_page(const JobPlan& plan, size_t j);
// Page k (from 0) of a planned job, drawn.
Bitmap job_page(const JobPlan& plan, const std::vector<uint8_t>& data, int k, std::vector<Placed>* placed = nullptr);
// The names among `names` that are taken: by a file, a directory, a link
// (one that leads nowhere too), anything. zorbel-print checks its output
// names with it before the first page and writes over none of them unless told to.
std::vector<std::string> outputs_in_the_way(const std::vector<std::string>& names);
// Draws, labels (unless o.label is off) and writes every page of a planned
// job to plan.names, one page in memory at a time. Without o.force every page
// is created as a new file (Existing::refuse), so a file that appears under
// one of the names meanwhile stops the job too; with it, files are written
// over. `in_the_way` are the names outputs_in_the_way found taken before. On
// a failure the pages this job created are removed (never one of those), so
// a job is written whole or not at all and a second try finds nothing of it
// in the way. Returns the error text (names as given), or empty.
// `page_done`, when given, is called with the number of pages written after
// each page (a progress line). With o.stream the pages go there; nothing is
// removed after a failure then, and the stream is flushed, not closed.
using PageDone = std::function<void(int pages_written)>;
std::string write_job(const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data,
                      const std::vector<std::string>& in_the_way, const PageDone& page_done = {});
// The blocks of the file (data and recovery blocks, the calibration block
// not counted) on the job's first `pages` pages.
size_t blocks_on_pages(const JobPlan& plan, int pages);
// The progress line of a job `seconds` after its start, once `pages_written`
// pages are written: "page 12 of 109, 96 of 849 blocks, 1 min 20 s left",
// the time left from the pace of the blocks so far; without it before the
// first page.
std::string progress_line(const JobPlan& plan, int pages_written, double seconds);

// ------------------------------------------------------------------ page label

// What a person needs to know of a printed sheet: the file (as given, and
// the name it is stored under when that differs), page n of m, the block
// range, the file size and identity, and how to print, scan and restore it.
// It goes along the left margin, reading upwards, where the reader never
// looks (its column search starts inside the first column and moves right).
struct PageLabel {
  std::vector<std::string> lines;  // one or two; none when the margin has no room
  double points = 0;               // font size
  int left = 0, right = 0;         // the strip across, in page pixels
  int top = 0, bottom = 0;         // and along
};
// The label of page k of a planned job; `given` is the file's name as given.
PageLabel job_label(const JobPlan& plan, const std::string& given, size_t file_size, int k);
// The label drawn into a page image (PCX and PBM) with Leptonica's bitmap
// font; false when the font cannot be made.
bool draw_label(Bitmap& page, const PageLabel& label, int dpi);

}  // namespace zorbel::print
