// Damage done to a good XPM text by the tests that hold the readers against
// bad input: vezes times, a character replaced (by one of trocas or any
// byte), a few removed, or a few repeated in place, all drawn from g.
#pragma once

#include <random>
#include <string>
#include <string_view>

inline void Danificar(std::string& texto, int vezes, std::string_view trocas, std::mt19937& g) {
  for (int n = vezes; n > 0; --n) {
    const std::size_t pos = g() % texto.size();
    switch (g() % 3) {
      case 0: texto[pos] = g() % 2 ? trocas[g() % trocas.size()] : char(g()); break;
      case 1: texto.erase(pos, 1 + g() % 8); break;
      default: texto.insert(pos, texto.substr(pos, 1 + g() % 8)); break;
    }
    if (texto.empty()) texto = "\"";
  }
}
