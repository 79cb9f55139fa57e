// What a walk holds of a table: a column's value as read, each column's kind
// and properties, one row as read and as edited since, and the conversions
// between a value and the text or integer the window asks for.
//
// Internal to db/.
#pragma once

#include <sql.h>

#include <cstdint>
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
  std::vector<TValor> FAtual;   // as assigned since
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
