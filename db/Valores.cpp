/*
 * Maps SQL types to the four kinds a value is held as, renders a held value as text, and parses
 * text strictly into an integer or a double, throwing EErroBD on anything else.
 */
#include "Valores.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "ErroBD.h"
#include "ODBC.h"

namespace tabela {

TClasse Classe(SQLSMALLINT tipo) {
  switch (tipo) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return TClasse::Inteiro;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return TClasse::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TClasse::Binario;
    default:  // characters, and decimals, dates and the rest in their text form
      return TClasse::Texto;
  }
}

std::u16string ComoTexto(const TValor& v) {
  if (auto* t = std::get_if<std::u16string>(&v)) return *t;
  if (auto* i = std::get_if<std::int64_t>(&v)) return Utf8ParaTexto(std::to_string(*i));
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);  // 17 digits: the double read back is the same
    return Utf8ParaTexto(buf);
  }
  // Each byte becomes one character, with no decoding.
  if (auto* b = std::get_if<std::string>(&v)) return std::u16string(b->begin(), b->end());
  return {};
}

std::int64_t InteiroDeTexto(const std::string& texto) {
  std::int64_t r = 0;
  auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), r);
  // The whole text must be the number: "12x", "" and values beyond the int64 range all throw, and
  // from_chars accepts neither leading spaces nor a '+'.
  if (erro != std::errc() || fim != texto.data() + texto.size() || texto.empty())
    throw EErroBD("'" + texto + "' is not a valid integer value");
  return r;
}

double RealDeTexto(const std::string& texto) {
  char* fim = nullptr;
  double d = std::strtod(texto.c_str(), &fim);
  // strtod skips leading spaces, but any trailing character, as in "1.5 ", makes the text invalid.
  if (texto.empty() || *fim) throw EErroBD("'" + texto + "' is not a valid floating point value");
  return d;
}

}  // namespace tabela
