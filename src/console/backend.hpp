// Internals shared by the console's files: the batch transcript, raw output,
// the glyph table and the terminal drawing. Not for other stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorbel/console.hpp"

namespace zorbel::detail {

// The text attribute of every cell written: the program never sets another.
inline constexpr uint8_t kTextAttr = 0x07;

// Hands bytes to the console's output; an empty `out` discards them.
void emit(Console& con, std::string_view bytes);
// Writes all of p[0..n) to descriptor fd, retrying after signals and partial
// writes; gives up silently on an error. Async-signal-safe.
void write_fd(int fd, const char* p, std::size_t n);

// Batch mode only (does nothing in terminal mode): one transcript line of code
// page 437 text, trailing blanks trimmed; a line that is empty after trimming is
// not written. Numbers still pending from pr_Infocnt are written first.
void transcript_line(Console& con, std::string_view cp437_text);
// Batch mode only: the numbers collected by pr_Infocnt become their line.
void transcript_flush_pending(Console& con);
// Batch mode only: one number of a pr_Infocnt list, or its overflow mark.
void transcript_number(Console& con, int val);
void transcript_overflow(Console& con);


// Terminal mode: sends the cells that changed since the last call, then the cursor.
void terminal_draw(Console& con);
// True while make_program_console has the terminal in raw mode.
bool terminal_raw_on();

}  // namespace zorbel::detail
