// Damaged texts: written texts with bytes changed, dropped or repeated either
// read or fail with a message; the reader never crashes or reads out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ControleXPM_U.h"
#include "Danificar.h"

namespace {

TEST(MutacaoXPM, DamagedTextsReadOrFailWithAMessage) {
  std::mt19937 g(42);
  const std::string trocas = "\" \r\n,c#0a&-$x9";
  int lidos = 0, falhas = 0;
  for (int rodada = 0; rodada < 3000; ++rodada) {
    const int largura = 1 + int(g() % 12), altura = 1 + int(g() % 6), cores = 2 + int(g() % 80);
    TBitmap b;
    b.SetSize(largura, altura);
    for (int y = 0; y < altura; ++y)
      for (int x = 0; x < largura; ++x) b.SetPixel(x, y, TColor((g() % unsigned(cores)) * 0x10101u));
    TControleXPM escritor;
    std::string texto = TextoParaAnsi(escritor.SalvarXPM(b));
    Danificar(texto, 1 + int(g() % 4), trocas, g);
    TStringList linhas;
    linhas.SetText(AnsiParaTexto(texto));
    TControleXPM leitor;
    try {
      const auto lido = leitor.AbrirXPM(linhas, rodada % 2 == 0 ? TAparencia::Habilitada : TAparencia::Desabilitada);
      ++lidos;
    } catch (const std::runtime_error& e) {
      ASSERT_STRNE(e.what(), "");
      ++falhas;
    }
  }
  EXPECT_GT(lidos, 0);
  EXPECT_GT(falhas, 0);
}

}  // namespace
