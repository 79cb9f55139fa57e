// The XPM reader. Input: one byte whose lowest bit is Enabled, then the XPM
// text in the 8-bit code page, as the payload decoder hands it over. The
// reader, given the text itself or its line list, must give the bitmap, or
// the failure, of the model of the reading rules (ModeloXPM.h).
#include "Alvo.h"
#include "ControleXPM_U.h"
#include "ModeloXPM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 1 || tamanho - 1 > alvo::KTextoMaximo) return -1;
  const bool enabled = dados[0] & 1;
  const TAparencia aparencia = enabled ? TAparencia::Habilitada : TAparencia::Desabilitada;
  const std::string_view texto = alvo::Bytes(dados + 1, tamanho - 1);
  TStringList linhas;
  linhas.SetText(AnsiParaTexto(texto));
  if (alvo::PixelsAnunciados(linhas) > alvo::KPixelsMaximos) return -1;

  const alvo::TDesfecho lista = alvo::Desfecho([&] {
    TControleXPM codec;
    const auto bitmap = codec.AbrirXPM(linhas, aparencia);
    if (!bitmap) alvo::Falhar("AbrirXPM sem bitmap");
    if (bitmap->Width() != codec.Largura() || bitmap->Height() != codec.Altura())
      alvo::Falhar("bitmap de tamanho diferente do anunciado");
    // Every pixel holds a colour of 24 bits.
    for (int y = 0; y < bitmap->Height() && bitmap->Width() > 0; ++y) {
      const std::uint32_t* linha = bitmap->ScanLine(y);
      for (int x = 0; x < bitmap->Width(); ++x)
        if (linha[x] > 0xFFFFFFu) alvo::Falhar("pixel com bits acima do azul");
    }
    return alvo::Descrever(*bitmap);
  });
  const alvo::TDesfecho modelo = alvo::Desfecho([&] { return alvo::Descrever(*modelo_xpm::Ler(linhas, enabled)); });
  if (!(lista == modelo)) alvo::Falhar("AbrirXPM da lista diferente do modelo");
  const alvo::TDesfecho noTexto =
      alvo::Desfecho([&] { return alvo::Descrever(*TControleXPM().AbrirXPM(texto, aparencia)); });
  if (!(noTexto == modelo)) alvo::Falhar("AbrirXPM do texto diferente do modelo");
  return 0;
}
