// Colours, bitmaps and line lists: the value types shared by the XPM codec,
// the photo payload codecs and the main window.
//
// TColor is a signed 32-bit value laid out as $00BBGGRR (red in the low byte).
// Negative values name system colours: the low byte indexes the system colour
// table, resolved to RGB at the moment a pixel is set.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FalhaComTexto.h"
#include "Texto.h"  // the text conversions, for the codec's users too

using TColor = std::int32_t;

constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);  // system colour 15
constexpr TColor clAutomatico = 0x20000000;  // transparent colour "automatic"
constexpr TColor clBranco = 0xFFFFFF;
constexpr TColor clCinzaClaro = 0xC0C0C0;  // disabled rendering, light half
constexpr TColor clCinzaEscuro = 0x808080;  // disabled rendering, dark half
constexpr TColor clInvalido = -1;  // GetPixel outside the bitmap, as GDI answers

// RGB ($00BBGGRR) of a system colour (any negative value), looked up by its
// low byte in our fixed system colour table.
TColor CorDoSistema(TColor cor);

// RGB ($00BBGGRR) of a colour: system colours through CorDoSistema; others
// pass unchanged. Inline: every pixel and colour read goes through it.
inline TColor CorParaRGB(TColor cor) { return cor >= 0 ? cor : CorDoSistema(cor); }

// Raster image with 32-bit pixel storage holding $00BBGGRR per pixel.
// A new bitmap is 0 x 0; storage exists once both sizes are non-zero and
// starts white. A negative size, or storage beyond the bound of a display
// bitmap, fails ("Out of system resources") before anything is allocated.
class TBitmap {
public:
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetWidth(int largura);
  void SetHeight(int altura);
  void SetSize(int largura, int altura);
  // Fails as sizing a bitmap to largura x altura would, without allocating.
  static void ConferirTamanho(int largura, int altura);

  // Stores the resolved RGB value of cor. Outside the bitmap nothing happens,
  // as with GDI.
  void SetPixel(int x, int y, TColor cor);
  // The stored value, $00BBGGRR; clInvalido outside the bitmap.
  TColor GetPixel(int x, int y) const;
  // Row y, Width() values of $00BBGGRR, row 0 at the top; fails with
  // "Scan line index out of range" outside the storage.
  const std::uint32_t* ScanLine(int y) const;
  std::uint32_t* ScanLine(int y);

  bool Transparent = false;
  TColor TransparentColor = clAutomatico;  // automatic: the bottom-left pixel
  // The RGB value drawing leaves out: the bottom-left pixel when automatic.
  TColor CorTransparenteRGB() const;

  bool operator==(const TBitmap&) const = default;

private:
  void Redimensionar(int largura, int altura);
  int FWidth = 0;
  int FHeight = 0;
  std::vector<std::uint32_t> FPixels;
};

// The failure of reading line `indice` of a list that has no such line:
// "List index out of bounds (%d)".
EFalha ErroIndiceDaLista(int indice);

// Ordered list of UTF-16 lines, indexed from 0.
class TStringList {
public:
  int Count() const { return static_cast<int>(FLinhas.size()); }
  // Fails with "List index out of bounds (%d)" outside 0..Count()-1.
  const std::u16string& Strings(int indice) const;
  void Add(std::u16string linha) { FLinhas.push_back(std::move(linha)); }
  void Clear() { FLinhas.clear(); }
  // Splits at CR, LF or CR LF; a NUL ends the text.
  void SetText(std::u16string_view texto);
  // The same for 8-bit text in the ANSI code page: SetText(AnsiParaTexto(b)),
  // without the whole text's UTF-16 copy.
  void SetTextAnsi(std::string_view bytes);
  // Every line followed by CR LF, the last one included.
  std::u16string Text() const;

private:
  std::vector<std::u16string> FLinhas;
};
