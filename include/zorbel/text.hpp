// Program texts in code page 437: one byte a character, so that widths and
// box sizes come out right on the 80 x 25 screen. UTF-8 appears only at the
// edges (program sources, the terminal, the transcript, library callers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorbel {

// Every byte to its glyph, control bytes included (0x00 blank, 0x01 ☺, ... 0x7F ⌂).
std::string cp437_to_utf8(std::string_view cp437);
// The UTF-8 form of the glyph of one code page 437 byte.
const std::string& glyph_utf8(uint8_t ch);
// Program texts are written in UTF-8 in the source; this gives their code page
// 437 bytes (one byte per character). Characters outside code page 437 become '?'.
std::string cp437(std::string_view utf8);
// A name from the system (the command line, the directory) for the screen:
// valid UTF-8 becomes code page 437, '?' for a character without a glyph;
// anything else is taken as code page 437 bytes already (names that fragments
// and info files got from a printed block).
std::string name437(std::string_view name);
// printf-style formatting of a UTF-8 program format into code page 437; the
// arguments are inserted as they are (names stay raw bytes; give names from
// the system through name437 and UTF-8 words through cp437). Never overflows.
std::string format437(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zorbel
