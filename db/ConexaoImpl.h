// The inside of TConexao, shared with TTabela, which runs its statements on
// the connection's handle and must be closed when the connection closes.
#pragma once

#include <vector>

#include "Conexao.h"
#include "ODBC.h"

struct TConexao::TImpl {
  TParametros FParams;
  odbc::THandle FAmbiente;
  odbc::THandle FConexao;
  bool FAberta = false;
  // Informational diagnostics of the connect and of later statements, in
  // order; the first one explains a store that hit an unexpected row count.
  std::vector<std::u16string> FMensagens;
  std::vector<TTabela*> FTabelas;

  SQLHDBC Hdbc() const { return FConexao.Get(); }
  void Alterado(TConexao& dono);  // a parameter changes: closes first
};
