// The writer then the reader: any image of two or more colours comes back
// unchanged. Input: width and height (1 to 24, one byte each), a mode byte,
// then the pixels' colours: R, G, B bytes taken in turn (and again from the
// start when they run out), or in the palette mode a palette size from two
// bytes and the colour of palette entry (pixel * step) mod size, which reaches
// tables of up to 576 colours, which take one or two symbol characters.
// 24 x 24 is the budget: every colour costs the writer and the reader a line
// of text, a few allocations and some instrumented loops, about 2 us a colour
// here, so larger tables would hold the target to a few hundred executions a
// second. The tables of thousands of colours (two and three characters) are
// proven against an independent XPM decoder in the codec's own tests.
#include "Alvo.h"
#include "ControleXPM_U.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 4 || tamanho > alvo::KTextoMaximo) return -1;
  const int largura = 1 + dados[0] % 24, altura = 1 + dados[1] % 24;
  const std::uint8_t modo = dados[2];
  const std::uint8_t* cores = dados + 3;
  const std::size_t nCores = tamanho - 3;

  TBitmap imagem;
  imagem.SetSize(largura, altura);
  // Two or more colours must come back unchanged; one reads as transparent.
  bool variasCores = false;
  if (modo & 1) {
    if (nCores < 3) return -1;
    const std::uint32_t paleta = 2 + ((cores[0] | (cores[1] << 8)) % 40000);
    const std::uint32_t passo = 1 + cores[2];
    for (int y = 0; y < altura; ++y)
      for (int x = 0; x < largura; ++x) {
        const std::uint32_t entrada = (std::uint32_t(y * largura + x) * passo) % paleta;
        // Spread the entries over the colour space, distinct ones apart.
        const TColor cor = TColor((entrada * 2654435761u) & 0xFFFFFFu);
        imagem.SetPixel(x, y, cor);
        variasCores = variasCores || cor != imagem.GetPixel(0, 0);
      }
  } else {
    if (nCores < 3) return -1;
    const std::size_t triplas = nCores / 3;
    std::size_t k = 0;
    for (int y = 0; y < altura; ++y)
      for (int x = 0; x < largura; ++x, k = (k + 1) % triplas) {
        const TColor cor = TColor(cores[3 * k] | (cores[3 * k + 1] << 8) | (cores[3 * k + 2] << 16));
        imagem.SetPixel(x, y, cor);
        variasCores = variasCores || cor != imagem.GetPixel(0, 0);
      }
  }

  TControleXPM escritor;
  const std::u16string texto = escritor.SalvarXPM(imagem);
  if (texto.empty()) alvo::Falhar("SalvarXPM sem texto para imagem dentro dos limites");
  TStringList linhas;
  linhas.SetText(texto);
  TControleXPM leitor;
  std::unique_ptr<TBitmap> lido;
  try {
    lido = leitor.AbrirXPM(linhas, TAparencia::Habilitada);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    alvo::Falhar("o texto do escritor não é lido");
  }
  if (!variasCores) return 0;
  if (lido->Width() != largura || lido->Height() != altura) alvo::Falhar("tamanho mudou na ida e volta");
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x)
      if (lido->GetPixel(x, y) != imagem.GetPixel(x, y)) alvo::Falhar("pixel mudou na ida e volta");
  return 0;
}
