// The XPM codec for the photos' own dialect of the XPM text image format:
// the reader in ControleXPM_U.cpp, the writer in EscritorXPM.cpp, the pixel
// symbols they share in AlfabetoXPM.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Grafico.h"

// How AbrirXPM draws the image: in its own colours, or greyed as a disabled
// control is.
enum class TAparencia : bool { Desabilitada, Habilitada };

class TControleXPM {
public:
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

  // The four numbers of the last values line read (each kept until a values
  // line gives it again, a failure included), the characters per pixel also
  // of the last image written.
  int Largura() const { return FLargura; }
  int Altura() const { return FAltura; }
  int Cores() const { return FCores; }
  int CPP() const { return FCPP; }

private:
  // One AbrirXPM: its lines, their page, the appearance and the colour table
  // live in it, not in the codec.
  class TLeitor;

  TColor FCorTransparente = clBtnFace;
  int FLargura = 0;
  int FAltura = 0;
  int FCores = 0;
  int FCPP = 0;
};
