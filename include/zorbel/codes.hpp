// Result codes shared between the stages.
#pragma once

namespace zorbel {

// getbits
inline constexpr int kLineGood = 0;
inline constexpr int kLineUnreadable = 1;
inline constexpr int kLineEsc = 2;
// getheader
inline constexpr int kHeaderAccepted = 0;
inline constexpr int kNotDataBlock = 3;
// getdata: the value of `busy`
inline constexpr int kMoreLines = 1;
inline constexpr int kBlockComplete = 0;
// dorecog
inline constexpr int kBlockAccepted = 0;
inline constexpr int kBlockRejected = 1;
inline constexpr int kNothingHere = 2;
inline constexpr int kScanUnusable = 999;
// Valid_PCX
inline constexpr int kPcxBadHeader = 0x4000;
inline constexpr int kPcxUnreadable = 0x8000;

inline constexpr int kEsc = 27;

}  // namespace zorbel
