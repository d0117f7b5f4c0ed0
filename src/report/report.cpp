// The printers as events, and the recording of a reading.
#include "zorbel/report.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace zorbel {

namespace {

// Common path of the printers below: the meaning of a, b and c depends on the kind of event, and
// what a printer leaves out stays 0 or empty. Without a show handler nothing happens, not even the
// copy of the text.
void emit(const Observer& obs, Show what, int a = 0, int b = 0, int c = 0, std::string_view text = {}, long total = 0) {
  if (!obs.show) return;
  obs.show(Event{what, a, b, c, total, std::string(text)});
}

}  // namespace

void pr_File(const Observer& obs, std::string_view txt) { emit(obs, Show::File, 0, 0, 0, txt); }
void pr_Pixel(const Observer& obs, int x, int y, int p) { emit(obs, Show::Pixel, x, y, p); }
void pr_Info(const Observer& obs, std::string_view txt) { emit(obs, Show::Info, 0, 0, 0, txt); }
void pr_Infon(const Observer& obs, std::string_view txt, int n) { emit(obs, Show::Infon, n, 0, 0, txt); }
void pr_NeuBlock(const Observer& obs) { emit(obs, Show::NeuBlock); }
// The current value travels in c; total has its own long field, since a to c are int.
void pr_Blockname(const Observer& obs, std::string_view txt, int n1, int n2, long total, int current) {
  emit(obs, Show::Blockname, n1, n2, current, txt, total);
}
void pr_Prozent(const Observer& obs, int n) { emit(obs, Show::Prozent, n); }
void pr_Line(const Observer& obs, int n1, int n2) { emit(obs, Show::Line, n1, n2); }
void pr_LineECC(const Observer& obs, int n1, int n2) { emit(obs, Show::LineECC, n1, n2); }
void pr_LineSECC(const Observer& obs, int n1, int n2) { emit(obs, Show::LineSECC, n1, n2); }
void message(const Observer& obs, std::string_view txt) { emit(obs, Show::Box, 0, 0, 0, txt); }
void wait_key(const Observer& obs) { emit(obs, Show::Key); }
void to_stdout(const Observer& obs, std::string_view utf8) { emit(obs, Show::Stdout, 0, 0, 0, utf8); }
void pr_Block(const Observer& obs, int n1) { emit(obs, Show::Block, n1); }
void file_pages(const Observer& obs, int pages) { emit(obs, Show::Pages, pages); }

// The list runs along its row from the counter to column 69, then along the
// next row to column 60 ("%d " a number), then ends in "usw. ...".
int infocnt_after(int cnt, int val) {
  // From 128 on the list is closed and the counter stays put.
  if (cnt >= 128) return cnt;
  const int width = static_cast<int>(std::to_string(val).size()) + 1;
  // A number that would pass column 69 still moves the counter to exactly 70, the start of the
  // next row: 68 with value 123 gives 68 + 4 = 72, cut to 70.
  if (cnt < 70) return std::min(cnt + width, 70);
  return cnt + width;
}

void pr_Infocnt(const Observer& obs, int zeile, int* cnt, int val) {
  if (cnt == nullptr) return;
  // Sent before the counter moves, so the event carries the position where this number starts.
  emit(obs, Show::Infocnt, zeile, *cnt, val);
  *cnt = infocnt_after(*cnt, val);
}
bool ask(const Observer& obs, std::string_view question) { return obs.ask && obs.ask(question); }
int poll_key(const Observer& obs) { return obs.key ? obs.key() : -1; }
void pause(const Observer& obs, int ms) { emit(obs, Show::Pause, ms); }

// The handlers keep the bare pointer, so rec must outlive the observer and its copies.
Observer recording(Recording* rec) {
  Observer obs;
  obs.show = [rec](const Event& e) { rec->events.push_back(e); };
  // A question is kept as a Box, as message() sends it, and answered no.
  obs.ask = [rec](std::string_view question) {
    rec->events.push_back(Event{Show::Box, 0, 0, 0, 0, std::string(question)});
    return false;
  };
  return obs;
}

// Questions come back as plain events and are not asked again. obs must not record into this same
// vector: growing it would invalidate the loop's iterators.
void replay(const std::vector<Event>& events, const Observer& obs) {
  if (!obs.show) return;
  for (const Event& e : events) obs.show(e);
}

}  // namespace zorbel
