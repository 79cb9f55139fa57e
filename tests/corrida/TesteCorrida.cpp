// The run's rules that need neither a window nor a database.
#include <utility>

#include <gtest/gtest.h>

#include "Corrida.h"
#include "Texto.h"

namespace {

TEST(Classificacao, SoOPrefixoExatoContaComoConvertida) {
  const std::pair<std::u16string, bool> casos[] = {
      {u"/9j/", true},           {u"/9j/4AAQSkZJRg==", true}, {u"/9J/4AAQ", false}, {u" /9j/4AAQ", false},
      {u"/9j", false},           {u"", false},               {u"789C", false},      {u"/9j/\n", true},
  };
  for (const auto& [valor, convertida] : casos)
    EXPECT_EQ(FotoConvertida(valor), convertida) << TextoParaUtf8(valor);
}

// One share for the bar and the terminal: clamped to the range, rounded down,
// and exact where position and count are whole numbers (29 of 100 is 29 %,
// where 0.29 * 100 would fall just short).
TEST(ParteFeita, PercentualArredondadoParaBaixoEForaDaFaixa) {
  struct TCaso {
    double maximo, posicao;
    int percentual;
    double parte;
  };
  const TCaso casos[] = {
      {100, 0, 0, 0},      {10, 5, 50, 0.5},    {3, 1, 33, 1.0 / 3},  {3, 2, 66, 2.0 / 3}, {3, 3, 100, 1},
      {10, 15, 100, 1},    {10, -3, 0, 0},      {0, 0, 0, 0},         {0, 1, 0, 0},        {-5, 1, 0, 0},
      {100, 29, 29, 0.29}, {100, 57, 57, 0.57}, {1000, 9, 0, 0.009},
      {2147483647, 2147483646, 99, 2147483646.0 / 2147483647},
  };
  for (const TCaso& c : casos) {
    EXPECT_EQ(PercentualFeito(c.posicao, c.maximo), c.percentual) << c.posicao << " de " << c.maximo;
    EXPECT_DOUBLE_EQ(ParteFeita(c.posicao, c.maximo), c.parte) << c.posicao << " de " << c.maximo;
  }
  // Every whole position of a count: the percentage of exact integer arithmetic.
  for (int maximo : {7, 24, 100, 1000, 4999})
    for (int posicao = 0; posicao <= maximo; ++posicao)
      ASSERT_EQ(PercentualFeito(posicao, maximo), static_cast<int>(posicao * 100LL / maximo)) << posicao << "/" << maximo;
}

}  // namespace
