#include "Alvo.h"

#include <string>

namespace alvo {

namespace {

// The magnitude of one values-line number, or -1 when the reader would refuse
// the token (and so fail before building anything).
std::int64_t Magnitude(std::u16string_view token) {
  std::size_t i = 0;
  if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) ++i;
  bool hexa = false;
  if (i < token.size() && (token[i] == u'$' || token[i] == u'x' || token[i] == u'X')) {
    hexa = true;
    ++i;
  } else if (i + 1 < token.size() && token[i] == u'0' && (token[i + 1] == u'x' || token[i + 1] == u'X')) {
    hexa = true;
    i += 2;
  }
  if (i == token.size()) return -1;
  std::uint64_t valor = 0;
  for (; i < token.size(); ++i) {
    const char16_t c = token[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hexa && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hexa && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return -1;
    valor = valor * (hexa ? 16 : 10) + std::uint64_t(d);
    if (valor > (hexa ? 0xFFFFFFFFull : 0x80000000ull)) return -1;
  }
  // A hexadecimal value reads as signed 32 bits: from $80000000 up, negative.
  if (hexa && valor >= 0x80000000ull) return std::int64_t(0x100000000ull - valor);
  return std::int64_t(valor);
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
