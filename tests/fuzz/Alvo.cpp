#include "Alvo.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ControleXPM_U.h"

namespace alvo {

namespace {

// The magnitude of one values-line number, or -1 when the reader would refuse
// the token (and so fail before building anything).
std::int64_t Magnitude(std::u16string_view token) {
  try {
    // The syntax is ASCII: any other character fails, as the reader's does.
    const std::int64_t valor = StrParaInt(TextoParaAnsi(token));
    return valor < 0 ? -valor : valor;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

// Width times height from the text of the values line after its opening
// quote: 0 when the reader would refuse a number.
std::int64_t PixelsDaLinhaDeValores(std::u16string_view valores) {
  valores = valores.substr(0, valores.find(u'\0'));
  valores = valores.substr(0, valores.find(u'"'));
  std::int64_t lados[2] = {0, 0};
  std::size_t inicio = 0;
  for (int k = 0; k < 2; ++k) {
    const std::size_t fim = std::min(valores.find(u' ', inicio), valores.size());
    lados[k] = Magnitude(valores.substr(std::min(inicio, valores.size()), fim - std::min(inicio, valores.size())));
    if (lados[k] < 0) return 0;
    if (fim == valores.size()) break;
    inicio = fim + 1;
  }
  return lados[0] * lados[1];  // each at most 2^31: no overflow
}

}  // namespace

std::int64_t PixelsAnunciados(const TStringList& linhas) {
  // The values line is the first one that begins with a double quote.
  for (int i = 0; i < linhas.Count(); ++i) {
    std::u16string_view valores(linhas.Strings(i));
    if (valores.empty() || valores[0] != u'"') continue;
    return PixelsDaLinhaDeValores(valores.substr(1));
  }
  return 0;
}

std::int64_t PixelsAnunciados(std::string_view texto) {
  // Lines as the payload decoder makes them: the text ends at a NUL and
  // breaks at CR, LF and CR LF (the empty piece between CR and LF begins
  // with no quote, so it is never taken for the values line).
  texto = texto.substr(0, texto.find('\0'));
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    const std::size_t fim = std::min(texto.find_first_of("\r\n", inicio), texto.size());
    if (texto[inicio] == '"')
      return PixelsDaLinhaDeValores(AnsiParaTexto(texto.substr(inicio + 1, fim - inicio - 1)));
    inicio = fim + 1;
  }
  return 0;
}

}  // namespace alvo
