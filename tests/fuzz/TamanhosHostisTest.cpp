// Hostile sizes: a values line announcing 100000 x 100000 pixels, a colour
// count of 2^31 - 1, a Tamanho of 2^31 - 1 with a tiny payload, 50 MB of
// hexadecimal text. Each case runs in a child process of its own, which
// reports how it ended (a result's size, or the failure's message) and its
// peak resident memory (VmHWM), so that one case's memory is measured alone
// and none can take the test runner down.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "ControleXPM_U.h"
#include "PayloadFoto.h"

namespace {

constexpr long long KMemoriaMaxima = 1LL << 30;  // 1 GiB

struct TDesfecho {
  bool falhou = false;
  std::string texto;  // "W x H", or the failure's message
  long long picoBytes = 0;
  double segundos = 0;
};

long long PicoResidente() {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha))
    if (linha.rfind("VmHWM:", 0) == 0) return std::stoll(linha.substr(6)) * 1024;
  return -1;
}

// Runs caso in a child process; the child writes its outcome into a pipe.
TDesfecho EmFilho(const std::function<std::unique_ptr<TBitmap>()>& caso) {
  int tubo[2];
  if (pipe(tubo) != 0) throw std::runtime_error("pipe");
  const pid_t filho = fork();
  if (filho < 0) throw std::runtime_error("fork");
  if (filho == 0) {
    close(tubo[0]);
    std::string relato;
    const auto inicio = std::chrono::steady_clock::now();
    try {
      const auto bitmap = caso();
      relato = "R" + std::to_string(bitmap->Width()) + " x " + std::to_string(bitmap->Height());
    } catch (const std::runtime_error& e) {
      relato = std::string("F") + e.what();
    }
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    relato = std::to_string(PicoResidente()) + "\n" + std::to_string(segundos) + "\n" + relato;
    const char* p = relato.data();
    for (std::size_t falta = relato.size(); falta > 0;) {
      const ssize_t n = write(tubo[1], p, falta);
      if (n <= 0) _exit(3);
      p += n;
      falta -= std::size_t(n);
    }
    _exit(0);
  }
  close(tubo[1]);
  std::string relato;
  char bloco[4096];
  for (ssize_t n; (n = read(tubo[0], bloco, sizeof bloco)) > 0;) relato.append(bloco, std::size_t(n));
  close(tubo[0]);
  int estado = 0;
  waitpid(filho, &estado, 0);
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    throw std::runtime_error("o processo filho terminou mal (estado " + std::to_string(estado) + ")");
  TDesfecho d;
  const std::size_t a = relato.find('\n'), b = relato.find('\n', a + 1);
  d.picoBytes = std::stoll(relato.substr(0, a));
  d.segundos = std::stod(relato.substr(a + 1, b - a - 1));
  d.falhou = relato[b + 1] == 'F';
  d.texto = relato.substr(b + 2);
  return d;
}

void Relatar(const char* caso, const TDesfecho& d) {
  std::printf("[ medida ] %s: %.3f s, pico %.1f MiB, %s %s\n", caso, d.segundos, d.picoBytes / 1048576.0,
              d.falhou ? "falha" : "resultado", d.texto.c_str());
}

TStringList Linhas(const std::string& texto) {
  TStringList linhas;
  linhas.SetText(AnsiParaTexto(texto));
  return linhas;
}

// zlib stream of texto; level 0 keeps a large text's stream as large as it is.
std::string Compactar(const std::string& texto, int nivel) {
  uLongf tamanho = compressBound(uLong(texto.size()));
  std::string saida(tamanho, '\0');
  if (compress2(reinterpret_cast<Bytef*>(saida.data()), &tamanho, reinterpret_cast<const Bytef*>(texto.data()),
                uLong(texto.size()), nivel) != Z_OK)
    throw std::logic_error("compress2");
  saida.resize(tamanho);
  return saida;
}

std::u16string Hexa(const std::string& bytes) {
  static const char16_t digitos[] = u"0123456789abcdef";
  std::u16string texto(2 * bytes.size(), u'0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    texto[2 * i] = digitos[static_cast<unsigned char>(bytes[i]) >> 4];
    texto[2 * i + 1] = digitos[static_cast<unsigned char>(bytes[i]) & 15];
  }
  return texto;
}

// An XPM text of two colours, "01" rows of largura symbols.
std::string Xpm(int largura, int altura) {
  std::string texto = "/* XPM */\r\nstatic char *x[]={\r\n\"" + std::to_string(largura) + " " +
                      std::to_string(altura) + " 2 1\",\r\n\"0 c #FF0000\",\r\n\"1 c #0000FF\",\r\n";
  texto.reserve(texto.size() + std::size_t(altura) * (std::size_t(largura) + 5));
  for (int y = 0; y < altura; ++y) {
    texto += '"';
    for (int x = 0; x < largura; ++x) texto += (x + y) % 2 ? '1' : '0';
    texto += y + 1 < altura ? "\",\r\n" : "\"};\r\n";
  }
  return texto;
}

TEST(TamanhosHostis, ValuesLineOfTenGigapixelsFailsBeforeAllocating) {
  const TDesfecho d = EmFilho([] {
    TControleXPM codec;
    return codec.AbrirXPM(Linhas("/* XPM */\n{\n\"100000 100000 2 1\",\n\"0 c #000000\",\n\"1 c #FFFFFF\",\n\"01\",\n"), TAparencia::Habilitada);
  });
  Relatar("100000 x 100000", d);
  EXPECT_TRUE(d.falhou);
  EXPECT_EQ(d.texto, "Out of system resources");
  EXPECT_LT(d.picoBytes, KMemoriaMaxima);
}

// A text of a few bytes announcing 8192 x 8192 pixels, within the bitmap's
// bound, but without its rows: the rows are looked for before the 256 MiB of
// pixels are taken, and the failure is the first missing row, as it was.
TEST(TamanhosHostis, ImageAnnouncedWithoutItsRowsTakesNoPixelMemory) {
  const std::string texto = "/* XPM */\r\nstatic char *x[]={\r\n\"8192 8192 1 1\",\r\n\"0 c #000000\",\r\n\"0\"};\r\n";
  const TDesfecho lista = EmFilho([&] { return TControleXPM().AbrirXPM(Linhas(texto), TAparencia::Habilitada); });
  const TDesfecho payload = EmFilho([&] { return HexParaBitmap(Hexa(Compactar(texto, 9)), std::int64_t(texto.size())); });
  Relatar("8192 x 8192 sem linhas", lista);
  Relatar("8192 x 8192 sem linhas, no payload", payload);
  for (const TDesfecho& d : {lista, payload}) {
    EXPECT_TRUE(d.falhou);
    EXPECT_EQ(d.texto, "List index out of bounds (5)");
    EXPECT_LT(d.picoBytes, 128LL << 20);
  }
}

TEST(TamanhosHostis, ColourCountOfTwoToThe31MinusOneStopsAtTheLastLine) {
  const TDesfecho d = EmFilho([] {
    TControleXPM codec;
    return codec.AbrirXPM(Linhas("/* XPM */\n{\n\"2 1 2147483647 1\",\n\"0 c #000000\",\n\"1 c #FFFFFF\",\n"), TAparencia::Habilitada);
  });
  Relatar("2^31 - 1 cores", d);
  EXPECT_TRUE(d.falhou);
  EXPECT_EQ(d.texto, "List index out of bounds (5)");
  EXPECT_LT(d.picoBytes, KMemoriaMaxima);
}

// Through the whole legacy decoder too: a payload announcing 2^31 - 1 colours
// followed by as many colour lines as a payload may have (4 Mi lines in all,
// each a lone quote: the most table entries for the fewest bytes), all read,
// then the end of the list.
TEST(TamanhosHostis, ColourCountOfTwoToThe31MinusOneInAPayload) {
  const TDesfecho d = EmFilho([] {
    std::string xpm = "/* XPM */\n{\n\"1 1 2147483647 1\",\n";
    for (int k = 3; k < (4 << 20); ++k) xpm += "\"\n";
    return HexParaBitmap(Hexa(Compactar(xpm, 9)), std::int64_t(xpm.size()));
  });
  Relatar("2^31 - 1 cores no payload", d);
  EXPECT_TRUE(d.falhou);
  EXPECT_EQ(d.texto, "List index out of bounds (4194304)");
  EXPECT_LT(d.picoBytes, KMemoriaMaxima);
}

TEST(TamanhosHostis, TamanhoOfTwoToThe31MinusOneWithATinyPayload) {
  // A correct stream: the image comes out whole.
  const TDesfecho valido = EmFilho([] { return HexParaBitmap(Hexa(Compactar(Xpm(3, 2), 9)), INT32_MAX); });
  Relatar("Tamanho 2^31 - 1, payload válido", valido);
  EXPECT_FALSE(valido.falhou) << valido.texto;
  EXPECT_EQ(valido.texto, "3 x 2");
  EXPECT_LT(valido.picoBytes, KMemoriaMaxima);

  // Two bytes of zlib header and nothing more: no text, so no values line.
  const TDesfecho soCabecalho = EmFilho([] { return HexParaBitmap(u"789C", INT32_MAX); });
  Relatar("Tamanho 2^31 - 1, só o cabeçalho", soCabecalho);
  EXPECT_TRUE(soCabecalho.falhou);
  EXPECT_EQ(soCabecalho.texto, "List index out of bounds (0)");
  EXPECT_LT(soCabecalho.picoBytes, KMemoriaMaxima);

  // Bytes that are no zlib stream.
  const TDesfecho lixo = EmFilho([] { return HexParaBitmap(u"00FF00FF", INT32_MAX); });
  Relatar("Tamanho 2^31 - 1, lixo", lixo);
  EXPECT_TRUE(lixo.falhou);
  EXPECT_EQ(lixo.texto, "data error");
  EXPECT_LT(lixo.picoBytes, KMemoriaMaxima);
}

// 5000 x 5000 pixels of one character each, stored uncompressed: 25 MB of
// stream, 50 MB of hexadecimal text.
constexpr int KLadoGrande = 5000;

std::u16string PayloadGrande(std::size_t& tamanhoXpm) {
  std::string xpm = Xpm(KLadoGrande, KLadoGrande);
  tamanhoXpm = xpm.size();
  std::string stream = Compactar(xpm, 0);
  xpm = {};
  return Hexa(stream);
}

TEST(TamanhosHostis, FiftyMegabytesOfHexadecimalText) {
  const TDesfecho valido = EmFilho([] {
    std::size_t tamanhoXpm = 0;
    const std::u16string valor = PayloadGrande(tamanhoXpm);
    if (valor.size() < 50'000'000) throw std::logic_error("payload menor que 50 MB");
    return HexParaBitmap(valor, std::int64_t(tamanhoXpm));
  });
  Relatar("50 MB de hexadecimal, válido", valido);
  EXPECT_FALSE(valido.falhou) << valido.texto;
  EXPECT_EQ(valido.texto, std::to_string(KLadoGrande) + " x " + std::to_string(KLadoGrande));
  EXPECT_LT(valido.picoBytes, KMemoriaMaxima);

  // The same text with its very last pair broken: refused before inflating.
  const TDesfecho parRuim = EmFilho([] {
    std::size_t tamanhoXpm = 0;
    std::u16string valor = PayloadGrande(tamanhoXpm);
    valor[valor.size() - 1] = u'G';
    return HexParaBitmap(valor, std::int64_t(tamanhoXpm));
  });
  Relatar("50 MB de hexadecimal, último par inválido", parRuim);
  EXPECT_TRUE(parRuim.falhou);
  EXPECT_EQ(parRuim.texto.rfind("Caracter inválido para conversão ", 0), 0u) << parRuim.texto;
  EXPECT_LT(parRuim.picoBytes, KMemoriaMaxima);

  // A bomb: 64 MiB of spaces compressed, padded to 50 MB, the largest
  // Tamanho; inflating stops just past the largest text a photo may have.
  const TDesfecho bomba = EmFilho([] {
    std::u16string valor = Hexa(Compactar(std::string(std::size_t{64} << 20, ' '), 9));
    valor.resize(50'000'000, u'0');
    return HexParaBitmap(valor, INT32_MAX);
  });
  Relatar("50 MB de hexadecimal, bomba", bomba);
  EXPECT_TRUE(bomba.falhou);
  EXPECT_EQ(bomba.texto, "XPM do payload grande demais (mais de 33554432 bytes)");
  EXPECT_LT(bomba.picoBytes, KMemoriaMaxima);

  // 50 MB of digits that are no zlib stream, with the largest Tamanho.
  const TDesfecho lixo = EmFilho([] {
    std::u16string valor(50'000'000, u'7');
    return HexParaBitmap(valor, INT32_MAX);
  });
  Relatar("50 MB de hexadecimal, lixo", lixo);
  EXPECT_TRUE(lixo.falhou);
  EXPECT_EQ(lixo.texto, "data error");
  EXPECT_LT(lixo.picoBytes, KMemoriaMaxima);
}

}  // namespace
