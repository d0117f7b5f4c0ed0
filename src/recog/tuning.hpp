// How tolerant the reader is: the limits it applies when it locates a block.
// What a block looks like (cells, lines, bytes) is in zorbel/format.hpp; these
// are the reader's own choices about what it still accepts.
#pragma once

namespace zorbel::tuning {

// Mark pitch assumed when neither main mark can be measured.
inline constexpr int kNominalPitch = 11;

// Frame and mark limits.
inline constexpr int kMinBlockWidth = 200;   // frame box and main-mark distance
inline constexpr int kMinBlockHeight = 10;   // frame box
inline constexpr int kMaxContour = 1000;     // steps of a mark's contour walk
inline constexpr int kFailedContour = 1001;  // midlastarea after a failed walk
inline constexpr int kMaxXsyncRepairs = 18;  // repaired XSYNC positions a block may have
inline constexpr int kBorderRise = 100;      // a frame rising more above the hit is a page border
inline constexpr int kBottomMargin = 10;     // runs must end more than this above an edge
inline constexpr int kProbeStop = 4;         // the column probe stops this far above the last line
inline constexpr int kMinSyncSamples = 10;   // the sync bar fit needs more samples than this
// The bridged frame walk takes paper between ink on both sides, at most this
// many pixels across, for ink: a scratch of up to 3 pixels with a little blur.
// Well under the paper between a frame and the marks inside it (about a pitch).
inline constexpr int kBridgeGap = 5;
// The second try's column probe passes over ink runs shorter than this: specks,
// not the top edge of a frame.
inline constexpr int kSpeckRun = 3;
// A mark's step to the next one must lie strictly between 1/4 and 3/4 of two
// pitches, i.e. between 0.5 and 1.5 pitches. The ink level and the mark size
// factor, which other stages share, are in zorbel/recog.hpp.

}  // namespace zorbel::tuning
