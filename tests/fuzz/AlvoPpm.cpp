// lumetra-foto's PPM reader. Input: the file. Whatever it reads, written
// again and read back, gives the same pixels.
#include "Alvo.h"
#include "Ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  // All pixels must be present in the input, so its size bounds the image.
  if (tamanho > 3 * alvo::KPixelsMaximos + 1024) return -1;
  TBitmap imagem;
  try {
    imagem = PpmParaBitmap(alvo::Bytes(dados, tamanho));
  } catch (const std::runtime_error& e) {
    alvo::ConferirMensagem(e);
    return 0;
  }
  const std::int64_t pixels = std::int64_t(imagem.Width()) * imagem.Height();
  if (pixels * 3 > std::int64_t(tamanho)) alvo::Falhar("mais pixels do que a entrada traz");
  if (pixels == 0) return 0;
  const TBitmap denovo = PpmParaBitmap(BitmapParaPpm(imagem));
  if (denovo.Width() != imagem.Width() || denovo.Height() != imagem.Height())
    alvo::Falhar("tamanho mudou ao escrever e ler");
  for (int y = 0; y < imagem.Height(); ++y)
    for (int x = 0; x < imagem.Width(); ++x)
      if (denovo.GetPixel(x, y) != imagem.GetPixel(x, y)) alvo::Falhar("pixel mudou ao escrever e ler");
  return 0;
}
