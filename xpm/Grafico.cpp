// Colours, bitmaps and line lists.
//
// System colours come from a fixed table of our own (the desktop defaults of
// a current Windows), so every machine resolves them alike; a pixel keeps the
// RGB value it was given, never the system colour itself.
#include "Grafico.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr TColor Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// The system colour table, indices 0 to 30, $00BBGGRR.
constexpr std::array<TColor, 31> kCoresSistema = {
    Rgb(200, 200, 200),  //  0 scroll bar
    Rgb(0, 0, 0),        //  1 desktop background
    Rgb(153, 180, 209),  //  2 active caption
    Rgb(191, 205, 219),  //  3 inactive caption
    Rgb(240, 240, 240),  //  4 menu
    Rgb(255, 255, 255),  //  5 window
    Rgb(100, 100, 100),  //  6 window frame
    Rgb(0, 0, 0),        //  7 menu text
    Rgb(0, 0, 0),        //  8 window text
    Rgb(0, 0, 0),        //  9 caption text
    Rgb(180, 180, 180),  // 10 active border
    Rgb(244, 247, 252),  // 11 inactive border
    Rgb(171, 171, 171),  // 12 application workspace
    Rgb(0, 120, 215),    // 13 highlight
    Rgb(255, 255, 255),  // 14 highlight text
    Rgb(240, 240, 240),  // 15 button face: the codec's "none" pixels
    Rgb(160, 160, 160),  // 16 button shadow
    Rgb(109, 109, 109),  // 17 grey text
    Rgb(0, 0, 0),        // 18 button text
    Rgb(0, 0, 0),        // 19 inactive caption text
    Rgb(255, 255, 255),  // 20 button highlight
    Rgb(105, 105, 105),  // 21 3D dark shadow
    Rgb(227, 227, 227),  // 22 3D light
    Rgb(0, 0, 0),        // 23 tooltip text
    Rgb(255, 255, 225),  // 24 tooltip background
    Rgb(0, 0, 0),        // 25 (unused index)
    Rgb(0, 102, 204),    // 26 hot-tracked item
    Rgb(185, 209, 234),  // 27 active caption gradient
    Rgb(215, 228, 242),  // 28 inactive caption gradient
    Rgb(51, 153, 255),   // 29 menu highlight
    Rgb(240, 240, 240),  // 30 menu bar
};

// Largest pixel store a bitmap may take: 256 MiB (64 Mi pixels, 8192 x 8192).
// A display bitmap lives in limited system memory; far above any photo, and
// low enough that a hostile size fails at once instead of exhausting memory.
constexpr std::uint64_t kMaxBytesPixels = std::uint64_t{256} << 20;

// Bytes 0x80 to 0x9F of Windows-1252; the five undefined bytes map to the
// C1 control of the same value, as the system's conversion does.
constexpr std::array<char16_t, 32> kCp1252Alto = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Every byte's character, so that converting is one look-up per byte.
constexpr std::array<char16_t, 256> TabelaCp1252() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = (b >= 0x80 && b <= 0x9F) ? kCp1252Alto[b - 0x80] : char16_t(b);
  return t;
}
constexpr std::array<char16_t, 256> kCp1252 = TabelaCp1252();

}  // namespace

TColor CorParaRGB(TColor cor) {
  if (cor >= 0) return cor;
  // Indices past the table give black, as the system does for unknown ones.
  const unsigned indice = static_cast<std::uint32_t>(cor) & 0xFFu;
  return indice < kCoresSistema.size() ? kCoresSistema[indice] : 0;
}

// ---------------------------------------------------------------- TBitmap

void TBitmap::SetWidth(int largura) { Redimensionar(largura, FHeight); }
void TBitmap::SetHeight(int altura) { Redimensionar(FWidth, altura); }
void TBitmap::SetSize(int largura, int altura) { Redimensionar(largura, altura); }

void TBitmap::Redimensionar(int largura, int altura) {
  if (largura < 0 || altura < 0) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Tamanho de imagem inválido (%d x %d)", largura, altura);
    throw std::runtime_error(msg);
  }
  if (largura == FWidth && altura == FHeight) return;
  std::vector<std::uint32_t> novos;
  if (largura != 0 && altura != 0) {
    const std::uint64_t bytesLinha = std::uint64_t(largura) * 4;
    if (std::uint64_t(altura) > kMaxBytesPixels / bytesLinha) throw std::runtime_error("Out of system resources");
    try {
      novos.assign(std::size_t(largura) * std::size_t(altura), 0xFFFFFFu);
    } catch (const std::bad_alloc&) {
      throw std::runtime_error("Out of system resources");
    }
    // What was drawn stays where both sizes overlap.
    if (!FPixels.empty()) {
      const int w = std::min(largura, FWidth), h = std::min(altura, FHeight);
      for (int y = 0; y < h; ++y)
        std::copy_n(FPixels.begin() + std::size_t(y) * FWidth, w, novos.begin() + std::size_t(y) * largura);
    }
  }
  FPixels = std::move(novos);
  FWidth = largura;
  FHeight = altura;
}

void TBitmap::SetPixel(int x, int y, TColor cor) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  // The store holds $00BBGGRR: bits above blue are not kept.
  FPixels[std::size_t(y) * FWidth + x] = static_cast<std::uint32_t>(CorParaRGB(cor)) & 0xFFFFFFu;
}

TColor TBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clInvalido;
  return static_cast<TColor>(FPixels[std::size_t(y) * FWidth + x] & 0xFFFFFFu);
}

const std::uint32_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight || FPixels.empty()) throw std::runtime_error("Scan line index out of range");
  return FPixels.data() + std::size_t(y) * FWidth;
}

std::uint32_t* TBitmap::ScanLine(int y) {
  return const_cast<std::uint32_t*>(static_cast<const TBitmap&>(*this).ScanLine(y));
}

TColor TBitmap::CorTransparenteRGB() const {
  if (TransparentColor == clAutomatico) return FHeight > 0 ? GetPixel(0, FHeight - 1) : clInvalido;
  return CorParaRGB(TransparentColor);
}

// ------------------------------------------------------------ TStringList

const std::u16string& TStringList::Strings(int indice) const {
  if (indice < 0 || indice >= Count()) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "List index out of bounds (%d)", indice);
    throw std::runtime_error(msg);
  }
  return FLinhas[std::size_t(indice)];
}

void TStringList::SetText(std::u16string_view texto) {
  FLinhas.clear();
  const std::size_t fim = std::min(texto.find(u'\0'), texto.size());
  std::size_t i = 0;
  while (i < fim) {
    std::size_t j = i;
    while (j < fim && texto[j] != u'\r' && texto[j] != u'\n') ++j;
    FLinhas.emplace_back(texto.substr(i, j - i));
    if (j < fim && texto[j] == u'\r') ++j;
    if (j < fim && texto[j] == u'\n') ++j;
    i = j;
  }
}

void TStringList::SetTextAnsi(std::string_view bytes) {
  FLinhas.clear();
  const void* nulo = std::memchr(bytes.data(), '\0', bytes.size());
  const std::size_t fim = nulo ? static_cast<const char*>(nulo) - bytes.data() : bytes.size();
  const char* const base = bytes.data();
  std::size_t i = 0;
  while (i < fim) {
    // The line ends at the first LF or, before it, the first CR.
    const void* lf = std::memchr(base + i, '\n', fim - i);
    std::size_t j = lf ? static_cast<const char*>(lf) - base : fim;
    if (const void* cr = std::memchr(base + i, '\r', j - i)) j = static_cast<const char*>(cr) - base;
    FLinhas.push_back(AnsiParaTexto(bytes.substr(i, j - i)));
    if (j < fim && bytes[j] == '\r') ++j;
    if (j < fim && bytes[j] == '\n') ++j;
    i = j;
  }
}

std::u16string TStringList::Text() const {
  std::size_t total = 0;
  for (const auto& l : FLinhas) total += l.size() + 2;
  std::u16string texto;
  texto.reserve(total);
  for (const auto& l : FLinhas) {
    texto += l;
    texto += u"\r\n";
  }
  return texto;
}

// ---------------------------------------------------------- code page 1252

std::u16string AnsiParaTexto(std::string_view bytes) {
  std::u16string texto(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) texto[i] = kCp1252[static_cast<unsigned char>(bytes[i])];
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
    for (std::size_t k = 0; k < kCp1252Alto.size(); ++k)
      if (kCp1252Alto[k] == c) {
        bytes[i] = static_cast<char>(0x80 + k);
        break;
      }
  }
  return bytes;
}

// ------------------------------------------------------------------ UTF-8

std::string TextoParaUtf8(std::u16string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char32_t c = texto[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 && texto[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (texto[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      r += char(c);
    } else if (c < 0x800) {
      r += char(0xC0 | (c >> 6));
      r += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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
    char32_t c = 0xFFFD;
    std::size_t usados = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      c = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
      usados = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      usados = 3;
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;  // overlong or surrogate
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
      usados = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      r += char16_t(0xD800 + (c >> 10));
      r += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      r += char16_t(c);
    }
    i += usados;
  }
  return r;
}
