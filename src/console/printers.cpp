// The status printers: each owns a fixed field of the main frame and writes
// its text over the previous one, so that a report replaces the last in place.
// Formats that end in blanks cover the tail of a longer earlier text.
#include <algorithm>
#include <charconv>

#include "backend.hpp"

namespace zorbel {
namespace {

void put(Console& con, int x, int y, std::string_view text) {
  con_gotoxy(con, x, y);
  con_write(con, text);
}

// Blanks `n` cells from (x, y) and goes back there.
void blank(Console& con, int x, int y, int n) {
  put(con, x, y, std::string(static_cast<std::size_t>(n), ' '));
  con_gotoxy(con, x, y);
}

// "%-<width>s" for a name of raw bytes, which may hold anything (even a NUL).
std::string pad_right(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Retry counts between 200 and 500 in each run of 800 ask for patience.
bool geduld(int n2) {
  const int r = n2 % 800;
  return r > 200 && r < 500;
}

// The line printers run up to a thousand times for one hard line, so they
// build their text without vsnprintf and the format's conversion: "Zeile: ",
// n1 left-justified in 4 places ("%-4d"), `middle`, n2 ("%d") and `tail`, the
// same bytes as format437 makes of those formats, which are plain ASCII.
int line_printer(Console& con, int n1, std::string_view middle, int n2, std::string_view tail) {
  char buf[96];
  constexpr std::string_view head = "Zeile: ";
  char* p = std::copy(head.begin(), head.end(), buf);
  char* const num = p;
  p = std::to_chars(p, p + 11, n1).ptr;
  while (p - num < 4) *p++ = ' ';
  p = std::copy(middle.begin(), middle.end(), p);
  p = std::to_chars(p, p + 11, n2).ptr;
  p = std::copy(tail.begin(), tail.end(), p);
  put(con, 3, 15, std::string_view(buf, static_cast<std::size_t>(p - buf)));
  con_flush_soon(con);
  return 0;
}

}  // namespace

int pr_File(Console& con, std::string_view txt) {
  const std::string text = cp437("Scanner Datei: ") + pad_right(txt, 14) + " ";
  put(con, 3, 3, text);
  con_flush(con);
  detail::transcript_line(con, text);
  return 0;
}

int pr_Pixel(Console& con, int x, int y, int p) {
  std::string text;
  if (p == 1) {
    blank(con, 58, 3, 15);
    text = format437("%d*%d Pixel", x, y);
  } else {
    blank(con, 50, 3, 20);
    text = format437("(%d*%d)*%d Pixel", x, p, y);
  }
  con_write(con, text);
  con_flush(con);
  detail::transcript_line(con, text);
  return 0;
}

int pr_Info(Console& con, std::string_view txt) {
  blank(con, 3, 6, 70);
  con_write(con, txt);
  con_flush(con);
  detail::transcript_line(con, txt);
  return 0;
}

int pr_Infon(Console& con, std::string_view txt, int n) {
  blank(con, 3, n, 70);
  con_write(con, txt);
  con_flush(con);
  detail::transcript_line(con, txt);
  return 0;
}

// The list runs along row `zeile` from column *cnt to column 69, then along
// row `zeile` + 1 from column 3 (counter 70 minus 67) to column 60, then ends
// in "usw. ...", written in the same place for every further number.
int pr_Infocnt(Console& con, int zeile, int* cnt, int val) {
  if (cnt == nullptr) return 0;
  // The counter moves as infocnt_after says, for the observer's lists too.
  if (*cnt < 70) {
    put(con, *cnt, zeile, format437("%d ", val));
    detail::transcript_number(con, val);
  } else if (*cnt < 128) {
    put(con, *cnt - 67, zeile + 1, format437("%d ", val));
    detail::transcript_number(con, val);
  } else {
    put(con, *cnt - 67, zeile + 1, "usw. ...");
    detail::transcript_overflow(con);
  }
  *cnt = infocnt_after(*cnt, val);
  con_flush(con);
  return 0;
}

int pr_Block(Console& con, int n1) {
  blank(con, 3, 17, 45);
  const std::string text = n1 == 1 ? format437("%d Block gelesen und ok", n1) : format437("%d Blöcke gelesen und ok", n1);
  con_write(con, text);
  con_flush(con);
  detail::transcript_line(con, text);
  return 0;
}

int pr_NeuBlock(Console& con) {
  blank(con, 3, 10, 44);
  blank(con, 7, 11, 31);
  blank(con, 5, 12, 31);
  blank(con, 3, 13, 19);
  blank(con, 3, 15, 33);
  con_flush(con);
  return 0;
}

// The three colons line up in column 12.
int pr_Blockname(Console& con, std::string_view txt, int n1, int n2, long total, int current) {
  const std::string name = cp437("Blockname: ") + pad_right(txt, 13) + format437("   Block %d aus %d          ", n1, n2);
  const std::string size = format437("Total: %ld Bytes               ", total);
  const std::string now = format437("Aktuell: %d Bytes              ", current);
  put(con, 3, 10, name);
  put(con, 7, 11, size);
  put(con, 5, 12, now);
  con_flush(con);
  std::string line(trim_right(name));
  ((line += "  ") += trim_right(size)) += "  ";
  line += trim_right(now);
  detail::transcript_line(con, line);
  return 0;
}

int pr_Prozent(Console& con, int n) {
  put(con, 3, 13, format437("gelesen: %d %%    ", n));
  con_flush_soon(con);
  return 0;
}

int pr_Line(Console& con, int n1, int n2) {
  return geduld(n2) ? line_printer(con, n1, "  Geduld  : ", n2, "      ")
                    : line_printer(con, n1, "  Versuche: ", n2, "          ");
}

int pr_LineECC(Console& con, int n1, int n2) {
  return geduld(n2) ? line_printer(con, n1, "  Geduld  : ", n2, "      ")
                    : line_printer(con, n1, "  mit ECC : ", n2, "      ");
}

int pr_LineSECC(Console& con, int n1, int n2) { return line_printer(con, n1, " Super ECC : ", n2, "      "); }

int pr_Text(Console& con) {
  const std::string text = cp437("zorbel: Dateien aus gescannten Datenblöcken wiederherstellen");
  put(con, 3, 19, text);
  con_flush(con);
  detail::transcript_line(con, text);
  return 0;
}

}  // namespace zorbel
