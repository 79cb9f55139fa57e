// lumetra-foto ler-xpm and salvar-xpm, run as a separate process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Comum.h"
#include "ControleXPM_U.h"
#include "Ppm.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct TResultado {
  int codigo;
  std::string saida, erro;
};

std::string Ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

void Gravar(const fs::path& p, const std::string& dados) {
  std::ofstream f(p, std::ios::binary);
  f << dados;
}

// A folder of this process's own: ctest runs the tests side by side.
fs::path Pasta() {
  static const testes::TPastaTemporaria pasta("lumetra-xpm-foto");
  return pasta.Caminho();
}

TResultado Executar(std::vector<std::string> argumentos, const std::string& entrada) {
  argumentos.insert(argumentos.begin(), LUMETRA_FOTO);
  const auto r = testes::Rodar(argumentos, entrada);
  return {r.Codigo, r.Saida, r.Erros};
}

TBitmap Aleatoria(int largura, int altura, int cores, unsigned semente) {
  std::mt19937 g(semente);
  TBitmap b;
  b.SetSize(largura, altura);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) b.SetPixel(x, y, TColor((g() % unsigned(cores)) * 0x9E3779u & 0xFFFFFF));
  return b;
}

TEST(FotoXPM, SalvarThenLerGivesThePixelsBack) {
  const TBitmap original = Aleatoria(37, 23, 300, 1);
  const std::string ppm = BitmapParaPpm(original);
  const TResultado salvo = Executar({"salvar-xpm"}, ppm);
  ASSERT_EQ(salvo.codigo, 0) << salvo.erro;
  TControleXPM c;
  EXPECT_EQ(salvo.saida, TextoParaAnsi(c.SalvarXPM(original)));
  const TResultado lido = Executar({"ler-xpm"}, salvo.saida);
  ASSERT_EQ(lido.codigo, 0) << lido.erro;
  EXPECT_EQ(lido.saida, ppm);
  EXPECT_EQ(lido.erro, "");
}

TEST(FotoXPM, DisabledReadingGreysThePixels) {
  const std::string xpm =
      "/* XPM */\r\nstatic char *ImgQuintaval_xpm[]={\r\n\"3 1 3 1\",\r\n\"a c #FFFFFF\",\r\n\"b c #FF0000\",\r\n"
      "\"d c none\",\r\n\"abd\"};\r\n";
  const TResultado r = Executar({"ler-xpm", "--desabilitado"}, xpm);
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(r.saida, std::string("P6\n3 1\n255\n\xC0\xC0\xC0\x80\x80\x80\xF0\xF0\xF0", 20));
  EXPECT_EQ(Executar({"ler-xpm"}, xpm).saida, std::string("P6\n3 1\n255\n\xFF\xFF\xFF\xFF\x00\x00\xF0\xF0\xF0", 20));
}

TEST(FotoXPM, PpmHeaderMayCarryComments) {
  const TResultado r = Executar({"salvar-xpm"}, "P6 # feito a mao\n2\t1\n# maximo\n255\n\x01\x02\x03\0\0\0"s);
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_NE(r.saida.find("\"       c #010203\","), std::string::npos);
}

// Failures: exit 1, nothing on standard output, the message with its full stop
// rule (none after a closing parenthesis or quote).
TEST(FotoXPM, FailuresPrintTheMessageOnly) {
  struct Caso {
    std::string argumentos, entrada, erro;
  };
  const Caso casos[] = {
      {"ler-xpm", "", "List index out of bounds (0)\n"},
      {"ler-xpm", "/* XPM */\n\"1 x\",\n", "'x' is not a valid integer value.\n"},
      {"ler-xpm", "\"1 1 1 1\"\n\n\n\"a c black\"\n\"a\"\n", "Cor do XPM não reconhecida: 'black'\n"},
      {"ler-xpm", "\"100000 100000 0 1\"\n", "Out of system resources.\n"},
      {"salvar-xpm", "", "A entrada não é um PPM binário (P6)\n"},
      {"salvar-xpm", "P3\n1 1\n255\n0 0 0\n", "A entrada não é um PPM binário (P6)\n"},
      {"salvar-xpm", "P6\n1 1\n65535\n\0\0\0\0\0\0", "PPM com valor máximo 65535 não é aceito (só 255)\n"},
      {"salvar-xpm", "P6\n2\n", "PPM malformado: falta a altura no cabeçalho.\n"},
      {"salvar-xpm", "P6\n2 1 255", "PPM malformado: falta o separador depois do cabeçalho.\n"},
      {"salvar-xpm", "P6\n99999999999 1 255\n", "PPM malformado: a largura grande demais.\n"},
      {"salvar-xpm", "P6\n100000 100000\n255\nabc", "PPM truncado: 100000 x 100000 pixels pedem 30000000000 bytes, há 3.\n"},
      {"salvar-xpm", "P6\n181 1\n255\n" + std::string(543, 'x'),
       "A imagem de 181 x 1 pixels está fora dos limites do XPM (de 1 x 1 a 180 x 180)\n"},
      {"salvar-xpm", "P6\n0 5\n255\n", "A imagem de 0 x 5 pixels está fora dos limites do XPM (de 1 x 1 a 180 x 180)\n"},
  };
  for (const auto& caso : casos) {
    const TResultado r = Executar({caso.argumentos}, caso.entrada);
    EXPECT_EQ(r.codigo, 1) << caso.entrada;
    EXPECT_EQ(r.saida, "") << caso.entrada;
    EXPECT_EQ(r.erro, caso.erro) << caso.entrada;
  }
}

TEST(FotoXPM, WrongWordsAreUsageErrors) {
  const std::vector<std::string> chamadas[] = {
      {}, {"ler-xpm", "--outro"}, {"ler-xpm", "--desabilitado", "--desabilitado"}, {"salvar-xpm", "x"}, {"xpm"}};
  for (const auto& argumentos : chamadas) {
    const TResultado r = Executar(argumentos, "");
    EXPECT_EQ(r.codigo, 2) << argumentos.size();
    EXPECT_EQ(r.saida, "") << argumentos.size();
    EXPECT_NE(r.erro.find("uso: lumetra-foto"), std::string::npos) << argumentos.size();
  }
}

// ImageMagick, an XPM reader that is not ours, decodes what salvar-xpm writes.
TEST(FotoXPM, ImageMagickReadsTheWrittenText) {
  const fs::path pasta = Pasta();
  for (const int cores : {2, 64, 65, 5000}) {
    const TBitmap original = Aleatoria(90, 60, cores, unsigned(cores));
    const TResultado salvo = Executar({"salvar-xpm"}, BitmapParaPpm(original));
    ASSERT_EQ(salvo.codigo, 0) << salvo.erro;
    Gravar(pasta / "f.xpm", salvo.saida);
    const auto convert =
        testes::Rodar({"convert", (pasta / "f.xpm").string(), "-depth", "8", "ppm:" + (pasta / "f.ppm").string()});
    ASSERT_EQ(convert.Codigo, 0) << convert.Erros;
    const TBitmap decodificado = PpmParaBitmap(Ler(pasta / "f.ppm"));
    EXPECT_EQ(Ler(pasta / "f.ppm").substr(0, 2), "P6");
    EXPECT_TRUE(decodificado.Width() == 90 && decodificado.Height() == 60);
    int diferentes = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 90; ++x) diferentes += decodificado.GetPixel(x, y) != original.GetPixel(x, y);
    EXPECT_EQ(diferentes, 0) << cores << " colours";
  }
}

}  // namespace
