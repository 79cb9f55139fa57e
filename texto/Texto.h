// Text conversions used by every layer: the 8-bit (ANSI) code page,
// Windows-1252, through which payload and XPM texts pass as one character a
// byte; UTF-8 for messages, files and the command line; UTF-16 inside.
#pragma once

#include <array>
#include <cstdint>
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

// The character of every byte value. Bytes below 0x80 are ASCII in every
// page used here.
using TPaginaDeCodigo = std::array<char16_t, 256>;
inline constexpr const TPaginaDeCodigo& KCp1252 = texto_detalhe::KCp1252;

// The character of one Windows-1252 byte.
inline char16_t CaractereAnsi(char byte) { return KCp1252[static_cast<unsigned char>(byte)]; }

std::u16string AnsiParaTexto(std::string_view bytes);
std::string TextoParaAnsi(std::u16string_view texto);  // unmappable -> '?'
std::u16string BytesParaTexto(std::string_view bytes, const TPaginaDeCodigo& pagina);

// UTF-16 text as bytes, one a character, with nothing lost: a character of
// Windows-1252 becomes its byte, and each other character a byte above 0x7F
// that no character of the text takes, the same byte wherever it stands.
// Pagina gives every byte's character back. Fails when the text holds more
// such characters than there are bytes left for them.
struct TTextoEmBytes {
  std::string Bytes;
  TPaginaDeCodigo Pagina;
};
TTextoEmBytes TextoParaBytes(std::u16string_view texto);

// An integer in the syntax of the RTL's StrToInt: an optional sign, then
// decimal digits, or hexadecimal digits (either case) after $, x, X, 0x or
// 0X; 32 bits, hexadecimal values from $80000000 up read as negative. Fails
// with "'%s' is not a valid integer value", the token's characters (through
// `pagina`) in place of %s.
std::int32_t StrParaInt(std::string_view token, const TPaginaDeCodigo& pagina = KCp1252);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string TextoParaUtf8(std::u16string_view texto);
// Strict UTF-8 to UTF-16: every byte that does not begin a well-formed
// sequence (a stray continuation, a lead byte C0, C1 or F5 to FF, a sequence
// cut short) becomes one U+FFFD, and so does a whole three- or four-byte
// sequence that is overlong, a surrogate or above U+10FFFF.
std::u16string Utf8ParaTexto(std::string_view utf8);
