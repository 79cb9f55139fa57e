// Reading a result: its columns described, and each value of the current row
// fetched with SQLGetData, long texts and bytes piece by piece.
//
// Internal to db/.
#pragma once

#include <vector>

#include "ODBC.h"
#include "Valores.h"

namespace tabela {

class TLeitor {
public:
  // The columns of the open result h (on connection conexao, which names the
  // driver in a failure without diagnostic).
  std::vector<TColuna> Descrever(const odbc::THandle& h, SQLHDBC conexao) const;
  // One value of the fetched row.
  TValor LerValor(const odbc::THandle& h, SQLHDBC conexao, SQLUSMALLINT coluna, TClasse classe);
  // Every value of the fetched row, in column order.
  TLinha LerLinha(const odbc::THandle& h, SQLHDBC conexao, const std::vector<TColuna>& colunas);
  // Gives back the piece buffer.
  void Liberar() noexcept { FPeca = {}; }

private:
  // A text (TDestino std::u16string) or bytes (std::string) value.
  template <class TDestino>
  TValor LerLongo(const odbc::THandle& h, SQLHDBC conexao, SQLUSMALLINT coluna);

  std::vector<char> FPeca;  // one piece of a long value, kept between reads
};

}  // namespace tabela
