// The legacy payload decoder. Input: Tamanho as 4 bytes (little-endian,
// signed, as the column holds it), then the Valor text in UTF-8.
#include <cstring>

#include "Alvo.h"
#include "PayloadFoto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::optional<alvo::TLinhaLegada> linha = alvo::LerLinhaLegada(dados, tamanho);
  if (!linha) return -1;
  const std::int64_t tamanhoPayload = linha->Tamanho;
  const std::u16string& valor = linha->Valor;

  // The budget is checked on the decoder's own stages: at most a megabyte of
  // KXpmInfladoMaximo of XPM text, announcing at most KPixelsMaximos pixels.
  try {
    const std::string bytes = HexParaBinario(TextoParaAnsi(valor));
    const std::int64_t pedido = std::min<std::int64_t>(tamanhoPayload, alvo::KXpmInfladoMaximo + 1);
    const std::string texto = DescompactarPayload(bytes, pedido);
    if (texto.size() > alvo::KXpmInfladoMaximo) return -1;
    if (alvo::PixelsAnunciados(texto) > alvo::KPixelsMaximos) return -1;
  } catch (const std::runtime_error&) {
    // The decoder itself must fail too, below.
  }

  try {
    const auto bitmap = HexParaBitmap(valor, tamanhoPayload);
    if (!bitmap) alvo::Falhar("HexParaBitmap sem bitmap");
    if (bitmap->Width() < 0 || bitmap->Height() < 0) alvo::Falhar("tamanho negativo");
  } catch (const std::runtime_error& e) {
    alvo::ConferirMensagem(e);
  }
  return 0;
}
