// The legacy payload decoder against the way of record. Input as for
// HexParaBitmap: Tamanho as 4 bytes (little-endian, signed), then Valor in
// UTF-8. The inflate must give the text, or the failure, of a plain zlib
// loop; the decoder, which reads pairs from UTF-16 and the XPM with its fast
// steps, must give the bitmap, or the failure, of the 8-bit text, that zlib
// loop, the line list and the model of the reading rules (ModeloXPM.h); the
// conversion must show that bitmap and give its new payload, or fail alike.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "Alvo.h"
#include "ModeloXPM.h"
#include "PayloadFoto.h"

namespace {

using alvo::Desfecho;
using alvo::Descrever;
using alvo::TDesfecho;

// zlib as plainly as it is called: one request of tamanho bytes, taken
// while the stream gives more, its outcomes in zlib's words.
std::string InflarComZlib(std::string_view bytes, std::int64_t tamanho) {
  if (tamanho < 0) {
    if (!bytes.empty()) throw std::runtime_error("stream error");
    return {};
  }
  if (tamanho == 0) return {};
  z_stream fluxo{};
  if (inflateInit2(&fluxo, 15) != Z_OK) throw std::runtime_error("inflateInit2");
  std::string saida(static_cast<std::size_t>(tamanho), '\0');
  fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  fluxo.avail_in = static_cast<uInt>(bytes.size());
  fluxo.next_out = reinterpret_cast<Bytef*>(saida.data());
  fluxo.avail_out = static_cast<uInt>(saida.size());
  int r = Z_OK;
  while (r == Z_OK && fluxo.avail_out > 0) r = inflate(&fluxo, Z_NO_FLUSH);
  saida.resize(saida.size() - fluxo.avail_out);
  inflateEnd(&fluxo);
  switch (r) {
    case Z_OK: case Z_STREAM_END: case Z_BUF_ERROR: return saida;
    case Z_NEED_DICT: throw std::runtime_error("need dictionary");
    case Z_DATA_ERROR: throw std::runtime_error("data error");
    case Z_MEM_ERROR: throw std::runtime_error("insufficient memory");
    default: throw std::runtime_error("stream error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::optional<alvo::TLinhaLegada> linha = alvo::LerLinhaLegada(dados, tamanho);
  if (!linha) return -1;
  const std::int64_t tamanhoPayload = linha->Tamanho;
  const std::u16string& valor = linha->Valor;

  // Pairs the exact way: through the 8-bit text.
  const TDesfecho pares = Desfecho([&] { return HexParaBinario(TextoParaAnsi(valor)); });
  if (pares.falhou) {
    const TDesfecho novo = Desfecho([&] { return Descrever(*HexParaBitmap(valor, tamanhoPayload)); });
    if (!novo.falhou || novo.valor.rfind("Caracter inválido para conversão ", 0) != 0)
      alvo::Falhar("par inválido não apontado");
    return 0;
  }

  // The inflate, within the target's budget.
  const std::int64_t pedido = std::min<std::int64_t>(tamanhoPayload, alvo::KXpmInfladoMaximo + 1);
  const TDesfecho deRegistro = Desfecho([&] { return InflarComZlib(pares.valor, pedido); });
  if (!(Desfecho([&] { return DescompactarPayload(pares.valor, pedido); }) == deRegistro))
    alvo::Falhar("inflate diferente do zlib");
  if (!deRegistro.falhou) {
    if (deRegistro.valor.size() > alvo::KXpmInfladoMaximo) return -1;
    if (alvo::PixelsAnunciados(deRegistro.valor) > alvo::KPixelsMaximos) return -1;
  }

  // The whole decoder. Below the budget the stream gave all it had, so the
  // text of the stored size is the one above.
  std::unique_ptr<TBitmap> bitmap;
  const TDesfecho esperado = deRegistro.falhou ? deRegistro : Desfecho([&] {
    TStringList linhas;
    linhas.SetTextAnsi(deRegistro.valor);
    bitmap = modelo_xpm::Ler(linhas, true);
    return Descrever(*bitmap);
  });
  if (!(Desfecho([&] { return Descrever(*HexParaBitmap(valor, tamanhoPayload)); }) == esperado))
    alvo::Falhar("HexParaBitmap diferente do caminho de registro");

  // The whole conversion: the bitmap shown, then the new payload or the
  // failure, of the steps above.
  const TDesfecho novoEsperado = esperado.falhou ? esperado : Desfecho([&] {
    const std::string novo = TextoParaUtf8(BitmapParaBase64(*bitmap));
    if (novo.empty()) throw EFalha(KMsgFotoSemPixels);
    return novo;
  });
  std::string mostrado;
  const TDesfecho novo = Desfecho([&] {
    return TextoParaUtf8(ConverterPayload(valor, tamanhoPayload, [&](const TBitmap& b) { mostrado += Descrever(b); }));
  });
  if (!(novo == novoEsperado) || mostrado != (esperado.falhou ? "" : esperado.valor))
    alvo::Falhar("ConverterPayload diferente dos passos um após o outro");
  return 0;
}
