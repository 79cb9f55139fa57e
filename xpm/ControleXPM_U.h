// The XPM codec for the photos' own dialect of the XPM text image format:
// the reader in ControleXPM_U.cpp, the writer in EscritorXPM.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Grafico.h"

class TLinhasXPM;

// One entry of the colour table: pixel symbol and its colour.
class TMapeamentoCor {
public:
  std::u16string FChar;
  TColor FCor = 0;
};

// How AbrirXPM draws the image: in its own colours, or greyed as a disabled
// control is.
enum class TAparencia : bool { Desabilitada, Habilitada };

class TControleXPM {
public:
  TControleXPM();
  ~TControleXPM();
  TControleXPM(const TControleXPM&) = delete;
  TControleXPM& operator=(const TControleXPM&) = delete;

  // Reads an XPM text given as lines; the bitmap belongs to the caller.
  std::unique_ptr<TBitmap> AbrirXPM(const TStringList& AArquivo, TAparencia aparencia);
  // The same for an XPM text of 8-bit characters in Windows-1252, taken as a
  // line list takes a text: lines end at CR, LF or CR LF, and a NUL ends it.
  std::unique_ptr<TBitmap> AbrirXPM(std::string_view textoAnsi, TAparencia aparencia);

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
  const std::vector<TMapeamentoCor>& ListaCores() const;

private:
  std::unique_ptr<TBitmap> Ler(TLinhasXPM& linhas, const TPaginaDeCodigo& pagina, TAparencia aparencia);
  void LerValores(std::string_view valores);
  void LerCores(int cores);
  void LerCor(std::string_view linha, std::u16string& simbolo, TColor& cor) const;
  TColor ConverterCor(std::string_view texto) const;
  static int HexParaInt(char16_t ch);
  std::unique_ptr<TBitmap> GerarBitmap() const;
  static std::string_view CopiarChars(std::string_view texto, int posicao, int quantos);
  static std::string_view CortarLinha(std::string_view linha);
  void LimparCores();
  static int Potencia(int base, int expoente);
  int IndiceCor(TColor cor) const;

  // The symbol alphabet as the old program kept it: 65 characters and a
  // closing NUL. Positions 0 to 63 are the writer's base-64 digits; the
  // number sign at 64 is never a digit and is kept only so that the alphabet
  // is the same array.
  std::u16string FConjuntoChar;
  // The colour table, each entry its colour and its symbol packed: one to
  // three characters of the writer's alphabet as base-64 digits and their
  // number (no character: 0), any other text as its place in FSimbolos. A
  // photo's thousands of entries then take no text each; ListaCores() makes
  // the TMapeamentoCor of them when asked.
  struct TEntrada {
    std::uint32_t Simbolo = 0;
    TColor FCor = 0;
  };
  std::vector<TEntrada> FListaCores;
  std::vector<std::u16string> FSimbolos;
  mutable std::vector<TMapeamentoCor> FMapeamentos;
  mutable bool FMapeados = true;
  TColor FCorTransparente = clBtnFace;
  int FLargura = 0;
  int FAltura = 0;
  int FCores = 0;
  int FCPP = 0;
  // The lines being read and the page of their bytes, borrowed for one
  // AbrirXPM.
  TLinhasXPM* FArquivo = nullptr;
  const TPaginaDeCodigo* FPagina = nullptr;
  bool FEnabled = false;
  // The writer's colour -> first table index, so that finding a colour does
  // not scan the table; rebuilt with the table.
  std::unordered_map<TColor, int> FIndiceCor;
};
