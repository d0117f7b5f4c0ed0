// A fatal error: the run ends with this message box and exit status 1.
// Thrown where the error is found, caught by the entry point, which shows the
// box, restores the terminal and exits. Tests catch it to see the text.
#pragma once

#include <string>

namespace zorbel {

struct Fatal {
  std::string text;  // code page 437 message box text
};

}  // namespace zorbel
