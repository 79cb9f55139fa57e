// The SQL text of the walk: names as the server must read them, the ORDER BY
// of the key, and the comparisons of the key with a row's key that ask the
// next batch, count the rows up to a row and find a row to store.
//
// Internal to db/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Instrucao.h"
#include "Valores.h"

namespace tabela {

class TTextoSQL {
public:
  // Asks the driver its identifier quote, the case it stores names in and
  // where it sorts NULL.
  void LerIdentificadores(SQLHDBC conexao);

  // A name as the server must read it: bare when it can stand bare, else in
  // the driver's quotes. doDriver: a name the driver reported, which keeps
  // its stored case.
  std::u16string Nome(std::u16string_view nome, bool doDriver) const;
  // A table's name typed by the program.
  std::u16string Tabela(std::u16string_view nome) const { return Nome(nome, false); }
  // The table's name in the case the driver stores names, for catalog calls.
  std::u16string NomeCatalogo(std::u16string_view nome) const;

  // " ORDER BY a ASC, b ASC" for the key's column names, in key order.
  std::u16string OrdemPor(const std::vector<std::u16string>& chave) const;

  // The key (column indices, in key order) compared with the key of a row,
  // column by column, the first difference deciding: "k > v" (estrito) or
  // "k <= v". The row's values join p.
  std::u16string CondicaoChave(bool estrito, const std::vector<std::size_t>& chave,
                               const std::vector<TColuna>& colunas, const TLinha& linha, TParametros& p) const;

  // How many parameters CondicaoChave binds at the most for a key of n columns.
  static std::size_t ParametrosChave(std::size_t n) { return n * (n + 1) / 2; }

private:
  enum class TComparacao { Igual, Maior, Menor, MenorOuIgual };
  std::u16string Comparar(const TColuna& coluna, const TValor& v, TComparacao op, TParametros& p) const;

  std::u16string FAspas;
  SQLUSMALLINT FCaixa = SQL_IC_MIXED;
  bool FNulosPrimeiro = true;  // where the server sorts NULL in ascending order
};

}  // namespace tabela
