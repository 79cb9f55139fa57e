// The copy's file on its own: what is kept comes back as it was, a row kept
// again replaces the first, a restore never makes a file; the digest is
// SHA-256 of the text's UTF-8, as sha256sum computes it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Comum.h"
#include "Copia.h"
#include "Texto.h"

namespace {

TEST(Copia, ResumoEOSha256DoTextoEmUtf8) {
  for (const std::u16string& texto : {std::u16string(), std::u16string(u"/9j/4AAQSkZJRg=="), std::u16string(u"ação"),
                                      std::u16string(100000, u'A')}) {
    const std::string esperado = testes::Executar({"sha256sum"}, TextoParaUtf8(texto)).substr(0, 64);
    EXPECT_EQ(ResumoValor(texto), esperado) << TextoParaUtf8(texto).substr(0, 20);
  }
}

TEST(Copia, GuardadaVoltaComoEraESubstituidaAoGuardarDeNovo) {
  const testes::TPastaTemporaria pasta("lumetra-copia-arquivo");
  const std::string arquivo = pasta / "copia.db";
  EXPECT_THROW(TCopia(arquivo, TAberturaCopia::SoExistente), std::exception);
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  {
    TCopia copia(arquivo, TAberturaCopia::CriarSeFaltar);
    copia.Guardar({"Id = 1", u"78DA00", 10, 4, ResumoValor(u"/9j/")});
    copia.Guardar({"Nome = 'O''Brien', Id = 2", u"78DA01", std::nullopt, 5, ResumoValor(u"/9j/x")});
    copia.Guardar({"Id = 1", u"78DA02", 12, 6, ResumoValor(u"/9j/yy")});
  }
  TCopia copia(arquivo, TAberturaCopia::SoExistente);
  EXPECT_EQ(copia.Quantidade(), 2);
  const auto primeira = copia.Procurar("Id = 1");
  ASSERT_TRUE(primeira);
  EXPECT_EQ(primeira->Valor, u"78DA02");
  EXPECT_EQ(primeira->Tamanho, 12);
  EXPECT_EQ(primeira->TamanhoNovo, 6);
  EXPECT_EQ(primeira->ResumoNovo, ResumoValor(u"/9j/yy"));
  const auto segunda = copia.Procurar("Nome = 'O''Brien', Id = 2");
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->Tamanho, std::nullopt);
  EXPECT_FALSE(copia.Procurar("Id = 3"));
  EXPECT_EQ(copia.Chaves(), (std::vector<std::string>{"Nome = 'O''Brien', Id = 2", "Id = 1"}));
}

}  // namespace
