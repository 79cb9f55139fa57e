// The real program on a real X server (Xvfb), worked with xdotool as a person
// would; the screenshots stay in the build folder for people to look at.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Fotos.h"

namespace {

std::string Pixel(const std::string& imagem, int x, int y) {
  return testes::Executar(
      {"convert", imagem, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
}

TEST(Xvfb, JanelaRealConverteEGuardaAsCapturas) {
  testes::TPastaTemporaria pasta("lumetra-xvfb");
  testes::ConfigurarODBC(pasta.Caminho(), {{"SQL Server", testes::KDriverSQLite, ""}});
  const std::vector<TFotoCorpus> fotos = CarregarFotos({"coffee-inteira", "rocket-media", "coins-mini", "retina-inteira"});
  const std::string banco = pasta / "fotos.db";
  testes::SQLite(banco, testes::SqlFoto({fotos[0].Antiga(), fotos[1].Convertida(), fotos[2].Antiga(), fotos[3].Antiga()}));

  const std::string capturas = LUMETRA_CAPTURAS;
  std::filesystem::remove_all(capturas);
  const std::string saida =
      testes::Executar({"bash", LUMETRA_FONTES "/scripts/janela-xvfb.sh", LUMETRA_PROGRAMA, "localhost", banco, capturas});
  EXPECT_NE(saida.find("tempo_s="), std::string::npos) << saida;

  const std::vector<TLinhaLida> esperadas = {Lida(fotos[0].Convertida()), Lida(fotos[1].Convertida()),
                                             Lida(fotos[2].Convertida()), Lida(fotos[3].Convertida())};
  EXPECT_EQ(InterpretarFoto(testes::SQLite(banco, KSqlLerFoto)), esperadas);

  // The window as drawn: its client area, the style's face and a field.
  const std::string janela = capturas + "/janela.png";
  EXPECT_EQ(testes::Executar({"identify", "-format", "%wx%h", janela}), "457x171");
  EXPECT_EQ(Pixel(janela, 5, 5), "srgb(231,239,245)");      // window face
  EXPECT_EQ(Pixel(janela, 150, 42), "srgb(251,253,254)");   // inside the host field
  EXPECT_EQ(Pixel(janela, 200, 136), "srgb(245,249,252)");  // the empty bar
  EXPECT_TRUE(std::filesystem::exists(capturas + "/conclusao.png"));
}

}  // namespace
