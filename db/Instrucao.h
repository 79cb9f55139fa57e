// Running one statement of the walk: its parameters bound at fixed addresses,
// prepared and executed on the connection, the server's messages kept.
//
// Internal to db/.
#pragma once

#include <vector>

#include "Conexao.h"
#include "ODBC.h"
#include "Valores.h"

namespace tabela {

// Parameters kept alive, at fixed addresses, from binding to execution.
class TParametros {
public:
  explicit TParametros(std::size_t capacidade) {
    FValores.reserve(capacidade);
    FIndicadores.reserve(capacidade);
  }
  // A value being written: text goes as unlimited long text.
  void IncluirGravado(TValor v) { Incluir(std::move(v), true); }
  // A value compared with a column: plain text, which every server can compare.
  void IncluirComparado(TValor v) { Incluir(std::move(v), false); }
  bool Vazio() const { return FValores.empty(); }

  void Vincular(SQLHSTMT h, SQLHDBC conexao);

private:
  void Incluir(TValor v, bool longo) {
    FValores.push_back(std::move(v));
    FLongo.push_back(longo);
  }

  std::vector<TValor> FValores;
  std::vector<bool> FLongo;
  std::vector<SQLLEN> FIndicadores;
};

// Prepares sql on the connection, binds p and executes it; the server's
// informational messages join the connection's. Fails with EErroBD.
odbc::THandle Executar(TConexao& conexao, const std::u16string& sql, TParametros& p);

}  // namespace tabela
