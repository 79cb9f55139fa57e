// The codec's reader against the model of the reading rules (ModeloXPM.h),
// given the 8-bit text itself and given its line list: each text must give
// the same bitmap, or fail with the same message, all three ways.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ControleXPM_U.h"
#include "Danificar.h"
#include "ModeloXPM.h"

namespace {

struct TLeitura {
  std::string falha;  // empty when it read
  int largura = -1, altura = -1;
  bool transparente = false;
  TColor corTransparente = 0;
  std::vector<std::uint32_t> pixels;

  bool operator==(const TLeitura&) const = default;
};

TLeitura Resultado(const auto& ler) {
  TLeitura r;
  try {
    const auto b = ler();
    r.largura = b->Width();
    r.altura = b->Height();
    r.transparente = b->Transparent;
    r.corTransparente = b->TransparentColor;
    for (int y = 0; y < b->Height() && b->Width() > 0; ++y)
      r.pixels.insert(r.pixels.end(), b->ScanLine(y), b->ScanLine(y) + b->Width());
  } catch (const std::runtime_error& e) {
    r.falha = e.what();
    if (r.falha.empty()) r.falha = "(failure without a message)";
  }
  return r;
}

TAparencia Aparencia(bool enabled) { return enabled ? TAparencia::Habilitada : TAparencia::Desabilitada; }

TLeitura PeloModelo(const TStringList& linhas, bool enabled) {
  return Resultado([&] { return modelo_xpm::Ler(linhas, enabled); });
}

TLeitura PelaLista(const TStringList& linhas, bool enabled) {
  return Resultado([&] { return TControleXPM().AbrirXPM(linhas, Aparencia(enabled)); });
}

TLeitura NoTexto(const std::string& texto, bool enabled) {
  return Resultado([&] { return TControleXPM().AbrirXPM(texto, Aparencia(enabled)); });
}

// Where the two differ: the first differing pixel, or both outcomes.
std::string Diferenca(const TLeitura& a, const TLeitura& b) {
  if (a.falha != b.falha) return "modelo: '" + a.falha + "', codec: '" + b.falha + "'";
  if (a.largura != b.largura || a.altura != b.altura) return "tamanhos diferentes";
  for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
    if (a.pixels[i] != b.pixels[i])
      return "pixel " + std::to_string(i) + ": " + std::to_string(a.pixels[i]) + " x " + std::to_string(b.pixels[i]);
  return "transparência diferente";
}

void ConferirIguais(const std::string& texto, const std::string& nome) {
  TStringList linhas;
  linhas.SetTextAnsi(texto);
  for (const bool enabled : {true, false}) {
    const TLeitura esperada = PeloModelo(linhas, enabled);
    for (const TLeitura& lida : {NoTexto(texto, enabled), PelaLista(linhas, enabled)})
      EXPECT_TRUE(esperada == lida) << nome << (enabled ? "" : " (desabilitado)") << ": " << Diferenca(esperada, lida);
  }
}

std::string Escrito(int largura, int altura, int cores, std::mt19937& g) {
  TBitmap b;
  b.SetSize(largura, altura);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) b.SetPixel(x, y, TColor(((y * largura + x) % cores) * 0x010307 + (g() % 2)));
  TControleXPM escritor;
  return TextoParaAnsi(escritor.SalvarXPM(b));
}

const std::string KCabeca = "/* XPM */\r\nstatic char *x[]={\r\n";

TEST(LeitorContraModelo, TheWritersOwnTextsForEachSymbolLength) {
  std::mt19937 g(7);
  // 1, 2 and 3 characters a pixel; a pixel of every colour.
  for (const auto& [largura, altura, cores] : {std::tuple{9, 4, 30}, {40, 30, 900}, {90, 80, 5000}}) {
    const std::string texto = Escrito(largura, altura, cores, g);
    ConferirIguais(texto, std::to_string(cores) + " cores");
    EXPECT_EQ(NoTexto(texto, true).falha, "");
  }
}

TEST(LeitorContraModelo, LinesColoursAndRowsOutsideTheWritersShape) {
  const std::string ab = "\"a c #FF0000\",\r\n\"b c #0000ff\",\r\n";
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"LF only", "/* XPM */\nx\n\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c #0000ff\",\n\"ab\"};\n"},
      {"lone CR", "/* XPM */\rx\r\"2 1 2 1\",\r\"a c #FF0000\",\r\"b c #0000ff\",\r\"ab\"};\r"},
      {"LF CR makes an empty line", "/* XPM */\n\rx\n\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c #0000ff\",\n\"ab\"};"},
      {"values line at index 0", "\"2 1 2 1\",\r\n\r\nx\r\n" + ab + "\"ab\"};\r\n"},
      {"values line at index 3", KCabeca + "\r\n\"2 1 2 1\",\r\n" + ab + "\"ab\"};\r\n"},
      {"quote at index 1", "x\r\n\"x\r\n\"2 1 2 1\",\r\n" + ab + "\"ab\"};\r\n"},
      {"none, None and nothing", KCabeca + "\"3 1 3 1\",\r\n\"a c none\",\r\n\"b c None\",\r\n\"d c \",\r\n\"abd\"};\r\n"},
      {"twelve digits, spaces, no closing quote", KCabeca + "\"2 1 2 1\",\r\n\"a c  # FFFF 0000 0000\r\n\"b   c #00f\",\r\n\"ab\",\r\n"},
      {"a colour name", KCabeca + "\"2 1 2 1\",\r\n\"a c red\",\r\n\"b c #000000\",\r\n\"ab\"};\r\n"},
      {"digits that are not hexadecimal", KCabeca + "\"2 1 2 1\",\r\n\"a c #GG0000\",\r\n\"b c #00\xE9" "000\",\r\n\"ab\",\r\n"},
      {"symbols c and space", KCabeca + "\"2 1 2 1\",\r\n\"c c #FF0000\",\r\n\"  c #00FF00\",\r\n\"c \"};\r\n"},
      {"same symbol twice: the first wins", KCabeca + "\"2 1 3 1\",\r\n\"a c #FF0000\",\r\n\"a c #00FF00\",\r\n\"b c #0000FF\",\r\n\"ab\"};\r\n"},
      {"symbol outside the alphabet", KCabeca + "\"2 1 2 1\",\r\n\". c #FF0000\",\r\n\"b c #00FF00\",\r\n\".b\"};\r\n"},
      {"unknown pixel symbol takes the last colour", KCabeca + "\"3 1 2 1\",\r\n" + ab + "\"azb\"};\r\n"},
      {"pixel outside ASCII", KCabeca + "\"3 1 2 1\",\r\n" + ab + "\"a\x80" "b\"};\r\n"},
      {"colour line without its key", KCabeca + "\"2 1 2 1\",\r\n\"a #FF0000\",\r\n\"b c #00FF00\",\r\n\"ab\"};\r\n"},
      {"quote before the key", KCabeca + "\"2 1 2 1\",\r\n\"a\" c #FF0000\",\r\n\"b c #00FF00\",\r\n\"ab\"};\r\n"},
      {"row without its comma loses a character", KCabeca + "\"2 2 2 1\",\r\n" + ab + "\"ab\"\r\n\"ba\"\r\n"},
      {"row of the exact length", KCabeca + "\"2 1 2 1\",\r\n" + ab + "\"ab\r\n"},
      {"row too short", KCabeca + "\"3 2 2 1\",\r\n" + ab + "\"aba\",\r\n\"ab\"};\r\n"},
      {"row missing", KCabeca + "\"2 3 2 1\",\r\n" + ab + "\"ab\",\r\n\"ba\"};\r\n"},
      {"colour line missing", KCabeca + "\"2 1 3 1\",\r\n" + ab},
      {"three characters a pixel", KCabeca + "\"2 1 2 3\",\r\n\"a&Z c #123456\",\r\n\" 0  c #abcdef\",\r\n\"a&Z 0 \"};\r\n"},
      {"four characters a pixel", KCabeca + "\"2 1 2 4\",\r\n\"aaaa c #123456\",\r\n\"bbbb c #abcdef\",\r\n\"aaaabbbb\"};\r\n"},
      {"no character a pixel", KCabeca + "\"2 1 2 0\",\r\n" + ab + "\"ab\"};\r\n"},
      {"no colours", KCabeca + "\"2 1 0 1\",\r\n\"ab\"};\r\n"},
      {"width 0", KCabeca + "\"0 2 2 1\",\r\n" + ab + "\"\",\r\n\"\"};\r\n"},
      {"height 0", KCabeca + "\"2 0 2 1\",\r\n" + ab},
      {"negative width", KCabeca + "\"-2 1 2 1\",\r\n" + ab + "\"ab\"};\r\n"},
      {"bad number", KCabeca + "\"2 1 2x 1\",\r\n" + ab + "\"ab\"};\r\n"},
      {"NUL ends the text", KCabeca + "\"2 2 2 1\",\r\n" + ab + "\"ab\",\r\n" + std::string(1, '\0') + "\"ba\"};\r\n"},
      {"empty text", ""},
      {"no values line", "/* XPM */\r\nx\r\n"},
  };
  for (const auto& [nome, texto] : casos) ConferirIguais(texto, nome);
}

// The writer's colour lines all have one width, 21 bytes with CR LF, and the
// reader tells them by their fixed characters. Every byte of such a line,
// for each symbol length, is changed to each character that means something
// there, and the text is also cut at each byte of the line: the reader still
// gives what the model gives.
TEST(LeitorContraModelo, EveryByteOfAWritersColourLineChangedOrCut) {
  std::mt19937 g(11);
  // Among them each neighbour of the digits' ranges, and bytes with the top
  // bit set.
  const std::string trocas = std::string("\" \r\n,c#0aA&fFgG/:@`9\x80\xB0\xE1\t") + '\0';
  for (const int cores : {30, 900, 5000}) {
    const std::string texto = Escrito(80, 70, cores, g);
    // The second colour line: after the two lines of C, the values line and
    // the first colour line.
    std::size_t inicio = 0;
    for (int k = 0; k < 4; ++k) inicio = texto.find("\r\n", inicio) + 2;
    ASSERT_EQ(texto.compare(inicio + 19, 2, "\r\n"), 0);
    for (std::size_t i = 0; i < 21; ++i) {
      for (const char c : trocas) {
        std::string trocado = texto;
        if (trocado[inicio + i] == c) continue;
        trocado[inicio + i] = c;
        ConferirIguais(trocado, std::to_string(cores) + " cores, byte " + std::to_string(i) + " trocado");
      }
      ConferirIguais(texto.substr(0, inicio + i), std::to_string(cores) + " cores, cortado no byte " + std::to_string(i));
      if (HasFailure()) return;
    }
  }
}

// Written texts with bytes changed, dropped or repeated, among them the
// characters the dialect gives a meaning to.
TEST(LeitorContraModelo, DamagedTextsReadTheSameOrFailTheSame) {
  std::mt19937 g(2024);
  const std::string trocas = "\" \r\n,c#0a&-$x9F\x80";
  for (int rodada = 0; rodada < 4000; ++rodada) {
    const int cores = rodada % 3 == 0 ? 2 + int(g() % 40) : 65 + int(g() % 300);
    std::string texto = Escrito(1 + int(g() % 14), 1 + int(g() % 6), cores, g);
    Danificar(texto, 1 + int(g() % 3), trocas, g);
    ConferirIguais(texto, "rodada " + std::to_string(rodada));
    if (HasFailure()) break;
  }
}

// Lines given as UTF-16 may hold characters Windows-1252 has no byte for:
// they are symbols of their own, digits of their own value and shown in
// messages as they are, beside the characters of the page's upper half.
TEST(LeitorContraModelo, LinesWithCharactersOutsideWindows1252) {
  const std::u16string cabeca = u"/* XPM */\nx\n";
  const std::vector<std::pair<std::string, std::u16string>> casos = {
      {"symbols", cabeca + u"\"5 1 3 1\",\n\"\u0100 c #FF0000\",\n\"\u0101 c #00FF00\",\n\"\u20AC c #0000FF\",\n"
                          u"\"\u0101\u0100\u20AC\u0102\u00C0\"};\n"},
      {"symbols of two", cabeca + u"\"3 1 2 2\",\n\"a\u4E2D c #FF0000\",\n\"\u4E2Da c #00FF00\",\n"
                                 u"\"\u4E2Daa\u4E2Da\u4E2E\"};\n"},
      {"writer's line with such a symbol", cabeca + u"\"2 1 2 1\",\n\"\u0100      c #FF0000\",\n\"a      c #00FF00\",\n\"a\u0100\"};\n"},
      {"digits", cabeca + u"\"2 1 2 1\",\n\"a c #\u0100F0000\",\n\"b c #00\u20AC000\",\n\"ab\"};\n"},
      {"colour name", cabeca + u"\"1 1 1 1\",\n\"a c \u0100\u20AC\",\n\"a\"};\n"},
      {"values", cabeca + u"\"2 1\u4E2D 2 1\",\n"},
      {"line breaks inside a line", cabeca + u"\"2 1 2 1\",\n\"a c #FF0000\r\u0100\",\n\"b c #00FF00\",\n\"ab\"};\n"},
  };
  for (const auto& [nome, texto] : casos) {
    TStringList linhas;
    for (std::size_t i = 0; i < texto.size();) {
      const std::size_t fim = texto.find(u'\n', i);
      linhas.Add(texto.substr(i, fim - i));
      i = fim + 1;
    }
    if (nome == "line breaks inside a line") linhas.Add(u"\"a\rb\"};");
    for (const bool enabled : {true, false}) {
      const TLeitura esperada = PeloModelo(linhas, enabled), lida = PelaLista(linhas, enabled);
      EXPECT_TRUE(esperada == lida) << nome << ": " << Diferenca(esperada, lida);
    }
  }
}

}  // namespace
