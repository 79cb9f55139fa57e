// The new payload encoder: the JFIF file it writes, segment by segment, and
// its Base64 text, checked against outside tools (base64, djpeg).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Apoio.h"
#include "PayloadFoto.h"

namespace {

using apoio::Rodar;
using apoio::Mensagem;

std::string Ascii(const std::u16string& texto) { return std::string(texto.begin(), texto.end()); }

// The file as base64(1) reads it back: an independent decoder.
std::string DecodificarBase64(const std::u16string& texto) {
  const auto r = Rodar({"base64", "-d"}, Ascii(texto));
  if (r.Codigo != 0) throw std::runtime_error("base64 -d: " + r.Erros);
  return r.Saida;
}

TBitmap Ruido(int largura, int altura, unsigned semente) {
  TBitmap b;
  b.SetSize(largura, altura);
  std::mt19937 gerador(semente);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) b.ScanLine(y)[x] = gerador() & 0xFFFFFF;
  return b;
}

TBitmap Liso(int largura, int altura, TColor cor) {
  TBitmap b;
  b.SetSize(largura, altura);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) b.SetPixel(x, y, cor);
  return b;
}

// ----------------------------------------------------------------- Base64

TEST(BinarioParaBase64, VetoresDoRfc4648) {
  const std::pair<std::string, std::u16string> casos[] = {
      {"", u""},         {"f", u"Zg=="},         {"fo", u"Zm8="},         {"foo", u"Zm9v"},
      {"foob", u"Zm9vYg=="}, {"fooba", u"Zm9vYmE="}, {"foobar", u"Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), u"+/+/"},  // the two last letters of the alphabet
  };
  for (const auto& [bytes, texto] : casos) EXPECT_EQ(BinarioParaBase64(bytes), texto) << bytes;
}

TEST(BinarioParaBase64, IgualAoDaFerramentaBase64) {
  std::string todos;
  for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
  for (std::size_t n : {1u, 2u, 3u, 254u, 255u, 256u}) {
    const std::string bytes = todos.substr(256 - n);
    EXPECT_EQ(Ascii(BinarioParaBase64(bytes)), Rodar({"base64", "-w0"}, bytes).Saida) << n;
  }
}

// -------------------------------------------------------------- the file

TEST(BitmapParaBase64, ImagemSemPixelsDaTextoVazio) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{7, 0}}) {
    TBitmap b;
    b.SetSize(w, h);
    EXPECT_EQ(BitmapParaBase64(b), u"") << w << "x" << h;
  }
}

struct TSegmento {
  int Marcador;
  std::string Dados;  // after the length field
};

// Splits a JFIF file into its segments up to SOS; the entropy-coded data is
// skipped up to the final EOI, which must close the file.
std::vector<TSegmento> Segmentos(const std::string& f) {
  std::vector<TSegmento> s;
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(f.at(i)); };
  if (u8(0) != 0xFF || u8(1) != 0xD8) throw std::runtime_error("no SOI");
  s.push_back({0xD8, ""});
  std::size_t i = 2;
  while (true) {
    if (u8(i) != 0xFF) throw std::runtime_error("no marker at " + std::to_string(i));
    const int m = u8(i + 1);
    const std::size_t n = u8(i + 2) * 256 + u8(i + 3);
    s.push_back({m, f.substr(i + 4, n - 2)});
    i += 2 + n;
    if (m == 0xDA) break;
  }
  for (std::size_t k = i; k + 1 < f.size() - 2; ++k)  // only stuffed bytes and no markers inside the scan
    if (u8(k) == 0xFF && u8(k + 1) != 0x00) throw std::runtime_error("marker inside the scan");
  if (u8(f.size() - 2) != 0xFF || u8(f.size() - 1) != 0xD9) throw std::runtime_error("no EOI");
  s.push_back({0xD9, ""});
  return s;
}

// ITU-T T.81 Annex K, Tables K.1 and K.2, in natural (row) order.
const int K1[64] = {16, 11, 10, 16, 24,  40,  51,  61,   //
                    12, 12, 14, 19, 26,  58,  60,  55,   //
                    14, 13, 16, 24, 40,  57,  69,  56,   //
                    14, 17, 22, 29, 51,  87,  80,  62,   //
                    18, 22, 37, 56, 68,  109, 103, 77,   //
                    24, 35, 55, 64, 81,  104, 113, 92,   //
                    49, 64, 78, 87, 103, 121, 120, 101,  //
                    72, 92, 95, 98, 112, 100, 103, 99};
const int K2[64] = {17, 18, 24, 47, 99, 99, 99, 99,  //
                    18, 21, 26, 66, 99, 99, 99, 99,  //
                    24, 26, 56, 99, 99, 99, 99, 99,  //
                    47, 66, 99, 99, 99, 99, 99, 99,  //
                    99, 99, 99, 99, 99, 99, 99, 99,  //
                    99, 99, 99, 99, 99, 99, 99, 99,  //
                    99, 99, 99, 99, 99, 99, 99, 99,  //
                    99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient in zig-zag order.
const int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::string TabelaQuantizacao(int id, const int* natural) {
  std::string t(1, static_cast<char>(id));  // 8-bit precision, table id
  for (int k = 0; k < 64; ++k) t += static_cast<char>(natural[ZIGZAG[k]]);
  return t;
}

// The code-length counts of the standard Huffman tables, Tables K.3 to K.6.
std::string Contagens(std::initializer_list<int> c) {
  std::string s;
  for (int v : c) s += static_cast<char>(v);
  return s;
}

class ArquivoJfifTest : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ArquivoJfifTest, TemOsSegmentosDoFormatoEmOrdem) {
  const auto [w, h] = GetParam();
  const std::u16string texto = BitmapParaBase64(Ruido(w, h, 7));
  ASSERT_EQ(texto.substr(0, 4), u"/9j/");
  const auto s = Segmentos(DecodificarBase64(texto));

  std::vector<int> marcadores;
  for (const auto& g : s) marcadores.push_back(g.Marcador);
  EXPECT_EQ(marcadores, (std::vector<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
  ASSERT_EQ(s.size(), 11u);

  // APP0: JFIF, version 1.01, density unit 0, densities 1 and 1, no thumbnail.
  EXPECT_EQ(s[1].Dados, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  EXPECT_EQ(s[2].Dados, TabelaQuantizacao(0, K1));
  EXPECT_EQ(s[3].Dados, TabelaQuantizacao(1, K2));
  // SOF0: 8 bits, H, W, Y 2x2 table 0, Cb and Cr 1x1 table 1.
  const std::string sof = {8, char(h >> 8), char(h & 255), char(w >> 8), char(w & 255), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(s[4].Dados, sof);
  // DHT: DC 0, AC 0, DC 1, AC 1, the standard tables.
  EXPECT_EQ(s[5].Dados.substr(0, 17), Contagens({0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s[6].Dados.substr(0, 17), Contagens({0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}));
  EXPECT_EQ(s[7].Dados.substr(0, 17), Contagens({0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s[8].Dados.substr(0, 17), Contagens({0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}));
  // SOS: one interleaved scan of the three components, baseline range.
  EXPECT_EQ(s[9].Dados, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
}

INSTANTIATE_TEST_SUITE_P(Tamanhos, ArquivoJfifTest,
                         testing::Values(std::pair{1, 1}, std::pair{2, 1}, std::pair{17, 9}, std::pair{180, 180},
                                         std::pair{300, 5}));

TEST(BitmapParaBase64, TextoEmUmaLinhaComPreenchimentoCerto) {
  bool visto[3] = {};
  for (int w = 1; w <= 40 && !(visto[0] && visto[1] && visto[2]); ++w) {
    const std::u16string texto = BitmapParaBase64(Ruido(w, 11, w));
    const std::string arquivo = DecodificarBase64(texto);
    ASSERT_EQ(texto.size() % 4, 0u);
    ASSERT_EQ(texto.size(), (arquivo.size() + 2) / 3 * 4);
    ASSERT_EQ(texto.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::u16string::npos);
    const std::size_t resto = arquivo.size() % 3;
    visto[resto] = true;
    const std::size_t iguais = texto.size() - texto.find_last_not_of(u'=') - 1;
    EXPECT_EQ(iguais, resto == 0 ? 0u : 3 - resto) << "file of " << arquivo.size() << " bytes";
  }
  EXPECT_TRUE(visto[0] && visto[1] && visto[2]) << "not every remainder was met";
}

// djpeg reads the file back; a plain colour survives quality 50 nearly whole,
// so the channel order and the row order are proven.
TEST(BitmapParaBase64, DjpegLeAsCoresDeVolta) {
  const struct {
    TColor Cor;
    int R, G, B;
  } cores[] = {{0x0000FF, 255, 0, 0}, {0x00FF00, 0, 255, 0}, {0xFF0000, 0, 0, 255}, {0x336699, 0x99, 0x66, 0x33}};
  for (const auto& c : cores) {
    const auto r = Rodar({"djpeg", "-pnm"}, DecodificarBase64(BitmapParaBase64(Liso(16, 16, c.Cor))));
    ASSERT_EQ(r.Codigo, 0) << r.Erros;
    const TBitmap lido = apoio::LerPpm(r.Saida);
    ASSERT_EQ(lido.Width(), 16);
    const TColor p = lido.GetPixel(5, 5);
    EXPECT_NEAR(p & 255, c.R, 6) << std::hex << c.Cor;
    EXPECT_NEAR((p >> 8) & 255, c.G, 6) << std::hex << c.Cor;
    EXPECT_NEAR((p >> 16) & 255, c.B, 6) << std::hex << c.Cor;
  }
  // Top half black, bottom half white: the first row of the file is the top one.
  TBitmap b = Liso(16, 32, 0xFFFFFF);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) b.SetPixel(x, y, 0);
  const auto r = Rodar({"djpeg", "-pnm"}, DecodificarBase64(BitmapParaBase64(b)));
  ASSERT_EQ(r.Codigo, 0) << r.Erros;
  const TBitmap lido = apoio::LerPpm(r.Saida);
  EXPECT_LT(lido.GetPixel(8, 4) & 255, 16);
  EXPECT_GT(lido.GetPixel(8, 28) & 255, 240);
}

TEST(BitmapParaBase64, NaoMudaOBitmapETransparenciaNaoConta) {
  TBitmap b = Ruido(33, 21, 3);
  const TBitmap original = b;
  const std::u16string texto = BitmapParaBase64(b);
  EXPECT_EQ(b, original);
  b.Transparent = true;
  EXPECT_EQ(BitmapParaBase64(b), texto);
  b.TransparentColor = static_cast<TColor>(b.GetPixel(0, 0));
  EXPECT_EQ(BitmapParaBase64(b), texto);
  b.TransparentColor = clBtnFace;
  EXPECT_EQ(BitmapParaBase64(b), texto);
}

TEST(BitmapParaBase64, AcimaDe65500PixelsFalhaComOCodigo41) {
  for (const auto& [w, h] : {std::pair{65501, 1}, std::pair{1, 65501}, std::pair{70000, 2}}) {
    TBitmap b;
    b.SetSize(w, h);
    EXPECT_EQ(Mensagem([&] { BitmapParaBase64(b); }), "JPEG error #41") << w << "x" << h;
  }
  EXPECT_EQ(BitmapParaBase64(Liso(65500, 1, 0)).substr(0, 4), u"/9j/");  // the limit itself is accepted
}

}  // namespace
