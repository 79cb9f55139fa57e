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
constexpr std::array<TColor, 31> KCoresSistema = {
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
constexpr std::uint64_t KMaxBytesPixels = std::uint64_t{256} << 20;

}  // namespace

TColor CorDoSistema(TColor cor) {
  // Indices past the table give black, as the system does for unknown ones.
  const unsigned indice = static_cast<std::uint32_t>(cor) & 0xFFu;
  return indice < KCoresSistema.size() ? KCoresSistema[indice] : 0;
}

// ---------------------------------------------------------------- TBitmap

void TBitmap::SetWidth(int largura) { Redimensionar(largura, FHeight); }
void TBitmap::SetHeight(int altura) { Redimensionar(FWidth, altura); }
void TBitmap::SetSize(int largura, int altura) { Redimensionar(largura, altura); }

void TBitmap::ConferirTamanho(int largura, int altura) {
  if (largura < 0 || altura < 0) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Tamanho de imagem inválido (%d x %d)", largura, altura);
    throw EFalha(msg);
  }
  if (largura != 0 && altura != 0) {
    const std::uint64_t bytesLinha = std::uint64_t(largura) * 4;
    if (std::uint64_t(altura) > KMaxBytesPixels / bytesLinha) throw EFalha("Out of system resources");
  }
}

void TBitmap::Redimensionar(int largura, int altura) {
  ConferirTamanho(largura, altura);
  if (largura == FWidth && altura == FHeight) return;
  std::vector<std::uint32_t> novos;
  if (largura != 0 && altura != 0) {
    try {
      novos.assign(std::size_t(largura) * std::size_t(altura), 0xFFFFFFu);
    } catch (const std::bad_alloc&) {
      throw EFalha("Out of system resources");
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
  if (y < 0 || y >= FHeight || FPixels.empty()) throw EFalha("Scan line index out of range");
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

EFalha ErroIndiceDaLista(int indice) {
  char msg[64];
  std::snprintf(msg, sizeof msg, "List index out of bounds (%d)", indice);
  return EFalha(msg);
}

const std::u16string& TStringList::Strings(int indice) const {
  if (indice < 0 || indice >= Count()) throw ErroIndiceDaLista(indice);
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
