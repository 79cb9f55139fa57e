#include "Texto.h"

#include <algorithm>

#include <bitset>

#include "FalhaComTexto.h"

using texto_detalhe::KCp1252Alto;

// ---------------------------------------------------------- code page 1252

namespace {

// The Windows-1252 byte of a character, or -1 when the page has none.
int ByteAnsi(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (std::size_t k = 0; k < KCp1252Alto.size(); ++k)
    if (KCp1252Alto[k] == c) return static_cast<int>(0x80 + k);
  return -1;
}

}  // namespace

std::u16string AnsiParaTexto(std::string_view bytes) { return BytesParaTexto(bytes, KCp1252); }

std::string TextoParaAnsi(std::u16string_view texto) {
  std::string bytes(texto.size(), '?');
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const int b = ByteAnsi(texto[i]);
    if (b >= 0) bytes[i] = static_cast<char>(b);
  }
  return bytes;
}

std::u16string BytesParaTexto(std::string_view bytes, const TPaginaDeCodigo& pagina) {
  std::u16string texto(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) texto[i] = pagina[static_cast<unsigned char>(bytes[i])];
  return texto;
}

TTextoEmBytes TextoParaBytes(std::u16string_view texto) {
  TTextoEmBytes r{std::string(texto.size(), '\0'), KCp1252};
  std::bitset<256> tomados;
  bool outros = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const int b = ByteAnsi(texto[i]);
    if (b < 0) {
      outros = true;
      continue;
    }
    tomados.set(static_cast<std::size_t>(b));
    r.Bytes[i] = static_cast<char>(b);
  }
  if (!outros) return r;
  // The other characters, each on the first free byte above 0x7F, in the
  // order they first appear.
  std::size_t livre = 0x80;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char16_t c = texto[i];
    if (ByteAnsi(c) >= 0) continue;
    std::size_t b = 0x80;
    while (b < 0x100 && !(tomados[b] && r.Pagina[b] == c)) ++b;
    if (b == 0x100) {
      while (livre < 0x100 && tomados[livre]) ++livre;
      if (livre == 0x100) throw EFalha("Texto com caracteres demais fora da página de código 1252");
      b = livre;
      tomados.set(b);
      r.Pagina[b] = c;
    }
    r.Bytes[i] = static_cast<char>(b);
  }
  return r;
}

std::int32_t StrParaInt(std::string_view token, const TPaginaDeCodigo& pagina) {
  auto erro = [&] { return EFalha("'" + TextoParaUtf8(BytesParaTexto(token, pagina)) + "' is not a valid integer value"); };
  std::size_t i = 0;
  bool negativo = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negativo = token[i++] == '-';
  bool hexa = false;
  if (i < token.size() && (token[i] == '$' || token[i] == 'x' || token[i] == 'X')) {
    hexa = true;
    ++i;
  } else if (i + 1 < token.size() && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
    hexa = true;
    i += 2;
  }
  if (i == token.size()) throw erro();
  std::uint64_t valor = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hexa && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hexa && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else throw erro();
    valor = valor * (hexa ? 16 : 10) + static_cast<std::uint64_t>(d);
    if (valor > (hexa ? 0xFFFFFFFFull : 0x80000000ull)) throw erro();
  }
  if (hexa) {
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(valor));
    return negativo ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
  }
  if (!negativo && valor > 0x7FFFFFFFull) throw erro();
  return negativo ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(valor)) : static_cast<std::int32_t>(valor);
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
    // A run of ASCII (all of a photo's hexadecimal or Base64 text) narrowed
    // at once: a photo is hundreds of kilobytes.
    std::size_t fim = i;
    while (fim < texto.size() && texto[fim] < 0x80) ++fim;
    if (fim > i) {
      const std::size_t antes = r.size();
      r.resize(antes + (fim - i));
      std::transform(texto.begin() + static_cast<std::ptrdiff_t>(i), texto.begin() + static_cast<std::ptrdiff_t>(fim),
                     r.begin() + static_cast<std::ptrdiff_t>(antes), [](char16_t c) { return static_cast<char>(c); });
      i = fim - 1;
      continue;
    }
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
