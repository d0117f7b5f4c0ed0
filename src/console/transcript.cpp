// The batch transcript: one readable UTF-8 line per status text and per
// message box, never an escape code. The numbers of a missing-block list come
// one call at a time, so they are collected and written as one line.
#include "backend.hpp"

namespace zorbel::detail {
namespace {

constexpr std::string_view kOverflow = "usw. ...";

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void write_line(Console& con, std::string_view cp437_text) {
  std::string line = cp437_to_utf8(cp437_text);
  line += '\n';
  emit(con, line);
}

void append_item(Console& con, std::string_view item) {
  if (!con.pending.empty()) con.pending += ' ';
  con.pending += item;
}

}  // namespace

void transcript_flush_pending(Console& con) {
  if (con.mode != ConsoleMode::Batch || con.pending.empty()) return;
  std::string list;
  list.swap(con.pending);
  write_line(con, list);
}

void transcript_line(Console& con, std::string_view cp437_text) {
  if (con.mode != ConsoleMode::Batch) return;
  cp437_text = trim_right(cp437_text);
  if (cp437_text.empty()) return;
  transcript_flush_pending(con);
  write_line(con, cp437_text);
}

void transcript_number(Console& con, int val) {
  if (con.mode != ConsoleMode::Batch) return;
  append_item(con, std::to_string(val));
}

// The screen repeats "usw. ..." in one place for every further number; the
// transcript says it once.
void transcript_overflow(Console& con) {
  if (con.mode != ConsoleMode::Batch) return;
  if (std::string_view(con.pending).ends_with(kOverflow)) return;
  append_item(con, kOverflow);
}

}  // namespace zorbel::detail
