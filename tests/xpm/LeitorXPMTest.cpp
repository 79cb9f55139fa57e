// Reading the photos' XPM dialect.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ControleXPM_U.h"
#include "ModeloXPM.h"

namespace {

constexpr TColor KFace = 0xF0F0F0;  // button face as stored

TStringList Lista(const std::vector<std::string>& linhas) {
  TStringList l;
  for (const auto& s : linhas) l.Add(AnsiParaTexto(s));
  return l;
}

std::string Falha(TControleXPM& c, const TStringList& l, bool enabled = true) {
  try {
    c.AbrirXPM(l, enabled ? TAparencia::Habilitada : TAparencia::Desabilitada);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

std::vector<TColor> Pixels(const TBitmap& b) {
  std::vector<TColor> r;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) r.push_back(b.GetPixel(x, y));
  return r;
}

const std::string KCabeca = "/* XPM */";
const std::string KDeclaracao = "static char *ImgQuintaval_xpm[]={";

TEST(LeitorXPM, ReadsTheWritersLayout) {
  TControleXPM c;
  const TStringList l = Lista({KCabeca, KDeclaracao, "\"2 1 2 1\",", "\"       c #FFFFFF\",",
                               "\"0      c #000000\",", "\" 0\"};"});
  const auto b = c.AbrirXPM(l, TAparencia::Habilitada);
  EXPECT_EQ(b->Width(), 2);
  EXPECT_EQ(b->Height(), 1);
  EXPECT_EQ(Pixels(*b), (std::vector<TColor>{0xFFFFFF, 0x000000}));
  EXPECT_TRUE(b->Transparent);
  EXPECT_EQ(b->TransparentColor, clBtnFace);
  // The symbols space and 0, as the plain reading rules take them apart.
  const auto modelo = modelo_xpm::Ler(l, true);
  EXPECT_EQ(Pixels(*b), Pixels(*modelo));
  // The 0 is an entry of its own, not the colour a symbol without one takes.
  const TStringList pixel0Primeiro = Lista({KCabeca, KDeclaracao, "\"1 1 2 1\",", "\"0      c #000000\",",
                                             "\"       c #FFFFFF\",", "\"0\"};"});
  EXPECT_EQ(c.AbrirXPM(pixel0Primeiro, TAparencia::Habilitada)->GetPixel(0, 0), 0x000000);
}

TEST(LeitorXPM, SymbolsMayBeSpacesAndTheLetterC) {
  TControleXPM c;
  const auto b1 = c.AbrirXPM(
      Lista({KCabeca, KDeclaracao, "\"3 1 3 1\",", "\"c c #FF0000\",", "\"  c #00FF00\",", "\"cc#0000FF\",", "\"c  \"};"}), TAparencia::Habilitada);
  EXPECT_EQ(Pixels(*b1), (std::vector<TColor>{0x0000FF, 0x00FF00, 0x00FF00}));
  const auto b2 = c.AbrirXPM(
      Lista({KCabeca, KDeclaracao, "\"2 1 2 2\",", "\"cc c #FF0000\",", "\"c  c #0000FF\",", "\"c cc\"};"}), TAparencia::Habilitada);
  EXPECT_EQ(Pixels(*b2), (std::vector<TColor>{0xFF0000, 0x0000FF}));
}

// One colour line "a c <text>" and one pixel: what the colour text gives.
TEST(LeitorXPM, ColourTexts) {
  struct Caso {
    std::string texto;
    TColor pixel;
  };
  const Caso casos[] = {
      {"#ff0000", 0x0000FF},
      {"#FF0000", 0x0000FF},
      {"#010203", 0x030201},
      {"#FFFF00000000", 0x0000FF},  // twelve digits: the high bytes
      {"#FFF000ABC", 0xAB00FF},     // nine digits: the high eight bits
      {"#abc", 0x90BCAB},           // three digits: the end reads as NUL
      {"# 12 34 56", 0x563412},     // spaces are dropped
      {"#12345g", 0x873412},        // digits are not validated
      {"none", KFace},
      {"None", KFace},  // other spellings of none: transparent too
      {"NONE", KFace},
      {"", KFace},  // the writer's one-colour images carry no colour text
  };
  for (const auto& caso : casos) {
    TControleXPM c;
    const auto b = c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"1 1 1 1\",", "\"a c " + caso.texto + "\",", "\"a\"};"}), TAparencia::Habilitada);
    EXPECT_EQ(b->GetPixel(0, 0), caso.pixel) << caso.texto;
  }
}

TEST(LeitorXPM, ColourTextsWithoutAColourFail) {
  for (const std::string texto : {"black", "#", "Nome", "gray50"}) {
    TControleXPM c;
    EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"1 1 1 1\",", "\"a c " + texto + "\",", "\"a\"};"})),
              "Cor do XPM não reconhecida: '" + texto + "'");
  }
}

TEST(LeitorXPM, NoneTakesTheCodecsTransparentColour) {
  TControleXPM c;
  c.SetCorTransparente(0x00FF00);
  const auto b = c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"1 1 1 1\",", "\"a c none\",", "\"a\"};"}), TAparencia::Habilitada);
  EXPECT_EQ(b->GetPixel(0, 0), 0x00FF00);
  EXPECT_EQ(b->TransparentColor, 0x00FF00);
}

// The values line alone: what it stores and how it fails.
TEST(LeitorXPM, ValuesLine) {
  struct Caso {
    std::string linha;
    int w, h, cores, cpp;
    std::string falha;
  };
  const Caso casos[] = {
      {"\"48 48 5 1 0 0\",", 48, 48, 5, 1, "List index out of bounds (3)"},
      {"\"48 48 5 1 0 0", 48, 48, 5, 1, "List index out of bounds (3)"},
      {"\"48 48 5 1 x y\",", 48, 48, 5, 1, "List index out of bounds (3)"},  // later tokens unchecked
      {"\"48  48 5 1\",", 48, 0, 0, 0, "'' is not a valid integer value"},
      {"\" 48 48 5 1\",", 0, 0, 0, 0, "'' is not a valid integer value"},
      {"\"", 0, 0, 0, 0, "'' is not a valid integer value"},  // a lone quote: one empty token
      {"\"2 0 0\",", 2, 0, 0, 0, "(no failure)"},
      {"\"$10 0 x1F +7\",", 16, 0, 31, 7, "List index out of bounds (3)"},
      {"\"0X10 0 0 0x0a\",", 16, 0, 0, 10, "(no failure)"},
      {"\"2147483647 0 0 0\",", 2147483647, 0, 0, 0, "(no failure)"},
      {"\"2147483648 0 0 0\",", 0, 0, 0, 0, "'2147483648' is not a valid integer value"},
      {"\"$FFFFFFFF 0 0 0\",", -1, 0, 0, 0, "Tamanho de imagem inválido (-1 x 0)"},
      {"\"-2147483648 0 0 0\",", INT32_MIN, 0, 0, 0, "Tamanho de imagem inválido (-2147483648 x 0)"},
      {"\"$100000000 0 0 0\",", 0, 0, 0, 0, "'$100000000' is not a valid integer value"},
      {"\"1a 0 0 0\",", 0, 0, 0, 0, "'1a' is not a valid integer value"},
      {"\"0x 0 0 0\",", 0, 0, 0, 0, "'0x' is not a valid integer value"},
      {"\"1 $ 0 0\",", 1, 0, 0, 0, "'$' is not a valid integer value"},
      {"\"1 2 3\t4\",", 1, 2, 0, 0, "'3\t4' is not a valid integer value"},
      {"\"0 0 0 -1\",", 0, 0, 0, -1, "Número de caracteres por pixel inválido no XPM (-1)"},
      {"\"100000 100000 0 1\",", 100000, 100000, 0, 1, "Out of system resources"},
  };
  for (const auto& caso : casos) {
    TControleXPM c;
    EXPECT_EQ(Falha(c, Lista({caso.linha})), caso.falha) << caso.linha;
    EXPECT_EQ(c.Largura(), caso.w) << caso.linha;
    EXPECT_EQ(c.Altura(), caso.h) << caso.linha;
    EXPECT_EQ(c.Cores(), caso.cores) << caso.linha;
    EXPECT_EQ(c.CPP(), caso.cpp) << caso.linha;
  }
}

TEST(LeitorXPM, HugeSizesFailAtOnce) {
  for (const std::string valores : {"\"100000 100000 1 1\",", "\"1 2000000000 0 0\",", "\"2000000000 0 2000000000 1\","}) {
    TControleXPM c;
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_NE(Falha(c, Lista({KCabeca, KDeclaracao, valores, "\"a c #000000\","})), "(no failure)");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1)) << valores;
  }
}

TEST(LeitorXPM, MissingLinesFailWithTheirIndex) {
  TControleXPM c;
  EXPECT_EQ(Falha(c, TStringList()), "List index out of bounds (0)");
  EXPECT_EQ(Falha(c, Lista({KCabeca, "", "int x;"})), "List index out of bounds (3)");
  // Pixel row 5 missing.
  EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"1 2 1 1\",", "\"a c #000000\",", "\"a\","})),
            "List index out of bounds (5)");
  // Width 0 still needs its rows.
  EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"0 2 1 1\",", "\"a c #000000\",", "\"\","})),
            "List index out of bounds (5)");
  const auto b = c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"0 2 1 1\",", "\"a c #000000\",", "\"\",", "\"\"};"}), TAparencia::Habilitada);
  EXPECT_EQ(b->Width(), 0);
  EXPECT_EQ(b->Height(), 2);
}

TEST(LeitorXPM, FailuresKeepWhatWasReadSoFar) {
  TControleXPM c;
  c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"1 1 1 2\",", "\"ab c #000000\",", "\"ab\"};"}), TAparencia::Habilitada);
  // Failing in the values line keeps the numbers read before the failure.
  EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"5 x\","})), "'x' is not a valid integer value");
  EXPECT_EQ(c.Largura(), 5);
  EXPECT_EQ(c.CPP(), 2);
  // A missing colour line fails with its index.
  EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"1 1 3 1\",", "\"a c #0000FF\",", "\"b c #00FF00\","})),
            "List index out of bounds (5)");
  // The colour table is one reading's: after those failures the codec reads
  // a whole text as a new codec does.
  const TStringList inteira = Lista({KCabeca, KDeclaracao, "\"3 1 3 1\",", "\"a c #0000FF\",", "\"b c #00FF00\",",
                                     "\"  c #FF0000\",", "\"ab \"};"});
  EXPECT_EQ(Pixels(*c.AbrirXPM(inteira, TAparencia::Habilitada)), Pixels(*TControleXPM().AbrirXPM(inteira, TAparencia::Habilitada)));
  EXPECT_EQ(Pixels(*c.AbrirXPM(inteira, TAparencia::Habilitada)), (std::vector<TColor>{0xFF0000, 0x00FF00, 0x0000FF}));
}

TEST(LeitorXPM, AReusedCodecCarriesMissingValuesOver) {
  TControleXPM c;
  c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"1 1 1 2\",", "\"ab c #000000\",", "\"ab\"};"}), TAparencia::Habilitada);
  const auto b = c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"2 1 1\",", "\"xy c #0000FF\",", "\"xyxy\"};"}), TAparencia::Habilitada);
  EXPECT_EQ(c.CPP(), 2);
  EXPECT_EQ(Pixels(*b), (std::vector<TColor>{0xFF0000, 0xFF0000}));
}

TEST(LeitorXPM, ColourLinesStartAtIndexThreeWhereverTheValuesLineIs) {
  TControleXPM c;
  // Values at index 0: index 3 is still the first colour line.
  const auto b = c.AbrirXPM(Lista({"\"1 1 1 1\",", "x", "y", "\"a c #0000FF\",", "\"a\"};"}), TAparencia::Habilitada);
  EXPECT_EQ(b->GetPixel(0, 0), 0xFF0000);
  // Values at index 3 are read again as the first colour line.
  EXPECT_EQ(Falha(c, Lista({"", "", "", "\"1 1 1 1\",", "\"a c #0000FF\","})),
            "Cor do XPM não reconhecida: '1 1 1 1'");
}

TEST(LeitorXPM, LookupRules) {
  struct Caso {
    std::vector<std::string> linhas;
    std::vector<TColor> pixels;
  };
  const std::vector<Caso> casos = {
      // Unknown symbol takes the last entry; a repeated symbol resolves to the first.
      {{KCabeca, KDeclaracao, "\"3 1 3 1\",", "\"a c #FF0000\",", "\"a c #00FF00\",", "\"b c #0000FF\",", "\"abz\"};"},
       {0x0000FF, 0xFF0000, 0xFF0000}},
      // No comma after the closing quote: the last symbol character is lost.
      {{KCabeca, KDeclaracao, "\"2 1 3 1\",", "\"a c #FF0000\",", "\"b c #00FF00\",", "\"k c #0000FF\",", "\"ab\""},
       {0x0000FF, 0xFF0000}},
      // No closing quote at all: the symbol before the last is lost.
      {{KCabeca, KDeclaracao, "\"2 1 3 1\",", "\"a c #FF0000\",", "\"b c #00FF00\",", "\"k c #0000FF\",", "\"ab"},
       {0xFF0000, 0x00FF00}},
      // No characters per pixel: every symbol is empty, every pixel the last colour.
      {{KCabeca, KDeclaracao, "\"2 1 2 0\",", "\"a c #FF0000\",", "\"b c #00FF00\",", "\"ab\"};"},
       {0x00FF00, 0x00FF00}},
      // An empty table: transparent everywhere.
      {{KCabeca, KDeclaracao, "\"2 1 0 1\",", "\"ab\"};"}, {KFace, KFace}},
      // A negative number of colours reads no colour lines: the rows start at 3.
      {{KCabeca, KDeclaracao, "\"1 1 -5 1\",", "\"a\"};"}, {KFace}},
      // Height 0 reads no row at all.
      {{KCabeca, KDeclaracao, "\"4 0 1 1\",", "\"a c #000000\","}, {}},
  };
  for (const auto& caso : casos) {
    TControleXPM c;
    const auto b = c.AbrirXPM(Lista(caso.linhas), TAparencia::Habilitada);
    EXPECT_EQ(Pixels(*b), caso.pixels) << caso.linhas.back();
  }
}

TEST(LeitorXPM, EmptyTableIsTransparentWhenDisabledToo) {
  TControleXPM c;
  const auto b = c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"2 1 0 1\",", "\"ab\"};"}), TAparencia::Desabilitada);
  EXPECT_EQ(Pixels(*b), (std::vector<TColor>{KFace, KFace}));
}

TEST(LeitorXPM, DisabledRendering) {
  TControleXPM c;
  const auto b = c.AbrirXPM(Lista({KCabeca, KDeclaracao, "\"6 1 6 1\",", "\"a c #FFFFFF\",", "\"b c #FF0000\",",
                                    "\"d c #0000FF\",", "\"e c none\",", "\"f c #FFFF7F\",", "\"g c #000080\",",
                                    "\"abdefg\"};"}), TAparencia::Desabilitada);
  EXPECT_EQ(Pixels(*b), (std::vector<TColor>{clCinzaClaro, clCinzaEscuro, clCinzaClaro, KFace, clCinzaEscuro,
                                             clCinzaClaro}));
}

TEST(LeitorXPM, RowsTooShortForTheirSymbolsFail) {
  TControleXPM c;
  EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"3 2 1 2\",", "\"aa c #000000\",", "\"aaaaaa\",", "\"aa\"};"})),
            "Linha 6 do XPM: linha de pixels incompleta");
  EXPECT_EQ(Falha(c, Lista({KCabeca, KDeclaracao, "\"1 1 1 1\",", "\"a c #000000\",", ""})),
            "Linha 5 do XPM: linha de pixels incompleta");
}

// The indexed lookup gives what a scan of the table for every pixel gives.
TEST(LeitorXPM, IndexedLookupMatchesALinearScan) {
  std::mt19937 gerador(20261212);
  const std::string alfabeto = "ab c#";
  for (int rodada = 0; rodada < 30; ++rodada) {
    const int cpp = 1 + rodada % 3, largura = 1 + int(gerador() % 40), altura = 1 + int(gerador() % 10);
    const int cores = 1 + int(gerador() % 40);
    auto simbolo = [&] {
      std::string s;
      for (int k = 0; k < cpp; ++k) s += alfabeto[gerador() % alfabeto.size()];
      return s;
    };
    std::vector<std::string> linhas = {KCabeca, KDeclaracao,
                                       "\"" + std::to_string(largura) + " " + std::to_string(altura) + " " +
                                           std::to_string(cores) + " " + std::to_string(cpp) + "\","};
    std::vector<std::pair<std::string, TColor>> tabela;
    for (int i = 0; i < cores; ++i) {
      const std::string s = simbolo();
      const TColor cor = TColor(gerador() & 0xFFFFFF);
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X%02X%02X", cor & 0xFF, (cor >> 8) & 0xFF, cor >> 16);
      tabela.emplace_back(s, cor);
      linhas.push_back("\"" + s + " c #" + hex + "\",");
    }
    std::vector<TColor> esperado;
    const bool enabled = rodada % 2 == 0;
    for (int y = 0; y < altura; ++y) {
      std::string linha = "\"";
      for (int x = 0; x < largura; ++x) linha += simbolo();
      linhas.push_back(linha + "\",");
      for (int x = 0; x < largura; ++x) {
        const std::string s = linha.substr(1 + std::size_t(x) * cpp, cpp);
        TColor cor = tabela.back().second;
        for (const auto& [sim, c] : tabela)
          if (sim == s) {
            cor = c;
            break;
          }
        if (!enabled) cor = cor >= 0x800000 ? clCinzaClaro : clCinzaEscuro;
        esperado.push_back(cor);
      }
    }
    TControleXPM c;
    const auto b = c.AbrirXPM(Lista(linhas), enabled ? TAparencia::Habilitada : TAparencia::Desabilitada);
    ASSERT_EQ(Pixels(*b), esperado) << "round " << rodada;
  }
}

}  // namespace
