// The XPM codec for the photos' own dialect of the XPM text image format.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Grafico.h"

// The integer syntax of the values line: optional sign, then decimal digits,
// or hexadecimal digits after $, x, X, 0x or 0X (32 bits, read as signed).
// Fails with "'%s' is not a valid integer value".
int StrParaInt(std::u16string_view token);

// One entry of the colour table: pixel symbol and its colour.
class TMapeamentoCor {
public:
  std::u16string FChar;
  TColor FCor = 0;
};

class TControleXPM {
public:
  TControleXPM();
  ~TControleXPM();
  TControleXPM(const TControleXPM&) = delete;
  TControleXPM& operator=(const TControleXPM&) = delete;

  // Reads an XPM text given as lines; the bitmap belongs to the caller.
  std::unique_ptr<TBitmap> AbrirXPM(const TStringList& AArquivo, bool Enabled);
  // Reads an XPM text in the 8-bit code page with a new codec: the same bitmap,
  // or the same failure, as splitting it into lines (a NUL ends it) and
  // AbrirXPM, but a text in the writer's own shape is read where it lies,
  // without a line list or an entry per colour.
  static std::unique_ptr<TBitmap> AbrirXPMAnsi(std::string_view texto, bool Enabled);
  // Largest side, in pixels, of an image the writer takes: the size of the
  // photos the old payload holds. Its 32400 colours need at most three
  // symbol characters per pixel.
  static constexpr int KLadoMaximo = 180;
  // Writes a bitmap of at most KLadoMaximo x KLadoMaximo pixels; empty text
  // outside the limits.
  std::u16string SalvarXPM(const TBitmap& Imagem);

  TColor CorTransparente() const { return FCorTransparente; }
  void SetCorTransparente(TColor cor) { FCorTransparente = cor; }

  // Read-only views of the fields, for callers that inspect a codec's state.
  int Largura() const { return FLargura; }
  int Altura() const { return FAltura; }
  int Cores() const { return FCores; }
  int CPP() const { return FCPP; }
  const std::vector<std::unique_ptr<TMapeamentoCor>>& ListaCores() const { return FListaCores; }

private:
  std::unique_ptr<TBitmap> LerNoTexto(std::string_view texto);
  void LerValores(std::u16string_view valores);
  void LerCores(int cores);
  void LerCor(std::u16string_view linha, std::u16string& simbolo, TColor& cor) const;
  TColor ConverterCor(std::u16string_view texto) const;
  static int HexParaInt(char16_t ch);
  std::unique_ptr<TBitmap> GerarBitmap() const;
  static std::u16string_view CopiarChars(std::u16string_view texto, int posicao, int quantos);
  static std::u16string_view CortarLinha(std::u16string_view linha);
  void LimparCores();
  static int Potencia(int base, int expoente);
  int IndiceCor(TColor cor) const;

  // The symbol alphabet as the old program kept it: 65 characters and a
  // closing NUL. Positions 0 to 63 are the writer's base-64 digits
  // (KDigitosSimbolo in the .cpp); the number sign at 64 is never a digit and is kept
  // only so that the alphabet is the same array.
  std::u16string FConjuntoChar;
  std::vector<std::unique_ptr<TMapeamentoCor>> FListaCores;
  TColor FCorTransparente = clBtnFace;
  int FLargura = 0;
  int FAltura = 0;
  int FCores = 0;
  int FCPP = 0;
  const TStringList* FArquivo = nullptr;
  bool FEnabled = false;
  // The writer's colour -> first table index, so that finding a colour does
  // not scan the table; rebuilt with the table.
  std::unordered_map<TColor, int> FIndiceCor;
};
