// The XPM reader. Input: one byte whose lowest bit is Enabled, then the XPM
// text in the 8-bit code page, as the payload decoder hands it over.
#include "Alvo.h"
#include "ControleXPM_U.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 1 || tamanho - 1 > alvo::KTextoMaximo) return -1;
  const bool enabled = dados[0] & 1;
  TStringList linhas;
  linhas.SetText(AnsiParaTexto(alvo::Bytes(dados + 1, tamanho - 1)));
  if (alvo::PixelsAnunciados(linhas) > alvo::KPixelsMaximos) return -1;

  TControleXPM codec;
  try {
    const auto bitmap = codec.AbrirXPM(linhas, enabled);
    if (!bitmap) alvo::Falhar("AbrirXPM sem bitmap");
    if (bitmap->Width() != codec.Largura() || bitmap->Height() != codec.Altura())
      alvo::Falhar("bitmap de tamanho diferente do anunciado");
    // Every pixel holds a colour of 24 bits.
    for (int y = 0; y < bitmap->Height() && bitmap->Width() > 0; ++y) {
      const std::uint32_t* linha = bitmap->ScanLine(y);
      for (int x = 0; x < bitmap->Width(); ++x)
        if (linha[x] > 0xFFFFFFu) alvo::Falhar("pixel com bits acima do azul");
    }
  } catch (const std::runtime_error& e) {
    alvo::ConferirMensagem(e);
  }
  return 0;
}
