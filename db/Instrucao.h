// Running one statement of the walk: its parameters bound at fixed addresses,
// prepared and executed on the connection, the server's messages kept.
//
// Internal to db/.
#pragma once

#include <vector>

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
  // longo: a value being written, so text goes as unlimited long text;
  // compared values go as plain text, which every server can compare.
  void Incluir(TValor v, bool longo) {
    FValores.push_back(std::move(v));
    FLongo.push_back(longo);
  }
  bool Vazio() const { return FValores.empty(); }

  void Vincular(SQLHSTMT h, SQLHDBC conexao);

private:
  std::vector<TValor> FValores;
  std::vector<bool> FLongo;
  std::vector<SQLLEN> FIndicadores;
};

// Prepares sql on the connection, binds p and executes it; the server's
// informational messages join mensagens, the connection's list. Fails with
// EErroBD.
odbc::THandle Executar(SQLHDBC conexao, std::vector<std::u16string>& mensagens, const std::u16string& sql,
                       TParametros& p);

}  // namespace tabela
