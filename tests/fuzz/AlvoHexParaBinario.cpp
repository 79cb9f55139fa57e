// The hexadecimal decoder. Input: the text, one byte per character.
#include <cstring>

#include "Alvo.h"
#include "PayloadFoto.h"

namespace {

int Digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho > alvo::KTextoMaximo) return -1;
  const std::string_view texto = alvo::Bytes(dados, tamanho);
  // The first complete pair with a non-digit, if any: a plain, slow oracle.
  std::size_t ruim = std::string_view::npos;
  for (std::size_t i = 0; i + 1 < texto.size(); i += 2)
    if (Digito(texto[i]) < 0 || Digito(texto[i + 1]) < 0) {
      ruim = i;
      break;
    }
  try {
    const std::string bytes = HexParaBinario(texto);
    if (ruim != std::string_view::npos) alvo::Falhar("par inválido aceito");
    if (bytes.size() != texto.size() / 2) alvo::Falhar("número de bytes errado");
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (static_cast<unsigned char>(bytes[i]) != Digito(texto[2 * i]) * 16 + Digito(texto[2 * i + 1]))
        alvo::Falhar("byte errado");
  } catch (const std::runtime_error& e) {
    if (ruim == std::string_view::npos) alvo::Falhar("texto válido recusado");
    const std::string esperada =
        "Caracter inválido para conversão " + TextoParaUtf8(AnsiParaTexto(texto.substr(ruim, 2)));
    // The whole pair, a NUL in it included: the message box shows it all.
    if (TextoDaFalha(e) != esperada) alvo::Falhar("mensagem não mostra o primeiro par inválido");
  }
  return 0;
}
