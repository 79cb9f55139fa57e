// The database of a test program built three times, for a SQLite file, for
// the tests' PostgreSQL server (LUMETRA_TESTE_POSTGRES) and for the tests'
// TDS server (LUMETRA_TESTE_TDS), with its driver
// registered before the first test: the driver is chosen once per process,
// and the programs a test runs inherit the registration.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Fotos.h"

// The key column's name as the server's catalog gives it.
#ifdef LUMETRA_TESTE_POSTGRES
inline const std::string KId = "id";
#else
inline const std::string KId = "Id";
#endif

inline TBancoTeste& Banco() {
  static testes::TPastaTemporaria pasta("lumetra-app");
#if defined(LUMETRA_TESTE_POSTGRES)
  static std::unique_ptr<TBancoTeste> banco = NovoBancoPostgres();
#elif defined(LUMETRA_TESTE_TDS)
  static std::unique_ptr<TBancoTeste> banco = NovoBancoTDS(pasta.Caminho());
#else
  static std::unique_ptr<TBancoTeste> banco = NovoBancoSQLite(pasta.Caminho());
#endif
  return *banco;
}

class TAmbienteBanco : public testing::Environment {
public:
  void SetUp() override {
    static testes::TPastaTemporaria pasta("lumetra-app-odbc");
    Banco().ConfigurarDriver(pasta.Caminho());
  }
};
inline const auto* const KAmbienteBanco = testing::AddGlobalTestEnvironment(new TAmbienteBanco);
