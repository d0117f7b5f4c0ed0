// The text console: an 80 x 25 screen model of code page 437 cells, the frame,
// the message box and the fixed-position status printers, with two back ends.
//
//   column 1                                                    column 80
//   row 1   ╔═══════════════ VORTALIN r3.1 ════════════╗
//   row 2   ║ plane warning                            ║
//   row 3   ║ Scanner Datei: ...            image size ║
//   row 5   ║ column being searched                    ║
//   row 6   ║ general status line (pr_Info)            ║
//   row 10-13 block name, sizes, percentage; message box
//   row 15  ║ current line and its retries             ║
//   row 17  ║ good blocks so far                       ║
//   row 19  ║ credit line                              ║
//   row 20  ╚══════════════════════════════════════════╝
//   row 22  cursor after a message box; closing texts start here
//
// Every printer writes into the model; the back end then shows the change:
// the terminal back end redraws changed cells with cursor-addressing escapes,
// the batch back end writes a transcript line per status text and message box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t ch = ' ';     // code page 437 byte
  uint8_t attr = 0x07;  // never changed by the program; saved and restored by the box
};

// Coordinates are 1-based: (1, 1) top left, (80, 25) bottom right.
struct Screen {
  ScreenCell cell[kScreenRows][kScreenCols];
  int curx = 1, cury = 1;                             // cursor
  int winx1 = 1, winy1 = 1, winx2 = 80, winy2 = 25;  // output window
};

// Where keys come from. kbhit: a key is waiting (never blocks). getch: read one
// key, waiting for it when none is waiting. Tests script both.
struct KeySource {
  std::function<bool()> kbhit;
  std::function<int()> getch;
};

enum class ConsoleMode {
  Terminal,  // standard input and output are terminals: draw the model, raw keys
  Batch,     // anything else: a transcript, no escapes, no waiting
};

struct Console {
  Screen screen;
  ConsoleMode mode = ConsoleMode::Batch;
  KeySource keys;                               // batch: nothing waits, getch gives '\r'
  std::function<void(std::string_view)> out;    // bytes for standard output (UTF-8), or for the terminal
  std::function<void(std::string_view)> std_out;  // terminal drawn elsewhere: the closing texts (empty: `out`)
  Screen shown;                                 // terminal: what the terminal shows now
  bool shown_valid = false;                     // terminal: `shown` matches the terminal
  std::string pending;                          // batch: numbers of a list not yet ended by a line
  std::function<void(std::string_view)> boxes;  // a box's text (code page 437) told here too (-q: standard error)
  int draw_every_ms = 0;                        // terminal: the line counters drawn at most this often (0: always)
  long long drawn_at_ms = 0;                    // terminal: when the screen was last drawn, if draw_every_ms
};

// Back ends -----------------------------------------------------------------

// A batch console writing its transcript to standard output.
Console make_batch_console();
// A batch console whose output is appended to *sink (tests). Keys as given,
// or, when empty, the batch keys (nothing waiting, getch gives '\r').
Console make_test_console(std::string* sink, KeySource keys = {});
// Chooses Terminal when a key can be read (standard input is a terminal), else
// Batch. The screen is drawn on standard output when that is a terminal, else
// on the terminal of standard input, and standard output then gets only the
// closing texts. In terminal mode the terminal is put into raw mode (no echo,
// no line editing, Ctrl-C still raises SIGINT) and cleared; terminal_restore
// undoes it.
Console make_program_console();
// -q and -v: the batch back end whatever the terminals, no key ever read;
// its transcript on standard output when `transcript`, else nowhere (and
// the Ctrl-C text then goes to standard error alone).
Console make_batch_program_console(bool transcript);
// Puts the terminal back as it was (idempotent; safe to call in any mode).
void terminal_restore(Console& con);
// Async-signal-safe: restores the terminal saved by make_program_console, puts
// the cursor at (1, 22) in terminal mode and writes `text` (ASCII) to standard
// output (unless make_batch_program_console gave it no transcript); with the
// batch back end, also `batch_error` (ASCII, null: nothing) to standard
// error, over a progress line there.
void terminal_restore_from_signal(const char* text, const char* batch_error = nullptr);

// Screen primitives -----------------------------------------------------------

void con_clrscr(Console& con);
void con_gotoxy(Console& con, int x, int y);
// Writes code page 437 bytes at the cursor within the output window; text that
// reaches the window's right edge continues on the next row. Every byte is a glyph.
void con_write(Console& con, std::string_view cp437_text);
void con_window(Console& con, int x1, int y1, int x2, int y2);
bool con_kbhit(Console& con);
int con_getch(Console& con);
// Waits `ms` milliseconds in terminal mode; does nothing in batch mode.
void con_pause(Console& con, int ms);
// Shows the model's changes (terminal mode). Printers call it themselves.
void con_flush(Console& con);
// The same for the counters that change a thousand times a second (a line's
// retries, the percentage): drawn when draw_every_ms has passed since the
// screen was last drawn, else by the next con_flush. A person sees no
// difference; the terminal is spared most of the writes.
void con_flush_soon(Console& con);
// The characters of a screen row, columns 1..80 (tests).
std::string screen_row(const Screen& s, int row);
// Writes UTF-8 text to standard output below the frame (closing texts).
void con_stdout(Console& con, std::string_view utf8);

// Frame, message box and status printers (texts are code page 437) ----------

int rahmen(Console& con, int x1, int y1, int x2, int y2, std::string_view txt);
int message(Console& con, std::string_view txt);
int pr_File(Console& con, std::string_view txt);
int pr_Pixel(Console& con, int x, int y, int p);
int pr_Info(Console& con, std::string_view txt);
int pr_Infon(Console& con, std::string_view txt, int n);
int pr_Infocnt(Console& con, int zeile, int* cnt, int val);
int pr_Block(Console& con, int n1);
int pr_NeuBlock(Console& con);
int pr_Blockname(Console& con, std::string_view txt, int n1, int n2, long total, int current);
int pr_Prozent(Console& con, int n);
int pr_Line(Console& con, int n1, int n2);
int pr_LineECC(Console& con, int n1, int n2);
int pr_LineSECC(Console& con, int n1, int n2);
int pr_Text(Console& con);

// The console as an observer of the reader ---------------------------------

// One event drawn as its printer draws it (a box waits for its key; the
// pause waits in terminal mode only; an attempt's end and a file's page count show nothing).
void show_event(Console& con, const Event& e);
// True for the keys that say yes to a question: j, J, y, Y.
bool yes_key(int key);
// Events drawn on `con`, questions put in its message box, keys from its key
// source. The console must outlive the observer.
Observer console_observer(Console& con);

}  // namespace zorbel
