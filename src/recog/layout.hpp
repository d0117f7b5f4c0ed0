// The printed block as the reader sees it: every number the reader tests.
// The printer (src/print/) draws its blocks from these same constants.
//
//          ╔════════════════════ frame (one connected ink region) ═════════════╗
//          ║   top edge: the column probe meets it first                       ║
//          ║                                                                   ║
//          ║  ■   ▬▬▬▬▬▬▬▬▬▬▬▬▬▬ sync bar ▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬▬   ■   ║ upper marks
//          ║  ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■  ║ XSYNC row (84 marks,
//          ║                                                                   ║  first and last = main marks)
//          ║  ■     · · · · · data cells 3..162 · · · · ·      s     ■        ║ line 0: mark line of pair 1
//          ║        · · · · · · · · · · · · · · · · · · · ·    s               ║ line 1: half-way line
//          ║  ■     · · · · · · · · · · · · · · · · · · · ·    s     ■        ║ line 2: mark line of pair 2
//          ║  ...                                                              ║
//          ║   bottom edge (ymax ends every downward search)                   ║
//          ╚═══════════════════════════════════════════════════════════════════╝
//
//  cell position p = 0 .. 166 from the left line mark to the right one;
//  even positions 2k lie under XSYNC mark k; the grid is half the mark pitch
//  in both directions; s = the line-sync cell at 164.
#pragma once

namespace zorbel::layout {

// Pixel test used by every recognition step.
inline constexpr int kInkLevel = 8;

// Cell positions of a line.
inline constexpr int kCellPositions = 167;  // p = 0 .. 166
inline constexpr int kLeftEnd = 0;
inline constexpr int kFirstDataCell = 3;
inline constexpr int kLastDataCell = 162;
inline constexpr int kLineSyncCell = 164;
inline constexpr int kRightEnd = 166;
inline constexpr int kDataCells = kLastDataCell - kFirstDataCell + 1;  // 160 = 20 bytes

// The XSYNC row: marks at the even cell positions 0, 2, ..., 166.
inline constexpr int kXsyncCount = 84;

// Bytes of a line.
inline constexpr int kLineBytes = 18;      // payload bytes 0..17
inline constexpr int kLineCheckHigh = 18;  // line check, high byte
inline constexpr int kLineCheckLow = 19;   // line check, low byte
inline constexpr int kLineAllBytes = 20;

// Mark pitch assumed when neither main mark can be measured.
inline constexpr int kNominalPitch = 11;

// Frame and mark limits.
inline constexpr int kMinBlockWidth = 200;   // frame box and main-mark distance
inline constexpr int kMinBlockHeight = 10;   // frame box
inline constexpr int kMarkSizeFactor = 2;    // a mark more than twice the last good one is doubtful
inline constexpr int kMaxContour = 1000;     // steps of a mark's contour walk
inline constexpr int kFailedContour = 1001;  // midlastarea after a failed walk
inline constexpr int kMaxXsyncRepairs = 18;  // repaired XSYNC positions a block may have
inline constexpr int kBorderRise = 100;      // a frame rising more above the hit is a page border
inline constexpr int kBottomMargin = 10;     // runs must end more than this above an edge
inline constexpr int kProbeStop = 4;         // the column probe stops this far above the last line
inline constexpr int kMinSyncSamples = 10;   // the sync bar fit needs more samples than this
// A mark's step to the next one must lie strictly between 1/4 and 3/4 of two
// pitches, i.e. between 0.5 and 1.5 pitches.

// Block types (header line 1, byte 0).
inline constexpr int kTypeCalibration = 0;
inline constexpr int kTypeData = 1;

// Header line 1.
inline constexpr int kH1Type = 0;
inline constexpr int kH1Name = 1;   // 8 bytes
inline constexpr int kH1NameLen = 8;
inline constexpr int kH1Ext = 9;    // 3 bytes
inline constexpr int kH1ExtLen = 3;
inline constexpr int kH1Size = 12;  // 4 bytes, most significant first
inline constexpr int kH1Len = 16;   // 2 bytes: payload bytes per block (printer), not used by the reader
// Header line 2.
inline constexpr int kH2Total = 0;  // 2 bytes
inline constexpr int kH2No = 2;     // 2 bytes
inline constexpr int kH2Count = 4;  // 2 bytes

// The payload check, our printer's addition in the bytes of header line 2
// that the block check covers but nothing else reads. The block check cannot
// see a wrong correction that stays within one line's payload bytes and
// keeps the line's check right: such an error is a multiple of the check's
// polynomial, and the block check uses the same one. A CRC-32 over header
// line 1, header line 2 up to its payload count, and the payload sees it.
// Blocks without the mark read as before.
inline constexpr int kH2CheckMark = 6;  // 4 bytes "ZCRC"
inline constexpr int kH2Check = 10;     // 4 bytes, CRC-32 most significant first
inline constexpr unsigned char kCheckMark[4] = {'Z', 'C', 'R', 'C'};
inline constexpr int kH2Checked = 6;    // header line 2 bytes the payload check covers

// A block with c payload bytes has 2 + ceil((c + 2) / 18) lines.
constexpr int block_line_count(int payload) { return 2 + (payload + 2 + kLineBytes - 1) / kLineBytes; }

}  // namespace zorbel::layout
