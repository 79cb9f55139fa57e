// The one connection to the photo database, over ODBC.
//
// The definition is an ordered list of name=value parameters; the driver
// kind and the login are fixed, the server and the database come from the
// window before every open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ErroBD.h"

class TConexao {
public:
  using TParametros = std::vector<std::pair<std::u16string, std::u16string>>;

  TConexao();
  ~TConexao();
  TConexao(const TConexao&) = delete;
  TConexao& operator=(const TConexao&) = delete;

  const TParametros& Params() const;
  // Trims; no change when equal; removed when empty; "k=v;..." merges pairs.
  void SetDatabase(std::u16string_view nome);
  // Always a change, even with the same text.
  void SetServer(std::u16string_view host);

  void Open();   // nothing when already open; fails with EErroBD
  void Close();  // the statements of the tables on it go with it
  bool Connected() const;

  // What a table needs to run its statements here. The ODBC connection
  // handle (an SQLHDBC; null while closed).
  void* HandleODBC() const;
  // How many times this connection has closed: a table opened before a close
  // finds its statements gone with it (SQLDisconnect frees them) and closes.
  std::uint64_t Fechamentos() const;
  // The server's informational messages of the connect and of the statements
  // since, in order; the first one explains a store that hit an unexpected
  // row count.
  const std::vector<std::u16string>& Mensagens() const;
  void AnotarMensagem(std::u16string mensagem);

  // The ODBC connection string Open sends (chooses the driver if not yet done).
  std::u16string StringConexao();
  // The driver chosen for this program run; empty when none of the list.
  // Chosen at the first call of this or of Open/StringConexao (which loads
  // the driver manager, so it may fail with EErroBD).
  static const std::u16string& DriverEscolhido();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
