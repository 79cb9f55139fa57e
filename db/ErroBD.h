// What the database layer tells its users besides results: its failures,
// and when it is busy.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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
