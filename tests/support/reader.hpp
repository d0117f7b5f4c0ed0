// A page's reader with a test console looking on, as the program has it: the
// reader's events drawn on the console's screen model, its questions put in
// the console's message box, keys from the console's key source (set
// `con` anew to script them). Is a Reader, so the stages take it as it is.
#pragma once

#include <string>

#include "zorbel/console.hpp"
#include "zorbel/format.hpp"
#include "zorbel/image.hpp"
#include "zorbel/state.hpp"

namespace zorbel::support {

// The console and the line store, made before the Reader that refers to them.
struct ConsoleAndStore {
  std::string transcript;
  Console con = make_test_console(&transcript);
  LineStore pixels;
};

struct ConsoleReader : ConsoleAndStore, Reader {
  int xsync[format::kXsyncCount] = {};  // the XSYNC row the line tests hand to getbits

  ConsoleReader() : Reader(pixels, console_observer(con)) {}
  ConsoleReader(const ConsoleReader&) = delete;
  ConsoleReader& operator=(const ConsoleReader&) = delete;
};

}  // namespace zorbel::support
