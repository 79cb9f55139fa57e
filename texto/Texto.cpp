#include "Texto.h"

using texto_detalhe::KCp1252Alto;

// ---------------------------------------------------------- code page 1252

std::u16string AnsiParaTexto(std::string_view bytes) {
  std::u16string texto(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) texto[i] = CaractereAnsi(bytes[i]);
  return texto;
}

std::string TextoParaAnsi(std::u16string_view texto) {
  std::string bytes(texto.size(), '?');
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char16_t c = texto[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes[i] = static_cast<char>(c);
      continue;
    }
    for (std::size_t k = 0; k < KCp1252Alto.size(); ++k)
      if (KCp1252Alto[k] == c) {
        bytes[i] = static_cast<char>(0x80 + k);
        break;
      }
  }
  return bytes;
}

// ------------------------------------------------------------------ UTF-8

namespace {

constexpr char32_t KSubstituto = 0xFFFD;  // REPLACEMENT CHARACTER
constexpr char32_t KPrimeiroSuplementar = 0x10000;
constexpr char32_t KUltimoCaractere = 0x10FFFF;

bool Substituto(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string TextoParaUtf8(std::u16string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char32_t c = texto[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 && texto[i + 1] <= 0xDFFF) {
      c = KPrimeiroSuplementar + ((c - 0xD800) << 10) + (texto[i + 1] - 0xDC00);
      ++i;
    } else if (Substituto(c)) {
      c = KSubstituto;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      r += char(c);
    } else if (c < 0x800) {
      r += char(0xC0 | (c >> 6));
      r += char(0x80 | (c & 0x3F));
    } else if (c < KPrimeiroSuplementar) {
      r += char(0xE0 | (c >> 12));
      r += char(0x80 | ((c >> 6) & 0x3F));
      r += char(0x80 | (c & 0x3F));
    } else {
      r += char(0xF0 | (c >> 18));
      r += char(0x80 | ((c >> 12) & 0x3F));
      r += char(0x80 | ((c >> 6) & 0x3F));
      r += char(0x80 | (c & 0x3F));
    }
  }
  return r;
}

std::u16string Utf8ParaTexto(std::string_view utf8) {
  std::u16string r;
  r.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = KSubstituto;
    std::size_t usados = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {  // C0 and C1 would only begin overlong forms
      c = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
      usados = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      usados = 3;
      if (c < 0x800 || Substituto(c)) c = KSubstituto;  // overlong or surrogate
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
      usados = 4;
      if (c < KPrimeiroSuplementar || c > KUltimoCaractere) c = KSubstituto;
    }
    if (c >= KPrimeiroSuplementar) {
      c -= KPrimeiroSuplementar;
      r += char16_t(0xD800 + (c >> 10));
      r += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      r += char16_t(c);
    }
    i += usados;
  }
  return r;
}
