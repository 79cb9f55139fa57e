// The one connection to the photo database, over ODBC.
//
// The definition is an ordered list of name=value parameters; the driver
// kind and the login are fixed, the server and the database come from the
// window before every open.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FalhaComTexto.h"

// A database failure; Texto() is the message the operator sees (UTF-8). One
// that comes from a diagnostic of the driver also carries its SQLSTATE and
// native error code, for the log; the message stays as it was.
class EErroBD : public EFalha {
public:
  explicit EErroBD(const std::string& mensagem, std::string estado = {}, std::int32_t nativo = 0)
      : EFalha(mensagem), FEstado(std::move(estado)), FNativo(nativo) {}
  explicit EErroBD(const char* mensagem) : EErroBD(std::string(mensagem)) {}

  // The five characters of the SQLSTATE; empty when no diagnostic gave one.
  const std::string& EstadoSQL() const noexcept { return FEstado; }
  // The driver's or server's own error number; 0 when none.
  std::int32_t CodigoNativo() const noexcept { return FNativo; }

private:
  std::string FEstado;
  std::int32_t FNativo;
};

// Told when a database operation starts and ends, so that its user can show
// a busy pointer. Calls nest; the user counts them.
class IOcupado {
public:
  virtual ~IOcupado() = default;
  virtual void InicioOperacao() = 0;
  virtual void FimOperacao() = 0;
};
// The one listener of the program (null: nobody is told).
void DefinirOcupado(IOcupado* ouvinte);

class TTabela;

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
  void Close();  // closes the tables on this connection first
  bool Connected() const;

  // The ODBC connection string Open sends (chooses the driver if not yet done).
  std::u16string StringConexao();
  // The driver chosen for this program run; empty when none of the list.
  // Chosen at the first call of this or of Open/StringConexao (which loads
  // the driver manager, so it may fail with EErroBD).
  static const std::u16string& DriverEscolhido();

private:
  friend class TTabela;
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
