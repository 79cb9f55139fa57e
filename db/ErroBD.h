// What the database layer tells its users besides results: its failures,
// and when it is busy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FalhaComTexto.h"

// One diagnostic record a driver gave for a failing call: its text (UTF-8),
// SQLSTATE and native error code.
struct TDiagnosticoBD {
  std::string FTexto;
  std::string FEstado;
  std::int32_t FNativo = 0;
};

// A database failure; Texto() is the message the operator sees (UTF-8). One
// that comes from a diagnostic of the driver also carries its SQLSTATE and
// native error code, for the log; the message stays as it was.
class EErroBD : public EFalha {
public:
  explicit EErroBD(const std::string& mensagem, std::string estado = {}, std::int32_t nativo = 0)
      : EFalha(mensagem), FEstado(std::move(estado)), FNativo(nativo) {}
  explicit EErroBD(const char* mensagem) : EErroBD(std::string(mensagem)) {}
  // A failing call of the driver: every record it gave, in order; the
  // SQLSTATE and the native code are those of the record the message speaks
  // for, the first unless principal names another.
  EErroBD(const std::string& mensagem, std::vector<TDiagnosticoBD> diagnosticos, std::size_t principal = 0)
      : EFalha(mensagem),
        FEstado(principal < diagnosticos.size() ? diagnosticos[principal].FEstado : std::string()),
        FNativo(principal < diagnosticos.size() ? diagnosticos[principal].FNativo : 0),
        FDiagnosticos(std::make_shared<const std::vector<TDiagnosticoBD>>(std::move(diagnosticos))) {}
  // The same failure told with another message.
  EErroBD(const std::string& mensagem, const EErroBD& origem)
      : EFalha(mensagem), FEstado(origem.FEstado), FNativo(origem.FNativo), FDiagnosticos(origem.FDiagnosticos) {}

  // The five characters of the SQLSTATE; empty when no diagnostic gave one.
  const std::string& EstadoSQL() const noexcept { return FEstado; }
  // The driver's or server's own error number; 0 when none.
  std::int32_t CodigoNativo() const noexcept { return FNativo; }
  // Every diagnostic record of the failing call, the first the one the
  // message quotes; empty when the failure is not a driver's record.
  const std::vector<TDiagnosticoBD>& Diagnosticos() const noexcept {
    static const std::vector<TDiagnosticoBD> KNenhum;
    return FDiagnosticos ? *FDiagnosticos : KNenhum;
  }

private:
  std::string FEstado;
  std::int32_t FNativo;
  std::shared_ptr<const std::vector<TDiagnosticoBD>> FDiagnosticos;  // shared: copying cannot fail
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
