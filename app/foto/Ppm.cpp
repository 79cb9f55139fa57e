// Binary PPM (P6): the magic "P6", width, height and maximum value as decimal
// numbers separated by white space (a '#' starts a comment up to the end of
// its line), one white-space byte, then the pixels as R, G, B bytes, rows from
// the top. Only a maximum value of 255 is taken: one byte per sample.
#include "Ppm.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

bool Espaco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class TCabecalho {
public:
  explicit TCabecalho(std::string_view dados) : FDados(dados) {}

  // A decimal number of the header, after any white space and comments.
  std::uint64_t Numero(const char* nome) {
    while (FPos < FDados.size()) {
      if (Espaco(FDados[FPos])) {
        ++FPos;
      } else if (FDados[FPos] == '#') {
        while (FPos < FDados.size() && FDados[FPos] != '\n' && FDados[FPos] != '\r') ++FPos;
      } else {
        break;
      }
    }
    if (FPos >= FDados.size() || FDados[FPos] < '0' || FDados[FPos] > '9')
      throw EFalha(std::string("PPM malformado: falta ") + nome + " no cabeçalho");
    std::uint64_t valor = 0;
    while (FPos < FDados.size() && FDados[FPos] >= '0' && FDados[FPos] <= '9') {
      valor = valor * 10 + std::uint64_t(FDados[FPos++] - '0');
      if (valor > 0x7FFFFFFF) throw EFalha(std::string("PPM malformado: ") + nome + " grande demais");
    }
    return valor;
  }

  // The single white-space byte that ends the header.
  std::size_t FimDoCabecalho() {
    if (FPos >= FDados.size() || !Espaco(FDados[FPos]))
      throw EFalha("PPM malformado: falta o separador depois do cabeçalho");
    return FPos + 1;
  }

  std::size_t FPos = 2;

private:
  std::string_view FDados;
};

}  // namespace

std::string BitmapParaPpm(const TBitmap& imagem) {
  char cabecalho[64];
  const int n = std::snprintf(cabecalho, sizeof cabecalho, "P6\n%d %d\n255\n", imagem.Width(), imagem.Height());
  std::string ppm(cabecalho, std::size_t(n));
  ppm.reserve(ppm.size() + std::size_t(imagem.Width()) * std::size_t(imagem.Height()) * 3);
  for (int y = 0; y < imagem.Height() && imagem.Width() > 0; ++y) {
    const std::uint32_t* linha = imagem.ScanLine(y);
    for (int x = 0; x < imagem.Width(); ++x) {
      ppm += char(linha[x] & 0xFF);
      ppm += char((linha[x] >> 8) & 0xFF);
      ppm += char((linha[x] >> 16) & 0xFF);
    }
  }
  return ppm;
}

TBitmap PpmParaBitmap(std::string_view dados) {
  if (dados.size() < 3 || dados[0] != 'P' || dados[1] != '6' || !(Espaco(dados[2]) || dados[2] == '#'))
    throw EFalha("A entrada não é um PPM binário (P6)");
  TCabecalho cabecalho(dados);
  const std::uint64_t largura = cabecalho.Numero("a largura");
  const std::uint64_t altura = cabecalho.Numero("a altura");
  const std::uint64_t maximo = cabecalho.Numero("o valor máximo");
  if (maximo != 255) {
    throw EFalha("PPM com valor máximo " + std::to_string(maximo) + " não é aceito (só 255)");
  }
  const std::size_t inicio = cabecalho.FimDoCabecalho();
  // Both sizes are below 2^31, so the product cannot overflow 64 bits; the
  // pixels must all be there before any storage is asked for.
  const std::uint64_t bytes = largura * altura * 3;
  if (bytes > dados.size() - inicio) {
    throw EFalha("PPM truncado: " + std::to_string(largura) + " x " + std::to_string(altura) +
                             " pixels pedem " + std::to_string(bytes) + " bytes, há " +
                             std::to_string(dados.size() - inicio));
  }
  TBitmap imagem;
  imagem.SetSize(int(largura), int(altura));
  const auto* p = reinterpret_cast<const unsigned char*>(dados.data() + inicio);
  for (int y = 0; y < imagem.Height() && imagem.Width() > 0; ++y) {
    std::uint32_t* linha = imagem.ScanLine(y);
    for (int x = 0; x < imagem.Width(); ++x, p += 3) linha[x] = p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
  }
  return imagem;
}
