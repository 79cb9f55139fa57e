// decodificar and converter: one stored legacy photo, given as its Valor text
// (UTF-8 on standard input, as a database client exports the column) and its
// Tamanho (the one argument), through the same steps as the conversion run.
#include <charconv>
#include <cstdint>

#include "Comandos.h"
#include "PayloadFoto.h"
#include "Ppm.h"

namespace {

// TAMANHO: a decimal signed 64-bit integer, nothing else.
std::int64_t LerTamanho(const TArgumentos& args, const char* comando) {
  if (args.size() != 1) throw EErroUso(std::string(comando) + ": falta TAMANHO, ou sobram argumentos");
  const std::string& texto = args[0];
  std::int64_t tamanho = 0;
  const char* fim = texto.data() + texto.size();
  const auto [resto, erro] = std::from_chars(texto.data(), fim, tamanho);
  if (texto.empty() || erro != std::errc() || resto != fim)
    throw EErroUso(std::string(comando) + ": TAMANHO inválido: " + texto);
  return tamanho;
}

std::unique_ptr<TBitmap> DecodificarEntrada(std::int64_t tamanho) {
  return HexParaBitmap(Utf8ParaTexto(LerEntradaInteira()), tamanho);
}

}  // namespace

void ComandoDecodificar(const TArgumentos& args) {
  const std::int64_t tamanho = LerTamanho(args, "decodificar");
  const auto imagem = DecodificarEntrada(tamanho);
  EscreverSaida(BitmapParaPpm(*imagem));
}

void ComandoConverter(const TArgumentos& args) {
  const std::int64_t tamanho = LerTamanho(args, "converter");
  EscreverSaida(TextoParaUtf8(ConverterPayload(Utf8ParaTexto(LerEntradaInteira()), tamanho)));
}
