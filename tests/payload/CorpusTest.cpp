// The real photographs of the corpus: payloads made by Python's zlib decode
// to the photo's pixels, and the new payload is byte for byte what cjpeg
// makes of the same pixels. Then lumetra-foto's decodificar and converter,
// run from outside like an operator would.
#include <gtest/gtest.h>

#include <string>

#include "Apoio.h"
#include "PayloadFoto.h"

namespace {

using apoio::RodarFoto;


class CorpusTest : public testing::Test {
protected:
  void SetUp() override {
    Nomes = apoio::NomesCorpus();
    ASSERT_GE(Nomes.size(), 10u) << "corpus missing at LUMETRA_CORPUS=" << apoio::PastaCorpus();
  }
  std::vector<std::string> Nomes;
};

TEST_F(CorpusTest, PayloadDoZlibDoPythonDaOsPixelsDaFoto) {
  for (const auto& nome : Nomes) {
    const auto f = apoio::LerFotoCorpus(nome);
    const auto b = HexParaBitmap(Utf8ParaTexto(f.Hex), f.Tamanho);
    EXPECT_TRUE(apoio::MesmosPixels(*b, apoio::LerPpm(f.Ppm))) << nome;
  }
}

TEST_F(CorpusTest, JpegIgualAoDoCjpegByteAByte) {
  for (const auto& nome : Nomes) {
    const auto ppm = apoio::PastaCorpus() / (nome + ".ppm");
    const auto cjpeg = apoio::Base64DoCjpeg(ppm.string());
    ASSERT_EQ(cjpeg.Codigo, 0) << cjpeg.Erros;
    const std::u16string texto = BitmapParaBase64(apoio::LerPpm(apoio::LerArquivo(ppm)));
    EXPECT_EQ(TextoParaUtf8(texto), cjpeg.Saida) << nome;
  }
}

TEST_F(CorpusTest, DecodificarEscreveOPpmDaFoto) {
  for (const auto& nome : Nomes) {
    const auto f = apoio::LerFotoCorpus(nome);
    const auto r = RodarFoto({"decodificar", std::to_string(f.Tamanho)}, f.Hex);
    ASSERT_EQ(r.Codigo, 0) << nome << ": " << r.Erros;
    EXPECT_TRUE(r.Erros.empty()) << r.Erros;
    EXPECT_TRUE(apoio::MesmosPixels(apoio::LerPpm(r.Saida), apoio::LerPpm(f.Ppm))) << nome;
  }
}

TEST_F(CorpusTest, ConverterEscreveSoOTextoNovo) {
  for (const auto& nome : Nomes) {
    const auto f = apoio::LerFotoCorpus(nome);
    const auto r = RodarFoto({"converter", std::to_string(f.Tamanho)}, f.Hex);
    ASSERT_EQ(r.Codigo, 0) << nome << ": " << r.Erros;
    const auto ppm = apoio::PastaCorpus() / (nome + ".ppm");
    EXPECT_EQ(r.Saida, apoio::Base64DoCjpeg(ppm.string()).Saida)
        << nome;
  }
}

// Wrong words exit 2, failures exit 1; either way nothing reaches stdout.
TEST(ComandoFoto, FalhasNaoEscrevemNada) {
  // 2 x 2 image, zlib stream by Python (see LegadoTest.cpp).
  const std::string z6 =
      "789cd3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e5523252305"
      "230563054d201b21520205941d90d0cc0820670410330000b1a22a9840b2a40e50c946aad79b900eef81cee";
  const struct {
    std::vector<std::string> Argumentos;
    std::string Entrada;
    int Codigo;
    std::string Erro;  // first line of stderr
  } casos[] = {
      {{"decodificar"}, z6, 2, ""},
      {{"converter"}, z6, 2, ""},
      {{"decodificar", "136", "1"}, z6, 2, ""},
      {{"decodificar", "abc"}, z6, 2, ""},
      {{"converter", "13x"}, z6, 2, ""},
      {{"converter", ""}, z6, 2, ""},
      {{"converter", "1.5"}, z6, 2, ""},
      {{"decodificar", "99999999999999999999"}, z6, 2, ""},
      {{"decodificar", "136"}, "4G" + z6, 1, "Caracter inválido para conversão 4G."},
      {{"converter", "136"}, "\xC3\xA9" "0", 1, "Caracter inválido para conversão é0."},
      {{"converter", "136"}, "1f8b0800", 1, "data error."},
      // The whole pair reaches the terminal, a NUL in it included.
      {{"decodificar", "136"}, std::string("A\0", 2) + z6, 1, std::string("Caracter inválido para conversão A\0", 37)},
      {{"converter", "136"}, std::string("\0A", 2) + z6, 1, std::string("Caracter inválido para conversão \0A.", 38)},
      {{"decodificar", "0"}, z6, 1, "List index out of bounds (0)"},
      {{"converter", "-5"}, z6, 1, "stream error."},
      // A 0 x 1 image: its empty new payload would erase the photo from Valor.
      {{"converter", "68"},
       "789CD3D7528808F055D0D2E7E52A2E492CC94C5648CE482C52D0AA888EB5ADE6E5523250300441251D205B41215941D9000CC07C10516BCDCB050029A30E1B",
       1, "A foto não tem pixels: largura ou altura 0."},
  };
  for (const auto& c : casos) {
    const auto r = RodarFoto(c.Argumentos, c.Entrada);
    EXPECT_EQ(r.Codigo, c.Codigo) << apoio::Juntar(c.Argumentos) << ": " << r.Erros;
    EXPECT_EQ(r.Saida, "") << apoio::Juntar(c.Argumentos);
    if (!c.Erro.empty()) {
      EXPECT_EQ(r.Erros.substr(0, r.Erros.find('\n')), c.Erro) << apoio::Juntar(c.Argumentos);
    }
  }
  // And the same payload, well formed, succeeds.
  const auto r = RodarFoto({"converter", "136"}, z6);
  EXPECT_EQ(r.Codigo, 0) << r.Erros;
  EXPECT_EQ(r.Saida.substr(0, 4), "/9j/");
  EXPECT_NE(r.Saida.back(), '\n');
}

// Asked for, the usage and the version go to standard output with exit 0; the
// usage is the one a wrong call prints on standard error, followed by a blank
// line and what the database commands would use for a driver.
TEST(ComandoFoto, AjudaEVersaoNaSaidaPadrao) {
  const auto errada = RodarFoto({"xpm"});
  ASSERT_EQ(errada.Codigo, 2);
  for (const std::string pedido : {"--help", "-h"}) {
    const auto r = RodarFoto({pedido});
    EXPECT_EQ(r.Codigo, 0) << pedido;
    EXPECT_EQ(r.Saida.substr(0, errada.Erros.size() + 1), errada.Erros + "\n") << pedido;
    EXPECT_NE(r.Saida.find("ODBC", errada.Erros.size()), std::string::npos) << r.Saida;
    EXPECT_EQ(r.Erros, "") << pedido;
  }
  const auto versao = RodarFoto({"--version"});
  EXPECT_EQ(versao.Codigo, 0);
  EXPECT_EQ(versao.Saida, std::string("lumetra-foto ") + LUMETRA_VERSAO + "\n");
  EXPECT_EQ(versao.Erros, "");
  // Anything after them is a wrong call.
  for (const std::vector<std::string>& errado :
       {std::vector<std::string>{"--help", "converter"}, {"--version", "1"}, {"--ajuda"}}) {
    const auto r = RodarFoto(errado);
    EXPECT_EQ(r.Codigo, 2) << apoio::Juntar(errado);
    EXPECT_EQ(r.Saida, "") << apoio::Juntar(errado);
  }
}

}  // namespace
