// Text conversions used by every layer: the 8-bit (ANSI) code page,
// Windows-1252, through which payload and XPM texts pass as one character a
// byte; UTF-8 for messages, files and the command line; UTF-16 inside.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace texto_detalhe {

// Bytes 0x80 to 0x9F of Windows-1252; the five undefined bytes map to the
// C1 control of the same value, as the system's conversion does.
inline constexpr std::array<char16_t, 32> KCp1252Alto = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Every byte's character, so that converting is one look-up per byte.
constexpr std::array<char16_t, 256> TabelaCp1252() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = (b >= 0x80 && b <= 0x9F) ? KCp1252Alto[b - 0x80] : char16_t(b);
  return t;
}
inline constexpr std::array<char16_t, 256> KCp1252 = TabelaCp1252();

}  // namespace texto_detalhe

// The character of one Windows-1252 byte.
inline char16_t CaractereAnsi(char byte) { return texto_detalhe::KCp1252[static_cast<unsigned char>(byte)]; }

std::u16string AnsiParaTexto(std::string_view bytes);
std::string TextoParaAnsi(std::u16string_view texto);  // unmappable -> '?'

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string TextoParaUtf8(std::u16string_view texto);
// Strict UTF-8 to UTF-16: every byte that does not begin a well-formed
// sequence (a stray continuation, a lead byte C0, C1 or F5 to FF, a sequence
// cut short) becomes one U+FFFD, and so does a whole three- or four-byte
// sequence that is overlong, a surrogate or above U+10FFFF.
std::u16string Utf8ParaTexto(std::string_view utf8);
