// The legacy payload decoder: hexadecimal pairs, zlib streams, the XPM text.
// The streams below were made by Python's zlib and gzip modules (an
// independent implementation), from this XPM text of a 2 x 2 image:
//
//   /* XPM */                          (CR LF after every line, 136 bytes)
//   static char *ImgQuintaval_xpm[]={
//   "2 2 3 1",
//   "       c #FFFFFF",
//   "0      c #000000",
//   "1      c #FF0000",
//   " 0",
//   "10"};
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <random>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Apoio.h"
#include "PayloadFoto.h"

namespace {

using apoio::Mensagem;

const std::string KInvalido = "Caracter inválido para conversão ";

// ---------------------------------------------------------------- hexadecimal

struct TCasoHex {
  const char* Nome;
  std::string Texto;
  std::string Bytes;  // expected bytes, or
  std::string Par;    // the bad pair the message ends in (UTF-8)
};

void PrintTo(const TCasoHex& c, std::ostream* os) { *os << c.Nome; }

class HexParaBinarioTest : public testing::TestWithParam<TCasoHex> {};

TEST_P(HexParaBinarioTest, DecodificaOuApontaOPrimeiroParInvalido) {
  const TCasoHex& c = GetParam();
  if (c.Par.empty()) {
    EXPECT_EQ(HexParaBinario(c.Texto), c.Bytes);
  } else {
    EXPECT_EQ(Mensagem([&] { HexParaBinario(c.Texto); }), KInvalido + c.Par);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, HexParaBinarioTest,
    testing::Values(
        TCasoHex{"Vazio", "", "", ""},
        TCasoHex{"UmCaracter", "4", "", ""},
        TCasoHex{"UmNaoDigito", "G", "", ""},  // no pair: nothing examined
        TCasoHex{"Minusculas", "4a", "\x4A", ""},
        TCasoHex{"Maiusculas", "4B", "\x4B", ""},
        TCasoHex{"Mistos", "4a4B4c", "\x4A\x4B\x4C", ""},
        TCasoHex{"ImparIgnoraOUltimo", "414", "A", ""},
        TCasoHex{"ImparNaoExaminaOUltimo", "41G", "A", ""},  // odd last character ignored
        TCasoHex{"Extremos", "00fF7f80Ff", std::string("\x00\xFF\x7F\x80\xFF", 5), ""},
        TCasoHex{"G", "4G", "", "4G"},
        TCasoHex{"NulDepois", std::string("A\0", 2), "", std::string("A\0", 2)},  // the message keeps the NUL
        TCasoHex{"NulAntes", std::string("\0A", 2), "", std::string("\0A", 2)},
        TCasoHex{"GPrimeiro", "G4", "", "G4"},
        TCasoHex{"DoisPontos", ":0", "", ":0"},
        TCasoHex{"Arroba", "@0", "", "@0"},
        TCasoHex{"Barra", "0/", "", "0/"},
        TCasoHex{"Crase", "`a", "", "`a"},
        TCasoHex{"gMinusculo", "ag", "", "ag"},
        TCasoHex{"Espaco", "0 ", "", "0 "},
        TCasoHex{"EspacoPrimeiro", " 0", "", " 0"},
        TCasoHex{"QuebraDeLinha", "\r\n", "", "\r\n"},
        TCasoHex{"Prefixo0x", "0x10", "", "0x"},
        TCasoHex{"PrimeiroParRuim", "41zz4G", "", "zz"},
        TCasoHex{"PrimeiroParRuimEntreDois", "414G:0", "", "4G"},  // the first bad pair wins
        TCasoHex{"Ansi_e_agudo", "\xE9" "0", "", "é0"},
        TCasoHex{"Ansi_euro", "0\x80", "", "0€"}),  // 8-bit characters, Windows-1252
    [](const testing::TestParamInfo<TCasoHex>& i) { return std::string(i.param.Nome); });

TEST(HexParaBinario, TodosOsBytesEmQualquerCaixa) {
  std::string minusculas, maiusculas, misto, bytes;
  const char* digitos = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    const char alto = digitos[b >> 4], baixo = digitos[b & 15];
    minusculas += {alto, baixo};
    maiusculas += {static_cast<char>(std::toupper(alto)), static_cast<char>(std::toupper(baixo))};
    misto += {b % 2 ? static_cast<char>(std::toupper(alto)) : alto, b % 3 ? baixo : static_cast<char>(std::toupper(baixo))};
    bytes += static_cast<char>(b);
  }
  EXPECT_EQ(HexParaBinario(minusculas), bytes);
  EXPECT_EQ(HexParaBinario(maiusculas), bytes);
  EXPECT_EQ(HexParaBinario(misto), bytes);
  // A NUL is no digit either (the message, a C string, cannot show it).
  EXPECT_THROW(HexParaBinario(std::string("\0a", 2)), std::runtime_error);
  EXPECT_THROW(HexParaBinario(std::string("a\0", 2)), std::runtime_error);
}

// The stored text's pairs decoded straight from UTF-16, many at a time: at
// every position of a long text, each kind of character that is no digit
// (either side of the digit ranges, outside ASCII, outside the 8-bit code
// page, half a surrogate) fails as the 8-bit way does; all digits decode.
TEST(HexParaBinario, TextoArmazenadoIgualAoDe8Bits) {
  const std::u16string digitos = u"0123456789abcdefABCDEF";
  std::mt19937 g(5);
  std::u16string base;
  for (int i = 0; i < 150; ++i) base += digitos[g() % digitos.size()];
  EXPECT_EQ(HexParaBinario(base), HexParaBinario(TextoParaAnsi(base)));
  EXPECT_EQ(HexParaBinario(base.substr(0, 149)), HexParaBinario(TextoParaAnsi(base.substr(0, 149))));
  const char16_t ruins[] = {u'/', u':', u'@', u'G', u'`', u'g', u' ', u'\0', 0xE9, 0xFF, 0x100, 0x130, 0x20AC, 0x7FFF, 0x8000, 0xD800, 0xFFFF};
  for (std::size_t pos = 0; pos < 100; ++pos)
    for (const char16_t ruim : ruins) {
      std::u16string texto = base;
      texto[pos] = ruim;
      const std::string esperado = Mensagem([&] { HexParaBinario(TextoParaAnsi(texto)); });
      ASSERT_EQ(esperado.rfind(KInvalido, 0), 0u) << pos;
      ASSERT_EQ(Mensagem([&] { HexParaBinario(texto); }).rfind(KInvalido, 0), 0u) << pos << " " << int(ruim);
      if (ruim < 0x80) {
        ASSERT_EQ(Mensagem([&] { HexParaBinario(texto); }), esperado) << pos;
      }
      ASSERT_EQ(Mensagem([&] { HexParaBinario(texto); }), Mensagem([&] { HexParaBitmap(texto, 100); })) << pos;
    }
}

// The payload text as stored (UTF-16): characters the 8-bit code page cannot
// hold still fail, and the message shows them as they were.
TEST(HexParaBitmap, ParInvalidoMostraOsCaracteresOriginais) {
  const struct {
    std::u16string Valor;
    std::string Par;
  } casos[] = {
      {u"\u00E90", "é0"},
      {u"0\u03A9", "0Ω"},                    // not in Windows-1252
      {u"41\U0001F600", "\U0001F600"},       // a surrogate pair is one character
      {u"4\U0001F600", "4\U0001F600"},       // a half brings its other half
      {u"41\u20AC1", "\u20AC1"},            // in the code page (0x80), still no digit
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Mensagem([&] { HexParaBitmap(c.Valor, 0); }), KInvalido + c.Par);
    EXPECT_EQ(Mensagem([&] { HexParaBitmap(c.Valor, 1000); }), KInvalido + c.Par);
  }
}

// -------------------------------------------------------------------- streams

const std::string KZ6 =
    "789cd3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e55232523052"
    "30563054d201b21520205941d90d0cc0820670410330000b1a22a9840b2a40e50c946aad79b900eef81cee";
const std::string KZ9Maiusculas =
    "78DAD3D7528808F055D0D2E7E52A2E492CC94C5648CE482C52D0F2CC4D0F2CCDCC2B492C4BCC89AF28C88D8EB5ADE6E55232523052"
    "30563054D201B21520205941D90D0CC0820670410330000B1A22A9840B2A40E50C946AAD79B900EEF81CEE";
const std::string KZ6Misto =
    "789Cd3D7528808f055D0d2E7e52A2e492Cc94C5648cE482c52D0f2Cc4D0f2CCdcc2b492C4bCC89aF28C88d8eB5aDE6e55232523052"
    "30563054D201b21520205941d90D0CC0820670410330000b1A22a9840b2a40E50c946AAd79B900eEF81cEe";
const std::string LF =  // lines ended by LF only, 128 bytes
    "789cd3d7528808f055d0d2e72a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6523252305230563054"
    "d2e1525280806405653730008919c0c50cc000246688a40e26a600913150aab5e602003c611c86";
const std::string CR =  // lines ended by a lone CR, 128 bytes
    "789cd3d7528808f055d0d2e72d2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6553252305230563054"
    "d2e1555280806405653730008919c0c50cc000246688a40e26a600913150aab5e6050040f01c9e";
const std::string KArmazenado =  // level 0: one stored block, the text byte for byte after 7 bytes
    "780101880077ff2f2a2058504d202a2f0d0a7374617469632063686172202a496d675175696e746176616c5f78706d5b5d3d7b0d0a2232"
    "203220332031222c0d0a2220202020202020632023464646464646222c0d0a2230202020202020632023303030303030222c0d0a2231"
    "202020202020632023464630303030222c0d0a222030222c0d0a223130227d3b0d0aeef81cee";
const std::string KGzip =
    "1f8b0800000000000203d3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6"
    "e5523252305230563054d201b21520205941d90d0cc0820670410330000b1a22a9840b2a40e50c946aad79b90082922e3c88000000";
const std::string KCru =  // raw deflate, no zlib header
    "d3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e552325230523056305"
    "4d201b21520205941d90d0cc0820670410330000b1a22a9840b2a40e50c946aad79b900";
const std::string KDicionario =  // made with a preset dictionary
    "78bb1a560447d3d7528808f055d0d2e7e52a46882a6879e6a6079666e695249625e6c45714e446c7da56f3722919291829182b182ae90"
    "0d90a1090aca0ec0606604103b8a0011880050d9154c20515a072064ab5d6bc5c00eef81cee";
const std::string KAdlerErrado = KZ6.substr(0, KZ6.size() - 2) + "11";
const std::string KNulNoFim =  // the text, a NUL, then 18 bytes of other text (155 bytes)
    "789cd3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e55232523052305"
    "63054d201b21520205941d90d0cc0820670410330000b1a22a9840b2a40e50c946aad79b918942c15c0102498935991cfcb0500345f208c";
const std::string KNulNoMeio =  // a NUL right before the pixel rows
    "789cd3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e55232523052305"
    "63054d201b21520205941d90d0cc0820670410330000b1a22a9840932282940250d946aad79b90009aa1cee";
const std::string KComSobra =  // the text and one more line, 147 bytes
    "789cd3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e55232523052305"
    "63054d201b21520205941d90d0cc0820670410330000b1a22a9840b2a40e50c946aad79b9f4b514d23273c1ee00003caf1f33";
const std::string KSemPixels =  // the text up to the colour lines only (121 bytes)
    "789cd3d7528808f055d0d2e7e52a2e492cc94c5648ce482c52d0f2cc4d0f2ccdcc2b492c4bcc89af28c88d8eb5ade6e55232523052305"
    "63054d201b21520205941d90d0cc0820670410330000b1a22a9840902004ddc1aa3";
const std::string KVazio = "789c030000000001";  // a complete stream of no bytes

constexpr std::int64_t KTamanhoTexto = 136;  // the text's length

struct TCasoFluxo {
  const char* Nome;
  std::string Valor;
  std::int64_t Tamanho;
  std::string Erro;  // empty: the 2 x 2 image
};

void PrintTo(const TCasoFluxo& c, std::ostream* os) { *os << c.Nome; }

class FluxoTest : public testing::TestWithParam<TCasoFluxo> {};

TEST_P(FluxoTest, DaAImagemOuAFalha) {
  const TCasoFluxo& c = GetParam();
  const std::u16string valor(c.Valor.begin(), c.Valor.end());
  if (!c.Erro.empty()) {
    EXPECT_EQ(Mensagem([&] { HexParaBitmap(valor, c.Tamanho); }), c.Erro);
    return;
  }
  const auto b = HexParaBitmap(valor, c.Tamanho);
  ASSERT_EQ(b->Width(), 2);
  ASSERT_EQ(b->Height(), 2);
  EXPECT_EQ(b->GetPixel(0, 0), 0xFFFFFF);
  EXPECT_EQ(b->GetPixel(1, 0), 0x000000);
  EXPECT_EQ(b->GetPixel(0, 1), 0x0000FF);  // #FF0000 is red: the low byte
  EXPECT_EQ(b->GetPixel(1, 1), 0x000000);
  EXPECT_TRUE(b->Transparent);  // read with Enabled true: the colours above stay
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FluxoTest,
    testing::Values(
        TCasoFluxo{"Exato", KZ6, KTamanhoTexto, ""},
        TCasoFluxo{"Maiusculas", KZ9Maiusculas, KTamanhoTexto, ""},
        TCasoFluxo{"CaixaMista", KZ6Misto, KTamanhoTexto, ""},
        TCasoFluxo{"SoLF", LF, 128, ""},
        TCasoFluxo{"SoCR", CR, 128, ""},
        TCasoFluxo{"TamanhoMaior", KZ6, KTamanhoTexto + 1000, ""},
        TCasoFluxo{"TamanhoMaiorQueOCodigoSabe", KZ6, INT64_MAX, ""},
        TCasoFluxo{"TamanhoMenorCortaOResto", KComSobra, KTamanhoTexto, ""},
        TCasoFluxo{"TamanhoMenorNaoVeOAdler", KAdlerErrado, KTamanhoTexto - 2, ""},
        TCasoFluxo{"SemAdler", KArmazenado.substr(0, KArmazenado.size() - 8), KTamanhoTexto, ""},
        TCasoFluxo{"SemAdlerTamanhoMaior", KArmazenado.substr(0, KArmazenado.size() - 8), KTamanhoTexto + 50, ""},
        TCasoFluxo{"LixoDepoisDoFluxo", KZ6 + "dEaD", KTamanhoTexto, ""},
        TCasoFluxo{"ImparIgnoraOUltimo", KZ6 + "7", KTamanhoTexto, ""},
        TCasoFluxo{"NulEncerraOTexto", KNulNoFim, 155, ""},
        TCasoFluxo{"Gzip", KGzip, KTamanhoTexto, "data error"},
        TCasoFluxo{"DeflateCru", KCru, KTamanhoTexto, "data error"},
        TCasoFluxo{"AdlerErrado", KAdlerErrado, KTamanhoTexto + 10, "data error"},
        TCasoFluxo{"CabecalhoInvalido", "789d" + KZ6.substr(4), KTamanhoTexto, "data error"},
        TCasoFluxo{"JanelaAcimaDe32K", "881c" + KZ6.substr(4), KTamanhoTexto, "data error"},
        TCasoFluxo{"BlocoDeTipoInvalido", "789c07", KTamanhoTexto, "data error"},
        TCasoFluxo{"DicionarioNaoEspera", KDicionario, KTamanhoTexto, "need dictionary"},
        // A fixed-code block using length code 286, which deflate reserves:
        // 259 bytes "a", its Adler-32 right and Tamanho exact. zlib refuses
        // it, and so must the decoder, though other inflaters take the code
        // for a length of 258.
        TCasoFluxo{"CodigoDeComprimentoReservado", "789c4b1c0300d9a86224", 259, "data error"},
        TCasoFluxo{"TamanhoNegativo", KZ6, -1, "stream error"},
        TCasoFluxo{"TamanhoNegativoSemBytes", "", -1, "List index out of bounds (0)"},
        TCasoFluxo{"TamanhoZero", KZ6, 0, "List index out of bounds (0)"},
        TCasoFluxo{"TamanhoZeroGzip", KGzip, 0, "List index out of bounds (0)"},
        TCasoFluxo{"TamanhoZeroDicionario", KDicionario, 0, "List index out of bounds (0)"},
        TCasoFluxo{"TamanhoZeroLixo", "ffff", 0, "List index out of bounds (0)"},
        TCasoFluxo{"ValorVazio", "", KTamanhoTexto, "List index out of bounds (0)"},
        TCasoFluxo{"FluxoVazio", KVazio, KTamanhoTexto, "List index out of bounds (0)"},
        TCasoFluxo{"FluxoTerminaAntes", KSemPixels, KTamanhoTexto, "List index out of bounds (6)"},
        TCasoFluxo{"FluxoCortado", KArmazenado.substr(0, 2 * (7 + 121)), KTamanhoTexto, "List index out of bounds (6)"},
        TCasoFluxo{"FluxoCortadoNoCabecalho", "78", KTamanhoTexto, "List index out of bounds (0)"},
        TCasoFluxo{"NulAntesDosPixels", KNulNoMeio, KTamanhoTexto, "List index out of bounds (6)"},
        TCasoFluxo{"TamanhoCortaAPrimeiraLinha", KZ6, 5, "List index out of bounds (1)"},
        TCasoFluxo{"HexAntesDeTudo", "4G" + KZ6, 0, KInvalido + "4G"}),
    [](const testing::TestParamInfo<TCasoFluxo>& i) { return std::string(i.param.Nome); });

// A corrupt Tamanho near 2^31 - 1 over a small payload: the decoder gives the
// image without holding anything near that size.
TEST(HexParaBitmap, TamanhoEnormeNaoReservaGigabytes) {
  const std::u16string valor(KZ6.begin(), KZ6.end());
  for (const std::int64_t tamanho : {std::int64_t{INT32_MAX}, std::int64_t{INT32_MAX} - 1, std::int64_t{1} << 40}) {
    const auto b = HexParaBitmap(valor, tamanho);
    EXPECT_EQ(b->Width(), 2);
  }
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  EXPECT_LT(uso.ru_maxrss, 256 * 1024) << "peak resident set, KiB";
}

// A zlib stream of n copies of one byte, made a chunk at a time: a small
// payload that inflates to as much text as one wants.
std::u16string Bomba(std::size_t n, char byte) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::logic_error("deflateInit");
  const std::string pedaco(1 << 16, byte);
  std::string saida;
  unsigned char buffer[1 << 16];
  for (std::size_t feito = 0;;) {
    const std::size_t agora = std::min(pedaco.size(), n - feito);
    feito += agora;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pedaco.data()));
    z.avail_in = static_cast<uInt>(agora);
    const int fim = feito == n ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, fim);
      saida.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (fim == Z_FINISH) break;
  }
  deflateEnd(&z);
  static const char* digitos = "0123456789abcdef";
  std::u16string valor;
  for (unsigned char b : saida) valor += {char16_t(digitos[b >> 4]), char16_t(digitos[b & 15])};
  return valor;
}

// Decompression bombs: a few hundred kilobytes of payload that inflate to
// more text, or more lines, than any photo has are refused with a message
// before they take gigabytes.
TEST(HexParaBitmap, BombaDeDescompressaoFalhaComMensagem) {
  struct {
    std::size_t bytes;
    char byte;
    const char* mensagem;
  } const casos[] = {
      {std::size_t{96} << 20, ' ', "XPM do payload grande demais (mais de 33554432 bytes)"},
      {(std::size_t{32} << 20) + 1, 'x', "XPM do payload grande demais (mais de 33554432 bytes)"},
      {std::size_t{8} << 20, '\n', "XPM do payload com linhas demais (mais de 4194304)"},
      {(std::size_t{4} << 20) + 1, '\r', "XPM do payload com linhas demais (mais de 4194304)"},
  };
  for (const auto& caso : casos) {
    const std::u16string valor = Bomba(caso.bytes, caso.byte);
    for (const std::int64_t tamanho : {std::int64_t{INT32_MAX}, std::int64_t(caso.bytes)}) {
      try {
        HexParaBitmap(valor, tamanho);
        ADD_FAILURE() << caso.bytes << " bytes: no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), caso.mensagem) << caso.bytes << " bytes";
      }
    }
  }
  // At the bounds themselves: no refusal (the texts fail later, as XPM).
  for (const auto& [bytes, byte] : {std::pair{std::size_t{32} << 20, 'x'}, std::pair{std::size_t{4} << 20, '\n'}}) {
    try {
      HexParaBitmap(Bomba(bytes, byte), INT32_MAX);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("List index out of bounds", 0), 0u) << e.what();
    }
  }
}

TEST(DescompactarPayload, EntregaSoOQueOFluxoTem) {
  const std::string bytes = HexParaBinario(KZ6);
  EXPECT_EQ(DescompactarPayload(bytes, KTamanhoTexto).size(), 136u);
  EXPECT_EQ(DescompactarPayload(bytes, KTamanhoTexto + 1000).size(), 136u);
  EXPECT_EQ(DescompactarPayload(bytes, 9), "/* XPM */");
  EXPECT_EQ(DescompactarPayload(bytes, 0), "");
  EXPECT_EQ(DescompactarPayload("", 100), "");
}

}  // namespace

namespace {

// Damaged payloads, made by flipping bytes of a good stream (compressed, and
// stored so that the damage reaches the XPM text itself) and by varying
// Tamanho: every one gives a bitmap or a failure with a message, never a
// crash. Seeded, so a failing case can be replayed.
TEST(HexParaBitmap, PayloadsDanificadosDaoImagemOuFalha) {
  const std::string base[] = {HexParaBinario(KZ6), HexParaBinario(KArmazenado)};
  std::mt19937 sorte(20240601);
  int imagens = 0, falhas = 0;
  for (int caso = 0; caso < 3000; ++caso) {
    std::string bytes = base[caso % 2];
    const int golpes = 1 + static_cast<int>(sorte() % 4);
    for (int g = 0; g < golpes; ++g) bytes[sorte() % bytes.size()] = static_cast<char>(sorte());
    if (sorte() % 8 == 0) bytes.resize(sorte() % bytes.size());
    static const char* digitos = "0123456789abcdef";
    std::u16string valor;
    for (unsigned char b : bytes) valor += {char16_t(digitos[b >> 4]), char16_t(digitos[b & 15])};
    const std::int64_t tamanhos[] = {KTamanhoTexto, KTamanhoTexto / 2, KTamanhoTexto + 7, 3, 0, INT32_MAX};
    const std::int64_t tamanho = tamanhos[sorte() % 6];
    try {
      const auto b = HexParaBitmap(valor, tamanho);
      ASSERT_TRUE(b);
      ++imagens;
    } catch (const std::runtime_error& e) {
      ASSERT_STRNE(e.what(), "") << "case " << caso;
      ++falhas;
    }
  }
  EXPECT_GT(imagens, 0);
  EXPECT_GT(falhas, 0);
}

}  // namespace
