// Checks against implementations that are not ours: libXpm decodes what the
// writer makes, and XPM files made by other programs never crash the reader.
#include <gtest/gtest.h>
#include <X11/xpm.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Comum.h"
#include "ControleXPM_U.h"

namespace {

TBitmap ImagemAleatoria(int largura, int altura, int cores, unsigned semente) {
  std::mt19937 gerador(semente);
  std::vector<TColor> paleta;
  for (int i = 0; i < cores; ++i) paleta.push_back(TColor((std::uint32_t(i) * 2654435761u) & 0xFFFFFF));
  TBitmap b;
  b.SetSize(largura, altura);
  for (int i = 0; i < largura * altura; ++i)
    b.SetPixel(i % largura, i / largura, i < cores ? paleta[std::size_t(i)] : paleta[gerador() % paleta.size()]);
  return b;
}

TEST(OraculoLibXpm, DecodesWrittenTextsToTheSamePixels) {
  struct Caso {
    int largura, altura, cores;
  };
  const Caso casos[] = {{2, 1, 2}, {9, 9, 64}, {10, 7, 65}, {70, 70, 4096}, {90, 50, 4097}, {180, 180, 32400}};
  for (const auto& caso : casos) {
    const TBitmap b = ImagemAleatoria(caso.largura, caso.altura, caso.cores, unsigned(caso.cores));
    TControleXPM c;
    std::string texto = TextoParaAnsi(c.SalvarXPM(b));
    XpmImage imagem{};
    ASSERT_EQ(XpmCreateXpmImageFromBuffer(texto.data(), &imagem, nullptr), XpmSuccess) << caso.cores;
    EXPECT_EQ(int(imagem.width), caso.largura);
    EXPECT_EQ(int(imagem.height), caso.altura);
    EXPECT_EQ(int(imagem.ncolors), caso.cores);
    EXPECT_EQ(int(imagem.cpp), c.CPP());
    int diferentes = 0;
    for (int y = 0; y < caso.altura; ++y)
      for (int x = 0; x < caso.largura; ++x) {
        const unsigned indice = imagem.data[std::size_t(y) * imagem.width + x];
        const std::string cor = imagem.colorTable[indice].c_color;
        const unsigned long rrggbb = std::strtoul(cor.c_str() + 1, nullptr, 16);
        const TColor rgb = TColor(((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16));
        if (cor.size() != 7 || rgb != b.GetPixel(x, y)) ++diferentes;
      }
    EXPECT_EQ(diferentes, 0) << caso.cores << " colours";
    XpmFreeXpmImage(&imagem);
  }
}

// What ImageMagick sees in a file: RGBA, 8 bits each; empty when it fails.
std::string RgbaDoImageMagick(const std::filesystem::path& arquivo) {
  static const testes::TPastaTemporaria pasta("lumetra-xpm-rgba");
  const std::filesystem::path destino = pasta / "imagem.rgba";
  if (testes::Rodar({"convert", arquivo.string(), "-depth", "8", "rgba:" + destino.string()}).Codigo != 0) return {};
  std::ifstream f(destino, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Files made elsewhere are positional only by chance: most fail, and must fail
// with a message, in good time, with Enabled true or false. Those that read
// show what ImageMagick shows, "None" pixels in the button-face colour.
TEST(ArquivosReais, EitherReadOrFailWithAMessage) {
  namespace fs = std::filesystem;
  std::vector<fs::path> arquivos;
  if (fs::is_directory("/usr/share/pixmaps"))
    for (const auto& e : fs::directory_iterator("/usr/share/pixmaps"))
      if (e.path().extension() == ".xpm") arquivos.push_back(e.path());
  // Images that ship inside ImageMagick, saved as XPM by it.
  const testes::TPastaTemporaria temporaria("lumetra-xpm-reais");
  const fs::path pasta = temporaria.Caminho();
  for (const std::string nome : {"rose", "granite", "logo", "netscape"}) {
    const fs::path destino = pasta / (nome + ".xpm");
    if (testes::Rodar({"convert", nome + ":", destino.string()}).Codigo == 0) arquivos.push_back(destino);
  }
  ASSERT_GE(arquivos.size(), 4u) << "no XPM files from elsewhere to try";
  int lidos = 0;
  for (const auto& arquivo : arquivos) {
    std::ifstream f(arquivo, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    TStringList linhas;
    linhas.SetText(AnsiParaTexto(bytes));
    for (const bool enabled : {true, false}) {
      const auto inicio = std::chrono::steady_clock::now();
      TControleXPM c;
      try {
        const auto b = c.AbrirXPM(linhas, enabled ? TAparencia::Habilitada : TAparencia::Desabilitada);
        if (enabled) {
          ++lidos;
          const std::string rgba = RgbaDoImageMagick(arquivo);
          ASSERT_EQ(rgba.size(), std::size_t(b->Width()) * b->Height() * 4) << arquivo;
          int diferentes = 0;
          for (int i = 0; i < b->Width() * b->Height(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(rgba.data()) + 4 * i;
            const TColor esperado = p[3] == 0 ? 0xF0F0F0 : TColor(p[0] | (p[1] << 8) | (p[2] << 16));
            diferentes += b->GetPixel(i % b->Width(), i / b->Width()) != esperado;
          }
          EXPECT_EQ(diferentes, 0) << arquivo;
        }
      } catch (const std::runtime_error& e) {
        EXPECT_STRNE(e.what(), "") << arquivo;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5)) << arquivo;
    }
  }
  RecordProperty("arquivos", int(arquivos.size()));
  RecordProperty("lidos", lidos);
}

}  // namespace
