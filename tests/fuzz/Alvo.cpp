#include "Alvo.h"

#include <stdexcept>
#include <string>

#include "ControleXPM_U.h"

namespace alvo {

namespace {

// The magnitude of one values-line number, or -1 when the reader would refuse
// the token (and so fail before building anything).
std::int64_t Magnitude(std::u16string_view token) {
  try {
    const std::int64_t valor = StrParaInt(token);
    return valor < 0 ? -valor : valor;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

}  // namespace

std::int64_t PixelsAnunciados(const TStringList& linhas) {
  for (int i = 0; i < linhas.Count(); ++i) {
    std::u16string_view valores(linhas.Strings(i));
    if (valores.empty() || valores[0] != u'"') continue;
    valores.remove_prefix(1);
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
  return 0;
}

}  // namespace alvo
