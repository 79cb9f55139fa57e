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
  // the driver's quotes. A table's name typed by the program:
  std::u16string Tabela(std::u16string_view nome) const { return Nome(nome, TOrigem::Programa); }
  // A column's name as the driver reported it, which keeps its stored case:
  std::u16string Coluna(std::u16string_view nome) const { return Nome(nome, TOrigem::Driver); }
  // The table's name in the case the driver stores names, for catalog calls.
  std::u16string NomeCatalogo(std::u16string_view nome) const;

  // " ORDER BY a ASC, b ASC" for the key's column names, in key order.
  std::u16string OrdemPor(const std::vector<std::u16string>& chave) const;

  // The key (column indices, in key order) compared with the key of a row,
  // column by column, the first difference deciding; the row's values join
  // p. "k > v": the rows after linha.
  std::u16string ChaveDepoisDe(const std::vector<std::size_t>& chave, const std::vector<TColuna>& colunas,
                               const TLinha& linha, TParametros& p) const {
    return CondicaoChave(TLimite::Depois, chave, colunas, linha, p);
  }
  // "k <= v": the rows up to linha, itself included.
  std::u16string ChaveAte(const std::vector<std::size_t>& chave, const std::vector<TColuna>& colunas,
                          const TLinha& linha, TParametros& p) const {
    return CondicaoChave(TLimite::Ate, chave, colunas, linha, p);
  }

  // How many parameters CondicaoChave binds at the most for a key of n columns.
  static std::size_t ParametrosChave(std::size_t n) { return n * (n + 1) / 2; }

private:
  enum class TOrigem { Programa, Driver };
  std::u16string Nome(std::u16string_view nome, TOrigem origem) const;
  enum class TLimite { Depois, Ate };
  std::u16string CondicaoChave(TLimite limite, const std::vector<std::size_t>& chave,
                               const std::vector<TColuna>& colunas, const TLinha& linha, TParametros& p) const;
  enum class TComparacao { Igual, Maior, Menor, MenorOuIgual };
  std::u16string Comparar(const TColuna& coluna, const TValor& v, TComparacao op, TParametros& p) const;

  std::u16string FAspas;
  SQLUSMALLINT FCaixa = SQL_IC_MIXED;
  bool FNulosPrimeiro = true;  // where the server sorts NULL in ascending order
};

}  // namespace tabela
