// Code page 437 <-> UTF-8. Program texts are kept as code page 437 bytes so
// that one character is one screen cell; UTF-8 appears only at the edges
// (program sources, the terminal, the transcript).
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "zorbel/text.hpp"

namespace zorbel {
namespace {

// The glyph of every byte as the PC screen showed it. 0x00 showed as a blank;
// it gets FIGURE SPACE so that all 256 glyphs stay distinct and a UTF-8 text
// maps back to the byte it came from (0x20 is SPACE, 0xFF NO-BREAK SPACE).
constexpr std::array<char32_t, 256> kGlyph = {
    U'\u2007', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Every glyph lies in the basic plane: three bytes at most.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 character at s[*i] and advances *i. Returns -1 for a
// malformed or overlong sequence (then *i moves past its first byte only).
long next_code_point(std::string_view s, std::size_t* i) {
  const auto b0 = static_cast<unsigned char>(s[*i]);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++*i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++*i;
    return -1;
  }
  if (*i + static_cast<std::size_t>(extra) >= s.size()) {  // cut short by the end
    ++*i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[*i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++*i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *i += static_cast<std::size_t>(extra) + 1;
  if (cp < min || cp > 0x10FFFF) return -1;
  return static_cast<long>(cp);
}

// The code page 437 byte of a code point: ASCII stays itself (control codes
// included), every other glyph of the table maps back to its byte.
int byte_of(long cp) {
  if (cp >= 0 && cp < 0x80) return static_cast<int>(cp);
  for (int b = 0; b < 256; ++b) {
    if (static_cast<long>(kGlyph[static_cast<std::size_t>(b)]) == cp) return b;
  }
  return '?';
}

std::string vformat(const char* format, va_list ap) {
  std::vector<char> buf(256);
  for (;;) {
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(buf.data(), buf.size(), format, again);
    va_end(again);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(static_cast<std::size_t>(n) + 1);
  }
}

}  // namespace

const std::string& glyph_utf8(uint8_t ch) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (std::size_t b = 0; b < 256; ++b) append_utf8(t[b], kGlyph[b]);
    return t;
  }();
  return table[ch];
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += glyph_utf8(static_cast<uint8_t>(c));
  return out;
}

std::string cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) out += static_cast<char>(byte_of(next_code_point(utf8, &i)));
  return out;
}

std::string name437(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size()) {
    if (next_code_point(name, &i) < 0) return std::string(name);
  }
  return cp437(name);
}

std::string format437(const char* utf8_format, ...) {
  const std::string format = cp437(utf8_format);
  va_list ap;
  va_start(ap, utf8_format);
  std::string out = vformat(format.c_str(), ap);
  va_end(ap);
  return out;
}

}  // namespace zorbel
