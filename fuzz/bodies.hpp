// The bodies of the fuzz targets. The libFuzzer entries (fuzz_*.cpp) and the
// replay of the regression corpus (tests/fuzzregress/) call the same functions.
// Each returns "" when the input ran through, or the broken invariant; a crash,
// a sanitizer report or a hang is a fault by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorbel::fuzz {

// The bytes as a PCX file: header check, load with a small line budget, a
// bounded sweep of pixel access inside and outside, with and without xorflag.
std::string fuzz_pcx_body(const uint8_t* data, std::size_t size);
// The recognizer's column search on a small image, raw or a damaged printed block.
std::string fuzz_recog_body(const uint8_t* data, std::size_t size);
// An info file and its fragments: read_info, then workon.
std::string fuzz_info_body(const uint8_t* data, std::size_t size);
// A line record and a recovery block's code line: parse, write back, merge.
std::string fuzz_recovery_body(const uint8_t* data, std::size_t size);

// The input layouts, for the seed generator (see the bodies for their meaning).
inline constexpr char kFragmentMark[] = "FRAG";  // separates the parts of a fuzz_info input
inline constexpr int kRecogHeader = 8;           // bytes before the mode's own data in fuzz_recog
inline constexpr int kRecogMaxWidth = 1024;
inline constexpr int kRecogMaxHeight = 512;

}  // namespace zorbel::fuzz
