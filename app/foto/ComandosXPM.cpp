// ler-xpm and salvar-xpm: the XPM codec from the command line, PPM on the
// other side.
#include <cstdio>
#include <memory>

#include "Comandos.h"
#include "ControleXPM_U.h"
#include "Ppm.h"

void ComandoLerXpm(const TArgumentos& args) {
  bool desabilitado = false;
  for (const auto& a : args) {
    if (a == "--desabilitado" && !desabilitado) desabilitado = true;
    else throw EErroUso("ler-xpm: argumento não reconhecido: " + a);
  }
  // The text arrives as 8-bit characters of the system code page.
  TStringList linhas;
  linhas.SetTextAnsi(LerEntradaInteira());
  TControleXPM controle;
  const std::unique_ptr<TBitmap> imagem = controle.AbrirXPM(linhas, desabilitado ? TAparencia::Desabilitada : TAparencia::Habilitada);
  EscreverSaida(BitmapParaPpm(*imagem));
}

void ComandoSalvarXpm(const TArgumentos& args) {
  if (!args.empty()) throw EErroUso("salvar-xpm: argumento não reconhecido: " + args.front());
  const TBitmap imagem = PpmParaBitmap(LerEntradaInteira());
  // The writer answers an image outside its limits with an empty text; say why.
  if (imagem.Width() < 1 || imagem.Height() < 1 || imagem.Width() > TControleXPM::KLadoMaximo ||
      imagem.Height() > TControleXPM::KLadoMaximo) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "A imagem de %d x %d pixels está fora dos limites do XPM (de 1 x 1 a %d x %d)",
                  imagem.Width(), imagem.Height(), TControleXPM::KLadoMaximo, TControleXPM::KLadoMaximo);
    throw EFalha(msg);
  }
  TControleXPM controle;
  EscreverSaida(TextoParaAnsi(controle.SalvarXPM(imagem)));
}
