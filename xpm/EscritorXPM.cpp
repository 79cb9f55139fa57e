// The writer of the photos' XPM dialect (the layout is described at the top
// of ControleXPM_U.cpp): a bitmap of at most KLadoMaximo x KLadoMaximo
// pixels, its distinct colours numbered in order of first appearance, each
// number written as the fewest base-64 digits of the symbol alphabet that can
// number them all.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ControleXPM_U.h"

namespace {

constexpr char16_t KHexa[] = u"0123456789ABCDEF";

}  // namespace

int TControleXPM::Potencia(int base, int expoente) {
  int resultado = 1;
  for (int k = 0; k < expoente; ++k) resultado *= base;
  return resultado;
}

int TControleXPM::IndiceCor(TColor cor) const {
  const auto achado = FIndiceCor.find(cor);
  return achado != FIndiceCor.end() ? achado->second : 0;
}

std::u16string TControleXPM::SalvarXPM(const TBitmap& Imagem) {
  const int largura = Imagem.Width(), altura = Imagem.Height();
  if (largura > TControleXPM::KLadoMaximo || altura > TControleXPM::KLadoMaximo || largura <= 0 || altura <= 0) return {};
  LimparCores();

  // Colours in order of first appearance, rows from the top.
  std::vector<TColor> pixels;
  pixels.reserve(std::size_t(largura) * altura);
  for (int y = 0; y < altura; ++y) {
    const std::uint32_t* linha = Imagem.ScanLine(y);
    for (int x = 0; x < largura; ++x) {
      const auto cor = static_cast<TColor>(linha[x] & 0xFFFFFFu);  // as a pixel is read
      if (FIndiceCor.try_emplace(cor, static_cast<int>(FListaCores.size())).second) {
        FListaCores.push_back({0, cor});  // no symbol: the writer's come from the place
      }
      pixels.push_back(cor);
    }
  }
  const int cores = static_cast<int>(FListaCores.size());

  // Fewest base-64 digits that number the colours. The logarithm alone can
  // land a hair off an exact power (64, 4096): integer powers settle it.
  const double t = std::log(double(cores)) / std::log(64.0);
  int cpp = static_cast<int>(t);
  if (cpp != t) ++cpp;
  while (cpp > 0 && Potencia(64, cpp - 1) >= cores) --cpp;
  while (Potencia(64, cpp) < cores) ++cpp;
  FCPP = cpp;

  std::vector<std::u16string> simbolos(static_cast<std::size_t>(cores));
  for (int i = 0; i < cores; ++i) {
    int u = i;
    for (int k = 1; k <= FCPP; ++k) {
      const int w = Potencia(64, FCPP - k);
      simbolos[std::size_t(i)].push_back(FConjuntoChar[std::size_t(u / w)]);
      u %= w;
    }
  }

  std::u16string texto;
  texto.reserve(64 + std::size_t(cores) * 20 + std::size_t(altura) * (std::size_t(largura) * FCPP + 6));
  auto linhaFeita = [&] { texto += u"\r\n"; };
  texto += u"/* XPM */";
  linhaFeita();
  texto += u"static char *ImgQuintaval_xpm[]={";
  linhaFeita();
  char valores[64];
  std::snprintf(valores, sizeof valores, "\"%d %d %d %d\",", largura, altura, cores, FCPP);
  texto += AnsiParaTexto(valores);
  linhaFeita();
  for (int i = 0; i < cores; ++i) {
    // "\"      c #RRGGBB\",", its first FCPP characters overwritten by the
    // symbol, then one more double quote in front.
    const TColor cor = FListaCores[std::size_t(i)].FCor;
    const int componentes[3] = {cor % 256, (cor / 256) % 256, cor / 65536};
    char16_t linha[] = u"\"      c #RRGGBB\",";
    for (int k = 0; k < 3; ++k) {
      linha[10 + 2 * k] = KHexa[componentes[k] / 16];
      linha[11 + 2 * k] = KHexa[componentes[k] % 16];
    }
    const std::u16string& simbolo = simbolos[std::size_t(i)];
    std::copy(simbolo.begin(), simbolo.end(), linha);
    texto += u'"';
    texto += linha;
    linhaFeita();
  }
  std::size_t p = 0;
  for (int y = 0; y < altura; ++y) {
    texto += u'"';
    for (int x = 0; x < largura; ++x) texto += simbolos[std::size_t(IndiceCor(pixels[p++]))];
    texto += y + 1 < altura ? u"\"," : u"\"};";
    linhaFeita();
  }
  return texto;
}
