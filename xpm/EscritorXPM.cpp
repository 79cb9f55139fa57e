// The writer of the photos' XPM dialect (the layout is described at the top
// of ControleXPM_U.cpp): a bitmap of at most KLadoMaximo x KLadoMaximo
// pixels, its distinct colours numbered in order of first appearance, each
// number written as the fewest base-64 digits of the symbol alphabet
// (AlfabetoXPM.h) that can number them all.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "AlfabetoXPM.h"
#include "ControleXPM_U.h"

namespace {

constexpr char16_t KHexa[] = u"0123456789ABCDEF";

}  // namespace

std::u16string TControleXPM::SalvarXPM(const TBitmap& Imagem) {
  const int largura = Imagem.Width(), altura = Imagem.Height();
  if (largura > TControleXPM::KLadoMaximo || altura > TControleXPM::KLadoMaximo || largura <= 0 || altura <= 0) return {};

  // Colours in order of first appearance, rows from the top; each pixel the
  // number of its colour.
  std::vector<TColor> cores;
  std::unordered_map<TColor, std::uint32_t> numeroDaCor;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(largura) * altura);
  for (int y = 0; y < altura; ++y) {
    const std::uint32_t* linha = Imagem.ScanLine(y);
    for (int x = 0; x < largura; ++x) {
      const auto cor = static_cast<TColor>(linha[x] & 0xFFFFFFu);  // as a pixel is read
      const auto [achado, nova] = numeroDaCor.try_emplace(cor, static_cast<std::uint32_t>(cores.size()));
      if (nova) cores.push_back(cor);
      pixels.push_back(achado->second);
    }
  }
  const int numCores = static_cast<int>(cores.size());
  FCPP = DigitosParaNumerar(numCores);
  const std::size_t cpp = static_cast<std::size_t>(FCPP);

  // Colour n's symbol at n * cpp.
  std::u16string simbolos(std::size_t(numCores) * cpp, u'\0');
  for (int n = 0; n < numCores; ++n) EscreverSimbolo(std::uint32_t(n), FCPP, simbolos.data() + std::size_t(n) * cpp);

  std::u16string texto;
  texto.reserve(64 + std::size_t(numCores) * 20 + std::size_t(altura) * (std::size_t(largura) * cpp + 6));
  auto linhaFeita = [&] { texto += u"\r\n"; };
  texto += u"/* XPM */";
  linhaFeita();
  texto += u"static char *ImgQuintaval_xpm[]={";
  linhaFeita();
  char valores[64];
  std::snprintf(valores, sizeof valores, "\"%d %d %d %d\",", largura, altura, numCores, FCPP);
  texto += AnsiParaTexto(valores);
  linhaFeita();
  for (int n = 0; n < numCores; ++n) {
    // "\"      c #RRGGBB\",", its first cpp characters overwritten by the
    // symbol, then one more double quote in front.
    const TColor cor = cores[std::size_t(n)];
    const int componentes[3] = {cor % 256, (cor / 256) % 256, cor / 65536};
    char16_t linha[] = u"\"      c #RRGGBB\",";
    for (int k = 0; k < 3; ++k) {
      linha[10 + 2 * k] = KHexa[componentes[k] / 16];
      linha[11 + 2 * k] = KHexa[componentes[k] % 16];
    }
    simbolos.copy(linha, cpp, std::size_t(n) * cpp);
    texto += u'"';
    texto += linha;
    linhaFeita();
  }
  std::size_t p = 0;
  for (int y = 0; y < altura; ++y) {
    texto += u'"';
    for (int x = 0; x < largura; ++x) texto.append(simbolos, std::size_t(pixels[p++]) * cpp, cpp);
    texto += y + 1 < altura ? u"\"," : u"\"};";
    linhaFeita();
  }
  return texto;
}
