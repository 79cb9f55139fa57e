// One row's conversion, ConverterPayload, against its steps taken one after
// the other (HexParaBitmap, the preview, then BitmapParaBase64): the same new
// payload, the same bitmap shown, or the same failure, on a large photo (a
// 180 x 180 image of three characters a pixel, about 700 KB of XPM text) and
// its damaged forms.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Apoio.h"
#include "ControleXPM_U.h"
#include "PayloadFoto.h"

namespace {

// The payload's text, its shown bitmap (size and pixels), or its failure.
struct TDesfecho {
  std::string Falha;
  std::u16string Novo;
  std::string Mostrado;
  bool operator==(const TDesfecho&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TDesfecho& d) {
  return os << (d.Falha.empty() ? "payload of " + std::to_string(d.Novo.size()) + " characters" : "'" + d.Falha + "'")
            << (d.Mostrado.empty() ? ", nothing shown" : ", a bitmap shown");
}

std::string Descrever(const TBitmap& b) {
  std::string d = std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + ":";
  for (int y = 0; y < b.Height() && b.Width() > 0; ++y)
    d.append(reinterpret_cast<const char*>(b.ScanLine(y)), sizeof(std::uint32_t) * std::size_t(b.Width()));
  return d;
}

TDesfecho PelosPassos(const std::u16string& valor, std::int64_t tamanho) {
  TDesfecho d;
  try {
    const auto bitmap = HexParaBitmap(valor, tamanho);
    d.Mostrado = Descrever(*bitmap);
    d.Novo = BitmapParaBase64(*bitmap);
    if (d.Novo.empty()) throw EFalha(KMsgFotoSemPixels);
  } catch (const std::runtime_error& e) {
    d.Falha = e.what();
  }
  return d;
}

TDesfecho PelaConversao(const std::u16string& valor, std::int64_t tamanho) {
  TDesfecho d;
  try {
    d.Novo = ConverterPayload(valor, tamanho, [&](const TBitmap& b) { d.Mostrado += Descrever(b); });
  } catch (const std::runtime_error& e) {
    d.Falha = e.what();
  }
  return d;
}

// The writer's text of a 180 x 180 image of about 20,000 colours.
std::string TextoGrande() {
  TBitmap b;
  b.SetSize(180, 180);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 180; ++x) b.SetPixel(x, y, TColor((x * 7 + y * 131) % 20011 * 0x0301 + (x & 3) * 0x10000));
  TControleXPM escritor;
  return TextoParaAnsi(escritor.SalvarXPM(b));
}

std::u16string Hexa(std::string_view bytes) {
  static const char digitos[] = "0123456789abcdef";
  std::u16string t;
  for (const unsigned char c : bytes) t += {char16_t(digitos[c >> 4]), char16_t(digitos[c & 15])};
  return t;
}

std::string Compactar(const std::string& texto) {
  uLongf tamanho = compressBound(static_cast<uLong>(texto.size()));
  std::string bytes(tamanho, '\0');
  if (compress2(reinterpret_cast<Bytef*>(bytes.data()), &tamanho, reinterpret_cast<const Bytef*>(texto.data()),
                static_cast<uLong>(texto.size()), 6) != Z_OK)
    throw std::runtime_error("compress2");
  bytes.resize(tamanho);
  return bytes;
}

std::string Adler32BigEndian(const std::string& texto) {
  const uLong a = adler32(1, reinterpret_cast<const Bytef*>(texto.data()), static_cast<uInt>(texto.size()));
  return {char(a >> 24), char(a >> 16), char(a >> 8), char(a)};
}

// A zlib stream of one fixed-code block written bit by bit (RFC 1951 3.2.6):
// the text's bytes as literals, except that after its first `antes` bytes
// the length symbol `simbolo` (280 to 287) at distance 1 repeats the byte
// before. Symbol 285 means 258 bytes; 286 and 287 mean nothing: deflate
// reserves them. The check value is of the text with 258 bytes repeated.
class TFluxoFixo {
public:
  TFluxoFixo(const std::string& texto, std::size_t antes, int simbolo) {
    Bits(1, 1);  // the last block
    Bits(1, 2);  // of fixed codes
    for (std::size_t i = 0; i < antes; ++i) Literal(static_cast<unsigned char>(texto[i]));
    Codigo(0xC0 + static_cast<std::uint32_t>(simbolo - 280), 8);
    Codigo(0, 5);  // distance code 0: distance 1
    for (std::size_t i = antes; i < texto.size(); ++i) Literal(static_cast<unsigned char>(texto[i]));
    Codigo(0, 7);  // end of block
    if (FQuantos > 0) FBytes += static_cast<char>(FAcumulado);
    Texto = texto.substr(0, antes) + std::string(258, texto[antes - 1]) + texto.substr(antes);
    Bytes = "\x78\x01" + FBytes + Adler32BigEndian(Texto);
  }
  std::string Texto, Bytes;

private:
  void Bits(std::uint32_t valor, int quantos) {
    for (int i = 0; i < quantos; ++i) {
      FAcumulado |= ((valor >> i) & 1u) << FQuantos;
      if (++FQuantos == 8) {
        FBytes += static_cast<char>(FAcumulado);
        FAcumulado = 0;
        FQuantos = 0;
      }
    }
  }
  // Huffman codes go most significant bit first.
  void Codigo(std::uint32_t codigo, int quantos) {
    for (int i = quantos - 1; i >= 0; --i) Bits((codigo >> i) & 1u, 1);
  }
  void Literal(unsigned char c) { c < 144 ? Codigo(0x30u + c, 8) : Codigo(0x190u + (c - 144u), 9); }

  std::string FBytes;
  std::uint32_t FAcumulado = 0;
  int FQuantos = 0;
};

struct TCaso {
  const char* Nome;
  std::u16string Valor;
  std::int64_t Tamanho;
  std::string Falha;  // the failure the case is made for; empty: a payload
};

void PrintTo(const TCaso& c, std::ostream* os) { *os << c.Nome; }

std::vector<TCaso> Casos() {
  const std::string texto = TextoGrande();
  const auto n = static_cast<std::int64_t>(texto.size());
  const std::string bytes = Compactar(texto);
  const std::u16string valor = Hexa(bytes);
  std::string adlerErrado = bytes;
  adlerErrado.back() = static_cast<char>(adlerErrado.back() ^ 1);
  std::string semPixels = texto;
  semPixels.replace(semPixels.find("\"180 180 "), 9, "\"0 180 ");
  std::string golpe = bytes;
  golpe[golpe.size() / 2] = static_cast<char>(golpe[golpe.size() / 2] ^ 0x55);
  return {
      {"Exato", valor, n, ""},
      {"TamanhoMaior", valor, n + 1000, ""},
      {"LixoDepoisDoFluxo", valor + u"0badf00d", n, ""},
      {"CortadoNasLinhasDePixels", valor, n - 2000, "List index out of bounds"},
      {"CortadoNasCores", valor, n / 2, "Cor do XPM não reconhecida"},
      {"FluxoCortado", valor.substr(0, valor.size() - 4000), n, "List index out of bounds"},
      {"AdlerErrado", Hexa(adlerErrado), n, "data error"},
      {"ByteTrocadoNoMeio", Hexa(golpe), n, "data error"},
      {"ParInvalidoNoFim", valor.substr(0, valor.size() - 2) + u"zz", n, "Caracter inválido para conversão zz"},
      {"ParInvalidoNoComeco", u"7g" + valor, n, "Caracter inválido para conversão 7g"},
      {"TamanhoNegativo", valor, -1, "stream error"},
      {"SemPixels", Hexa(Compactar(semPixels)), static_cast<std::int64_t>(semPixels.size()), KMsgFotoSemPixels},
  };
}

class ConverterTest : public testing::TestWithParam<TCaso> {};

TEST_P(ConverterTest, GivesWhatTheStepsGive) {
  const TCaso& c = GetParam();
  const TDesfecho passos = PelosPassos(c.Valor, c.Tamanho);
  if (!c.Falha.empty()) {
    EXPECT_NE(passos.Falha.find(c.Falha), std::string::npos) << passos;
  } else {
    EXPECT_EQ(passos.Falha, "");
  }
  EXPECT_EQ(PelaConversao(c.Valor, c.Tamanho), passos);
}

INSTANTIATE_TEST_SUITE_P(FotoGrande, ConverterTest, testing::ValuesIn(Casos()),
                         [](const testing::TestParamInfo<TCaso>& i) { return std::string(i.param.Nome); });

// A stream that lax inflaters take: the reserved length symbol 286 read as
// 258 bytes, the size and check value right. zlib refuses it, so the
// conversion fails as zlib does and shows nothing; the same stream with the
// symbol that does mean 258 bytes converts.
TEST(Converter, AStreamOnlyLaxInflatersTakeFailsAsZlibFails) {
  const std::string texto = TextoGrande();
  const std::size_t antes = std::string_view("/* XPM */").size();
  const TFluxoFixo reservado(texto, antes, 286), valido(texto, antes, 285);
  const auto tamanho = static_cast<std::int64_t>(reservado.Texto.size());

  const TDesfecho recusado = PelaConversao(Hexa(reservado.Bytes), tamanho);
  EXPECT_EQ(recusado.Falha, "data error");
  EXPECT_EQ(recusado.Mostrado, "");
  EXPECT_EQ(recusado, PelosPassos(Hexa(reservado.Bytes), tamanho));

  const TDesfecho convertido = PelaConversao(Hexa(valido.Bytes), tamanho);
  EXPECT_EQ(convertido.Falha, "");
  EXPECT_EQ(convertido, PelosPassos(Hexa(valido.Bytes), tamanho));
}

}  // namespace
