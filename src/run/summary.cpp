// What a run leaves on standard error at its end, from what became of each
// file (Store::outcomes): the blocks and pages still to be scanned, in full,
// for people; one line a file for scripts (-q). The screen's own list (rows
// 11 to 16, cut at "usw.") stays as it is.
#include <string>
#include <vector>

#include "zorbel/restore.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// Lines of the closing list are wrapped at this width, the terminal's.
constexpr std::size_t kWidth = 79;
constexpr const char* kFirst = "zorbel:   ";
constexpr const char* kMore = "zorbel:     ";

std::vector<unsigned> as_unsigned(const std::vector<int>& v) {
  std::vector<unsigned> out;
  for (int n : v)
    if (n > 0) out.push_back(static_cast<unsigned>(n));
  return out;
}

// Characters, not bytes: the names and "Blöcke" are UTF-8.
std::size_t width_of(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// `text` as lines of at most kWidth characters, broken at blanks, the first
// starting with `first`, the others with kMore; a word longer than a line
// stands alone on its line, whole.
std::string wrapped(const std::string& text, const char* first) {
  std::string out;
  std::string line = first;
  bool empty = true;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    if (!empty && width_of(line) + 1 + width_of(word) > kWidth) {
      out += line + "\n";
      line = kMore;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
    from = to + 1;
  }
  return out + line + "\n";
}

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }

}  // namespace

std::string ranges_text(const std::vector<unsigned>& numbers, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += sep;
    out += std::to_string(numbers[i]);
    if (j > i) out += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return out;
}

std::string rescan_text(const std::vector<RestoredFile>& outcomes) {
  std::string out;
  for (const RestoredFile& f : outcomes) {
    if (f.state != RestoredFile::State::incomplete || f.missing.empty()) continue;
    std::string item = cp437_to_utf8(f.filename) + ": ";
    item += f.missing.size() == 1 ? "es fehlt Block " : "es fehlen die Blöcke ";
    out += wrapped(item + ranges_text(f.missing), kFirst);
    const std::vector<unsigned> pages = as_unsigned(f.pages);
    if (!pages.empty())
      out += wrapped(std::string("bitte neu einscannen: ") + (pages.size() == 1 ? "Seite " : "Seiten ") +
                         ranges_text(pages),
                     kMore);
  }
  return out.empty() ? out : "zorbel: Noch nicht wiederhergestellt:\n" + out;
}

std::string summary_lines(const std::vector<RestoredFile>& outcomes) {
  std::string out;
  for (const RestoredFile& f : outcomes) {
    out += cp437_to_utf8(f.filename) + "\t" + state_name(f.state) + "\t" + or_dash(ranges_text(f.missing, ",")) +
           "\t" + or_dash(ranges_text(as_unsigned(f.pages), ",")) + "\t" + or_dash(cp437_to_utf8(f.path)) + "\n";
  }
  return out;
}

}  // namespace zorbel
