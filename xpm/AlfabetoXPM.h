// The writer's pixel symbols, shared by its reader: a colour's number written
// as P base-64 digits of the alphabet below, most significant first, P the
// fewest digits that number every colour of the image. The reader packs such
// a symbol back into its number, the key of its flat table.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

// The digits, 0 (the space) to 63 (the ampersand), in order.
constexpr char KDigitosSimbolo[] = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&";
constexpr std::uint32_t KBaseSimbolo = sizeof KDigitosSimbolo - 1;
static_assert(KBaseSimbolo == 64);

// The fewest digits that number `cores` colours (1 or more): 64^P >= cores,
// that is 6P bits hold cores - 1.
constexpr int DigitosParaNumerar(int cores) {
  return (std::bit_width(static_cast<std::uint32_t>(cores - 1)) + 5) / 6;
}
static_assert(DigitosParaNumerar(1) == 0 && DigitosParaNumerar(2) == 1 && DigitosParaNumerar(64) == 1);
static_assert(DigitosParaNumerar(65) == 2 && DigitosParaNumerar(4096) == 2 && DigitosParaNumerar(4097) == 3);

// Each byte's digit. Any other byte reads as KForaDoAlfabeto, which puts
// every packed symbol holding it (one to three digits) at 2^18 or beyond:
// past any table.
constexpr std::uint32_t KForaDoAlfabeto = 1u << 18;
constexpr std::array<std::uint32_t, 256> TabelaDigitosSimbolo() {
  std::array<std::uint32_t, 256> t{};
  for (auto& v : t) v = KForaDoAlfabeto;
  for (std::uint32_t i = 0; i < KBaseSimbolo; ++i) t[static_cast<unsigned char>(KDigitosSimbolo[i])] = i;
  return t;
}
constexpr std::array<std::uint32_t, 256> KDigitoSimbolo = TabelaDigitosSimbolo();

// The number of the symbol of `digitos` characters (1 to 3) at s: below
// KForaDoAlfabeto exactly when every character is a digit. Written out, not
// a loop, so that a constant `digitos` leaves straight code.
inline std::uint32_t ChaveDoSimbolo(const unsigned char* s, int digitos) {
  std::uint32_t chave = KDigitoSimbolo[s[0]];
  if (digitos >= 2) chave = chave * KBaseSimbolo + KDigitoSimbolo[s[1]];
  if (digitos >= 3) chave = chave * KBaseSimbolo + KDigitoSimbolo[s[2]];
  return chave;
}

// The symbol of `numero` as `digitos` characters at destino.
inline void EscreverSimbolo(std::uint32_t numero, int digitos, char16_t* destino) {
  for (int j = digitos; j-- > 0; numero /= KBaseSimbolo) destino[j] = static_cast<char16_t>(KDigitosSimbolo[numero % KBaseSimbolo]);
}
