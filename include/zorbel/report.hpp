// What the reader shows and asks while it reads, as values. The console is
// one observer of them (it draws them with its printers, as it always has), a
// recording keeps them for a page read beside others, a library caller
// collects or ignores them. No reading stage touches a terminal itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// One printer call of the console, by the printer's name.
enum class Show : uint8_t {
  File,       // pr_File(text): the image's name
  Pixel,      // pr_Pixel(a, b, c): its size (c planes)
  Info,       // pr_Info(text): the general status row
  Infon,      // pr_Infon(text, a): status row a
  NeuBlock,   // pr_NeuBlock(): the block rows cleared
  Blockname,  // pr_Blockname(text, a, b, total, c)
  Prozent,    // pr_Prozent(a)
  Line,       // pr_Line(a, b)
  LineECC,    // pr_LineECC(a, b)
  LineSECC,   // pr_LineSECC(a, b)
  Box,        // message(text): a box that waits for a key; the key is not used
  Pause,      // a pause of a milliseconds, so that a person can read the status row
  Attempt,    // the column search's attempt a ended here (no text: where its result is used)
  Infocnt,    // pr_Infocnt(a = row, b = column counter before, c = number): one number of a list
  Block,      // pr_Block(a): the good blocks so far
  Key,        // waits for a key, which is not used (a list that stays until a key is pressed)
  Stdout,     // a closing text for standard output, below the frame (UTF-8)
  Pages,      // the image file being begun holds a pages: nothing is shown (a progress line counts them)
};

struct Event {
  Show what = Show::Info;
  int a = 0, b = 0, c = 0;
  long total = 0;
  std::string text;  // code page 437
};

// Where the events go. Every member may be empty: nothing is shown, every
// question is answered no, no key is ever waiting.
struct Observer {
  std::function<void(const Event&)> show;
  // A question of -e (code page 437): true takes the line or block all the same.
  std::function<bool(std::string_view)> ask;
  // A key waiting, or -1; ESC abandons the block being read.
  std::function<int()> key;
};

// The printers as the reading stages call them: each hands one event on.
void pr_File(const Observer& obs, std::string_view txt);
void pr_Pixel(const Observer& obs, int x, int y, int p);
void pr_Info(const Observer& obs, std::string_view txt);
void pr_Infon(const Observer& obs, std::string_view txt, int n);
void pr_NeuBlock(const Observer& obs);
void pr_Blockname(const Observer& obs, std::string_view txt, int n1, int n2, long total, int current);
void pr_Prozent(const Observer& obs, int n);
void pr_Line(const Observer& obs, int n1, int n2);
void pr_LineECC(const Observer& obs, int n1, int n2);
void pr_LineSECC(const Observer& obs, int n1, int n2);
// One number of a list along row `zeile` and the next: *cnt is the column
// counter, which infocnt_after moves on as the console's printer does.
void pr_Infocnt(const Observer& obs, int zeile, int* cnt, int val);
int infocnt_after(int cnt, int val);
void pr_Block(const Observer& obs, int n1);
// A message box that waits for a key.
void message(const Observer& obs, std::string_view txt);
// Waits for a key (nothing is asked).
void wait_key(const Observer& obs);
// A closing text (UTF-8) for standard output.
void to_stdout(const Observer& obs, std::string_view utf8);
// The pages of the image file being begun, before its first page is read.
void file_pages(const Observer& obs, int pages);
// A question of -e: true for yes.
bool ask(const Observer& obs, std::string_view question);
// The key waiting, or -1.
int poll_key(const Observer& obs);
void pause(const Observer& obs, int ms);

// The events of a reading kept in order, to be shown later (a page read in
// a thread of its own, shown in its turn). A question is kept as its box and
// answered no, as the batch console answers it; no key is ever waiting.
struct Recording {
  std::vector<Event> events;
};
Observer recording(Recording* rec);
// The events one after the other to `obs`.
void replay(const std::vector<Event>& events, const Observer& obs);

}  // namespace zorbel
