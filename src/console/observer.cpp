// The console as one observer of the reader: each event goes to the printer
// of its name, so that the screen and the transcript are what they always were.
#include "zorbel/console.hpp"

namespace zorbel {

void show_event(Console& con, const Event& e) {
  switch (e.what) {
    case Show::File: pr_File(con, e.text); break;
    case Show::Pixel: pr_Pixel(con, e.a, e.b, e.c); break;
    case Show::Info: pr_Info(con, e.text); break;
    case Show::Infon: pr_Infon(con, e.text, e.a); break;
    case Show::NeuBlock: pr_NeuBlock(con); break;
    case Show::Blockname: pr_Blockname(con, e.text, e.a, e.b, e.total, e.c); break;
    case Show::Prozent: pr_Prozent(con, e.a); break;
    case Show::Line: pr_Line(con, e.a, e.b); break;
    case Show::LineECC: pr_LineECC(con, e.a, e.b); break;
    case Show::LineSECC: pr_LineSECC(con, e.a, e.b); break;
    case Show::Box: message(con, e.text); break;
    case Show::Pause: con_pause(con, e.a); break;
    case Show::Attempt: break;
    case Show::Pages: break;
    case Show::Infocnt: {
      int cnt = e.b;
      pr_Infocnt(con, e.a, &cnt, e.c);
      break;
    }
    case Show::Block: pr_Block(con, e.a); break;
    case Show::Key:
      while (con_kbhit(con)) con_getch(con);
      con_getch(con);
      break;
    case Show::Stdout: con_stdout(con, e.text); break;
  }
}

bool yes_key(int key) { return key == 'j' || key == 'J' || key == 'y' || key == 'Y'; }

Observer console_observer(Console& con) {
  Observer obs;
  obs.show = [&con](const Event& e) { show_event(con, e); };
  obs.ask = [&con](std::string_view question) { return yes_key(message(con, question)); };
  obs.key = [&con] { return con_kbhit(con) ? con_getch(con) : -1; };
  return obs;
}

}  // namespace zorbel
