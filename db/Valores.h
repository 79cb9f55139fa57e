// What a walk holds of a table: a column's value as read, each column's kind
// and properties, one row as read and as edited since, and the conversions
// between a value and the text or integer the window asks for.
//
// Internal to db/.
#pragma once

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tabela {

// A column's value as read: NULL, integer, floating point, text or bytes.
using TValor = std::variant<std::monostate, std::int64_t, double, std::u16string, std::string>;

enum class TClasse { Inteiro, Real, Texto, Binario };

struct TColuna {
  std::u16string FNome;
  TClasse FClasse = TClasse::Texto;
  bool FAtualizavel = true;
  bool FPesquisavel = true;
  bool FAnulavel = true;
};

struct TLinha {
  std::vector<TValor> FAntigo;  // as read from the server
  // As assigned since, by column (none: as read): kept apart, so that a row
  // only read holds each value once, and a photo is not copied to be
  // replaced.
  std::vector<std::optional<TValor>> FNovo;

  const TValor& Atual(std::size_t i) const { return i < FNovo.size() && FNovo[i] ? *FNovo[i] : FAntigo[i]; }
  void Atribuir(std::size_t i, TValor valor) {
    if (FNovo.empty()) FNovo.resize(FAntigo.size());
    FNovo[i] = std::move(valor);
  }
  // Stored: what was assigned is now what the server holds.
  void Gravada() {
    for (std::size_t i = 0; i < FNovo.size(); ++i)
      if (FNovo[i]) FAntigo[i] = std::move(*FNovo[i]);
    FNovo.clear();
  }
};

// The kind a column of SQL type tipo is read as.
TClasse Classe(SQLSMALLINT tipo);

inline bool Nulo(const TValor& v) { return std::holds_alternative<std::monostate>(v); }

// The value as text: numbers in decimal, bytes one character each, NULL empty.
std::u16string ComoTexto(const TValor& v);

// The whole text as a decimal integer, or as a floating-point number; fails
// with EErroBD "'texto' is not a valid integer value" (or "floating point").
std::int64_t InteiroDeTexto(const std::string& texto);
double RealDeTexto(const std::string& texto);

}  // namespace tabela
