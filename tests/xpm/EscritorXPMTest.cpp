// Writing the photos' XPM dialect, and reading back what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ControleXPM_U.h"

namespace {

std::vector<std::string> Linhas(const std::u16string& texto) {
  TStringList l;
  l.SetText(texto);
  std::vector<std::string> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(TextoParaAnsi(l.Strings(i)));
  return r;
}

// An image of exactly `cores` distinct colours, each used at least once, in a
// shuffled order.
TBitmap ImagemComCores(int largura, int altura, int cores, unsigned semente) {
  std::mt19937 gerador(semente);
  std::vector<TColor> paleta;
  std::vector<bool> usada(1 << 24);
  while (int(paleta.size()) < cores) {
    const TColor c = TColor(gerador() & 0xFFFFFF);
    if (!usada[std::size_t(c)]) {
      usada[std::size_t(c)] = true;
      paleta.push_back(c);
    }
  }
  std::vector<TColor> pixels(std::size_t(largura) * altura);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = i < paleta.size() ? paleta[i] : paleta[gerador() % paleta.size()];
  std::shuffle(pixels.begin(), pixels.end(), gerador);
  TBitmap b;
  b.SetSize(largura, altura);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) b.SetPixel(x, y, pixels[std::size_t(y) * largura + x]);
  return b;
}

TEST(EscritorXPM, ImagesOutsideTheLimitsGiveAnEmptyTextAndChangeNothing) {
  TControleXPM c;
  TBitmap base;
  base.SetSize(2, 1);
  base.SetPixel(1, 0, 0);
  ASSERT_FALSE(c.SalvarXPM(base).empty());
  for (auto [w, h] : {std::pair{181, 10}, {10, 181}, {0, 5}, {5, 0}, {0, 0}}) {
    TBitmap b;
    b.SetWidth(w);
    b.SetHeight(h);
    EXPECT_EQ(c.SalvarXPM(b), u"") << w << "x" << h;
    EXPECT_EQ(c.CPP(), 1);
  }
}

TEST(EscritorXPM, TwoPixelImageExactText) {
  TBitmap b;
  b.SetSize(2, 1);
  b.SetPixel(1, 0, 0x000000);
  TControleXPM c;
  EXPECT_EQ(c.SalvarXPM(b),
            u"/* XPM */\r\n"
            u"static char *ImgQuintaval_xpm[]={\r\n"
            u"\"2 1 2 1\",\r\n"
            u"\"       c #FFFFFF\",\r\n"
            u"\"0      c #000000\",\r\n"
            u"\" 0\"};\r\n");
}

TEST(EscritorXPM, ColourLineHoldsRedGreenBlue) {
  TBitmap b;
  b.SetSize(2, 1);
  b.SetPixel(0, 0, 0x030201);
  b.SetPixel(1, 0, 0xABCDEF);
  TControleXPM c;
  const auto l = Linhas(c.SalvarXPM(b));
  EXPECT_EQ(l[3], "\"       c #010203\",");
  EXPECT_EQ(l[4], "\"0      c #EFCDAB\",");
}

TEST(EscritorXPM, OneColourImage) {
  TBitmap b;
  b.SetSize(3, 2);
  TControleXPM c;
  const std::u16string texto = c.SalvarXPM(b);
  EXPECT_EQ(Linhas(texto), (std::vector<std::string>{"/* XPM */", "static char *ImgQuintaval_xpm[]={",
                                                     "\"3 2 1 0\",", "\"\"      c #FFFFFF\",", "\"\",", "\"\"};"}));
  EXPECT_EQ(c.CPP(), 0);
  // Its colour line has no readable colour: it reads back as the transparent colour.
  TStringList l;
  l.SetText(texto);
  const auto lido = c.AbrirXPM(l, TAparencia::Habilitada);
  EXPECT_EQ(lido->Width(), 3);
  EXPECT_EQ(lido->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(lido->GetPixel(x, y), 0xF0F0F0);
}

// Characters per pixel and the symbol of the last colour, at the borders.
TEST(EscritorXPM, CharactersPerPixelAtTheBorders) {
  struct Caso {
    int largura, altura, cores, cpp;
    std::string ultimoSimbolo;
  };
  const Caso casos[] = {
      {8, 8, 64, 1, "&"},
      {13, 5, 65, 2, "0 "},
      {64, 64, 4096, 2, "&&"},
      {65, 64, 4097, 3, "0  "},
      {180, 180, 32400, 3, "6Ve"},  // 32399 = 7*4096 + 58*64 + 15: digits 7, 58, 15
  };
  for (const auto& caso : casos) {
    TControleXPM c;
    const TBitmap b = ImagemComCores(caso.largura, caso.altura, caso.cores, unsigned(caso.cores));
    const auto l = Linhas(c.SalvarXPM(b));
    EXPECT_EQ(c.CPP(), caso.cpp) << caso.cores;
    ASSERT_EQ(l.size(), std::size_t(3 + caso.cores + caso.altura));
    EXPECT_EQ(l[2], "\"" + std::to_string(caso.largura) + " " + std::to_string(caso.altura) + " " +
                        std::to_string(caso.cores) + " " + std::to_string(caso.cpp) + "\",");
    const std::string& ultima = l[std::size_t(2 + caso.cores)];
    EXPECT_EQ(ultima.substr(1, std::size_t(caso.cpp)), caso.ultimoSimbolo) << caso.cores;
    EXPECT_EQ(ultima.substr(1 + std::size_t(caso.cpp), std::size_t(8 - caso.cpp)), std::string(std::size_t(7 - caso.cpp), ' ') + "c");
    for (std::size_t i = 3 + caso.cores; i + 1 < l.size(); ++i) {
      EXPECT_EQ(l[i].size(), 3 + std::size_t(caso.largura) * caso.cpp);
      EXPECT_EQ(l[i].substr(l[i].size() - 2), "\",");
    }
    EXPECT_EQ(l.back().substr(l.back().size() - 3), "\"};");
  }
}

TEST(EscritorXPM, FullSizeImageRowsHold544Characters) {
  TControleXPM c;
  const std::u16string texto = c.SalvarXPM(ImagemComCores(180, 180, 5000, 7));
  const auto l = Linhas(texto);
  EXPECT_EQ(l[3 + 5000].size(), 543u);
  EXPECT_EQ(l.back().size(), 544u);
  EXPECT_EQ(texto.substr(texto.size() - 2), u"\r\n");
}

TEST(EscritorXPM, ColoursAreNumberedInOrderOfFirstAppearance) {
  TBitmap b;
  b.SetSize(3, 2);
  const TColor pixels[] = {0x0000FF, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00, 0x000000};
  for (int i = 0; i < 6; ++i) b.SetPixel(i % 3, i / 3, pixels[i]);
  TControleXPM c;
  const auto l = Linhas(c.SalvarXPM(b));
  ASSERT_EQ(l[2], "\"3 2 4 1\",");
  EXPECT_EQ(l[3], "\"       c #FF0000\",");
  EXPECT_EQ(l[4], "\"0      c #00FF00\",");
  EXPECT_EQ(l[5], "\"1      c #0000FF\",");
  EXPECT_EQ(l[6], "\"2      c #000000\",");
  EXPECT_EQ(l[7], "\" 0 \",");
  EXPECT_EQ(l[8], "\"102\"};");
}

TEST(EscritorXPM, WrittenTextsReadBackToTheSamePixels) {
  struct Caso {
    int largura, altura, cores;
  };
  const Caso casos[] = {{2, 1, 2},     {7, 5, 3},      {8, 8, 64},      {13, 5, 65},     {180, 1, 100},
                        {1, 180, 100}, {64, 64, 4096}, {65, 64, 4097},  {180, 180, 32400}, {180, 180, 64}};
  for (const auto& caso : casos) {
    const TBitmap original = ImagemComCores(caso.largura, caso.altura, caso.cores, unsigned(caso.largura * 1000 + caso.cores));
    TControleXPM escritor;
    TStringList l;
    l.SetText(escritor.SalvarXPM(original));
    TControleXPM leitor;
    const auto lido = leitor.AbrirXPM(l, TAparencia::Habilitada);
    ASSERT_EQ(lido->Width(), caso.largura);
    ASSERT_EQ(lido->Height(), caso.altura);
    bool iguais = true;
    for (int y = 0; y < caso.altura && iguais; ++y)
      for (int x = 0; x < caso.largura && iguais; ++x) iguais = lido->GetPixel(x, y) == original.GetPixel(x, y);
    EXPECT_TRUE(iguais) << caso.largura << "x" << caso.altura << " with " << caso.cores << " colours";
    EXPECT_EQ(leitor.Cores(), caso.cores);
  }
}

}  // namespace
