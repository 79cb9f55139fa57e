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
  // How many times this connection has closed: a statement made before a
  // close finds its handle gone with it (SQLDisconnect frees them) and
  // refuses to run; a table opened before it is closed.
  std::uint64_t Fechamentos() const;
  // The server's informational messages of the connect, in order. Those of
  // a statement go back with its execution: nothing here grows with a run.
  const std::vector<std::u16string>& Mensagens() const;

  // The ODBC connection string Open sends (chooses the driver if not yet done).
  std::u16string StringConexao();
  // The driver chosen for this program run; empty when none of the list.
  // Chosen at the first call of this or of Open/StringConexao (which loads
  // the driver manager, so it may fail with EErroBD).
  static const std::u16string& DriverEscolhido();

  // An ODBC driver the driver manager knows: its description and the library
  // its section names (Driver=; empty when the section names none).
  struct TDriverInstalado {
    std::u16string Nome;
    std::u16string Biblioteca;
  };
  // Every installed driver, in the driver manager's order (loads the driver
  // manager, so it may fail with EErroBD).
  static std::vector<TDriverInstalado> DriversInstalados();

  // What the open connection talks to, as the driver reports it (SQLGetInfo);
  // empty texts where the driver has no answer.
  struct TDescricao {
    std::u16string Driver;      // the chosen driver's description
    std::u16string Biblioteca;  // the driver's library as its section names it
    std::u16string Arquivo;     // the driver's file name (SQL_DRIVER_NAME)
    std::u16string Produto;     // the server's product (SQL_DBMS_NAME)
    std::u16string Versao;      // and its version (SQL_DBMS_VER)
    std::u16string Servidor;    // the server's own name (SQL_SERVER_NAME)
    std::u16string Banco;       // the current database (SQL_DATABASE_NAME)
    bool Mars = false;          // multiple active result sets asked for
  };
  // Fails with EErroBD when the connection is closed.
  TDescricao Descrever() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
