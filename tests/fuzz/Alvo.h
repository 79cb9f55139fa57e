// What every fuzz target shares: the entry libFuzzer calls, the budget each
// target puts on its own work, and how a broken promise is reported.
//
// A target returns -1 for inputs over its budget (libFuzzer drops them from
// the corpus) and 0 otherwise. Failures raised as std::runtime_error with a
// message are the decoders' normal answer to bad data; anything else (another
// exception, a crash, a sanitizer report, a broken check) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Grafico.h"
#include "Texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho);

namespace alvo {

// Largest image a target lets the decoders build: 256 x 256, twice the 180 x
// 180 of a photo. Every pixel costs a few instrumented comparisons per
// execution, and bigger images find nothing smaller ones do not.
constexpr std::int64_t KPixelsMaximos = 256 * 256;
// Largest text a target hands on.
constexpr std::size_t KTextoMaximo = 1024 * 1024;
// Largest XPM text a payload may inflate to inside a target: that of a
// 64 x 48 photo several times over. The inflate is cheap, but each character
// of its text then passes through several instrumented loops.
constexpr std::size_t KXpmInfladoMaximo = 64 * 1024;

inline std::string_view Bytes(const std::uint8_t* dados, std::size_t tamanho) {
  return {reinterpret_cast<const char*>(dados), tamanho};
}

// A stored legacy row as the payload targets take it: Tamanho as 4 bytes
// (little-endian, signed, as the column holds it), then the Valor text in
// UTF-8. Nothing for an input shorter than that or over the text budget.
struct TLinhaLegada {
  std::int64_t Tamanho;
  std::u16string Valor;
};
inline std::optional<TLinhaLegada> LerLinhaLegada(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 4 || tamanho - 4 > KTextoMaximo) return std::nullopt;
  std::uint32_t bruto;
  std::memcpy(&bruto, dados, 4);
  return TLinhaLegada{static_cast<std::int32_t>(bruto), Utf8ParaTexto(Bytes(dados + 4, tamanho - 4))};
}

[[noreturn]] inline void Falhar(const char* oQue) {
  std::fprintf(stderr, "fuzz: promessa quebrada: %s\n", oQue);
  std::abort();
}

// A failure must say what was wrong.
inline void ConferirMensagem(const std::runtime_error& e) {
  if (e.what() == nullptr || e.what()[0] == '\0') Falhar("falha sem mensagem");
}

// A bitmap as text: size, transparency and every pixel.
inline std::string Descrever(const TBitmap& b) {
  std::string d = std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + (b.Transparent ? " t " : " o ") +
                  std::to_string(b.TransparentColor) + ":";
  for (int y = 0; y < b.Height() && b.Width() > 0; ++y)
    d.append(reinterpret_cast<const char*>(b.ScanLine(y)), sizeof(std::uint32_t) * std::size_t(b.Width()));
  return d;
}

// What a decoder gave: its bitmap described, or its failure's message.
struct TDesfecho {
  bool falhou = false;
  std::string valor;
  bool operator==(const TDesfecho&) const = default;
};

template <typename F>
TDesfecho Desfecho(F f) {
  try {
    return {false, f()};
  } catch (const std::runtime_error& e) {
    ConferirMensagem(e);
    return {true, e.what()};
  }
}

// The width times height that the first values line of an XPM text
// announces, or 0 when it announces no image the reader would build. Reads
// the numbers as the reader does (sign, decimal, or hexadecimal after $, x,
// 0x), erring on the large side: it only decides what is over budget.
std::int64_t PixelsAnunciados(const TStringList& linhas);
// The same for an XPM text in the 8-bit code page, as a payload inflates to,
// without splitting the whole text into lines: only its values line is read.
std::int64_t PixelsAnunciados(std::string_view textoAnsi);

}  // namespace alvo
