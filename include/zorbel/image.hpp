// Scan image input: the PCX header check, the line store and pixel access.
//
//   x: bit position within a decoded line, 0 at the left (all planes in a row)
//   y: line number, 0 at the top
//   getpixel: 1 ink, 0 paper; outside the image reads as a set bit would
//   (last column outside, last line inside)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zorbel/page.hpp"
#include "zorbel/report.hpp"

namespace zorbel {

// The 128-byte PCX file header, fields little-endian in the file.
struct PCXFileHDR {
  uint8_t dMAN = 0;       // manufacturer mark, must be 10
  uint8_t dVER = 0;       // version, not examined
  uint8_t encoding = 0;   // 1 = run-length, must be 1
  uint8_t pixbits = 0;    // bits per pixel and plane, not examined
  uint16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  uint16_t resX = 0, resY = 0;
  uint8_t clrmap[48] = {};
  uint8_t mode = 0;
  uint8_t pixPlanes = 0;  // colour planes
  uint16_t picBytes = 0;  // bytes of one plane of one line
  uint8_t filler[60] = {};
};

inline constexpr int kPcxHeaderSize = 128;
PCXFileHDR pcx_header_from_bytes(const uint8_t raw[kPcxHeaderSize]);

// The line store of the current image: a PCX decoded line by line (lines
// that do not fit into memory decoded again from the file when needed), or a
// page in memory served as it is (a view: every line resident, never copied).
// The driver keeps what lives across images (`lastfree`, `xorflag`); the
// rest is per image.
struct LineStore {
  PCXFileHDR PCXInfo{};  // a PCX's header; all zero for a page in memory
  int planes = 1;     // colour planes side by side in a line (a PCX's pixPlanes)
  int picturex = 0;   // bit positions of a line: (maxX - minX) * pixPlanes + 1
  int picturey = 0;   // lines: maxY - minY + 1
  int lineCnt = 0;    // bytes of a decoded line: pixPlanes * picBytes
  int datalines = 0;  // lines 0 .. datalines - 1 start before the end of the file's data;
                      // every later line is blank (all 0xFF) and has no buffer of its own
  std::vector<uint8_t*> lineptrptr;  // each resident line's bytes, null when not in memory
  std::unique_ptr<uint8_t[]> block;  // a PCX's line buffers, all in one block
  std::vector<std::unique_ptr<uint8_t[]>> buffers;  // a PCX's line buffers allocated one by one (when the heap
                                                    // refused the block), by the line that holds them
  Bitmap page;                       // a page the store holds itself (store_from_page)
  std::vector<long> lseekptr;        // file offset of each line's first encoded byte
  std::FILE* virtfd = nullptr;  // the image opened a second time, for re-decoding
  int lastfree = 0;             // eviction cursor
  int xorflag = 0;              // 1: the scans are inverted, a clear bit is ink
};

// Bytes of resident line buffers per image: half the memory of the machine.
// Lines past it are re-decoded from the file on demand, so a header that
// claims a huge image cannot exhaust memory.
std::size_t line_store_budget();

// How opening an image file went. Only a regular file is an image: a FIFO
// would wait for a writer, a terminal for input, a directory has no bytes.
enum class FileOpen { ok, missing, directory, special };
// Opens `path` read-only without waiting (O_NONBLOCK, then fstat; the flag is
// cleared again for a regular file) and close-on-exec. -1 for anything that is
// not a regular file, or cannot be opened (*why: missing, with errno).
int open_image_file(const char* path, FileOpen* why);
// The same as a stream ("rb"); nullptr when open_image_file refuses.
std::FILE* fopen_image_file(const char* path, FileOpen* why);
// "NAME ist ein Verzeichnis, keine Bilddatei", "NAME ist keine gewöhnliche
// Datei": why a directory or special file is not used.
std::string not_a_file_text(const char* path, FileOpen why);

// The first byte of a PCX file, its manufacturer mark.
inline constexpr int kPcxManufacturer = 10;

// Header check of an image named on the command line: 0, kPcxBadHeader or
// kPcxUnreadable, with the status display and message boxes of the check.
// Sets *filefound to 1 when the header is accepted. A file whose first byte
// is not the PCX mark (and which is no format that scanners save, which go
// elsewhere) is "NAME ist keine Bilddatei", without the size display.
int Valid_PCX(const Observer& obs, int* filefound, const char* fname);

// A regular file that is a PCX by its first byte or a format that scanners
// save by its signature (zorbel/bitmap.hpp).
bool is_image_file(const char* path);

// Decodes the image into the store. 0 on success; -1 when the file cannot be
// opened, its header cannot be read, or the header gives a size the store
// cannot serve (width or height below 1, line bytes too short for the width,
// picturex, picturey or the line bytes above 32767, the reader's 16-bit sizes).
// `budget` caps the bytes of resident line buffers; lines past it are served by
// eviction. Lines past the end of the file's data take buffers from a small
// pool only, so memory follows the data in the file, not the header's claims.
// Throws Fatal when the per-line tables cannot be allocated.
int PCXRead(const Observer& obs, LineStore& store, const char* fname, std::size_t budget);
// Re-decodes line y from `datfile` into the buffer lineptrptr[y] holds.
int PCXline(LineStore& store, int y, std::FILE* datfile);
// Frees the line buffers and tables of the current image and sets the sizes to 0
// (virtfd is closed by the driver before).
void release_store(LineStore& store);

// A store that serves the rows of a view as they are, without a copy: they
// must stay while the store is used. One plane, every line resident;
// `xorflag` stays as the caller set it (-i, or a view whose clear bits are
// ink). False, with the store unchanged, for a width or height below 1,
// rows too short for the width, or no rows.
bool store_from_view(LineStore& store, const PageView& view);
// The same for a page the store takes over (moved, not copied).
bool store_from_page(LineStore& store, Bitmap page);
// A store holding a copy of packed rows (tests and tools): `width` x
// `height`, `bytes_per_line` bytes per row, most significant bit leftmost, a
// set bit is ink (before xorflag).
bool store_from_rows(LineStore& store, int width, int height, int bytes_per_line, const uint8_t* rows);

// The page the store serves, one plane, ink as set bits (after xorflag):
// lines not in memory are decoded again. Empty for a store of several planes.
// Throws Fatal as getpixel does.
Bitmap page_of_store(LineStore& store);

// 1 ink, 0 paper. Throws Fatal when a line must be reloaded and no buffer exists.
int getpixel(LineStore& store, int x, int y);
// level 0: one pixel; 1: the pixel OR its lower-right neighbour; other: the
// weighted 3 x 3 sum (4 centre, 2 edges, 1 corners) compared with level.
int getpoint(LineStore& store, int x, int y, int level);
// The straightforward vote, one getpixel per sample in the fixed order: the
// reference the fast getpoint is tested against, and its path wherever a line
// may have to be reloaded.
int getpoint_plain(LineStore& store, int x, int y, int level);

}  // namespace zorbel
