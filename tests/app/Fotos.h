// Real photos of the corpus as table rows, the tables the window's tests
// walk (SQLite through its ODBC driver, or the tests' PostgreSQL server), and
// the rows read back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Comum.h"

// One photo of the corpus: its legacy payload and what converting it gives.
struct TFotoCorpus {
  std::string Nome;
  std::string Hex;          // legacy Valor
  std::int64_t Tamanho = 0; // legacy Tamanho
  std::string Novo;         // the new payload of the same photo
  testes::TLinhaFoto Antiga() const { return {Hex, Tamanho}; }
  testes::TLinhaFoto Convertida() const { return {Novo, static_cast<std::int64_t>(Novo.size())}; }
};

// The named photos of the folder in LUMETRA_CORPUS (names without extension).
std::vector<TFotoCorpus> CarregarFotos(const std::vector<std::string>& nomes);
std::string PastaCorpus();

// A row as stored: nullopt for NULL.
struct TLinhaLida {
  std::optional<std::string> Valor;
  std::optional<std::int64_t> Tamanho;
  bool operator==(const TLinhaLida&) const = default;
};
TLinhaLida Lida(const testes::TLinhaFoto& linha);
std::vector<TLinhaLida> Lidas(const std::vector<testes::TLinhaFoto>& linhas);

// The XPM text of a 0 x 1 image (68 bytes), compressed by Python's zlib.
inline const char* const KImagemSemPixels =
    "789CD3D7528808F055D0D2E7E52A2E492CC94C5648CE482C52D0AA888EB5ADE6E5523250300441251D205B41215941D9000CC07C10516BCDCB050029A30E1B";

// The query that reads Foto back in key order, and its output as rows.
extern const char* const KSqlLerFoto;
std::vector<TLinhaLida> InterpretarFoto(const std::string& saida);

// The figures of a run's record line ("fotos convertidas: 3, já convertidas
// e passadas: 4, tempo: ..."): converted, passed over; {-1, -1} when the line
// has none.
std::pair<int, int> Figuras(const std::string& linha);

// The database the window's run is pointed at.
class TBancoTeste {
public:
  virtual ~TBancoTeste() = default;
  // Registers the driver under a name of the SQL Server list; once per process.
  virtual void ConfigurarDriver(const std::string& pasta) = 0;
  // A fresh database; the following calls use it.
  virtual void Novo() = 0;
  // The database in use, to come back to after Novo: Retomar(Atual()) makes
  // it the one in use again (over TDS, served again, on another port).
  virtual std::string Atual() const = 0;
  virtual void Retomar(const std::string& atual) = 0;
  virtual std::string Host() const = 0;
  virtual std::string NomeBanco() const = 0;
  virtual std::string SQL(const std::string& sql) = 0;
  // The SQLite file that holds the rows (the database itself, or what the TDS
  // test server serves); empty for a server of its own.
  virtual std::string ArquivoSQLite() const { return {}; }

  void CriarFoto(const std::vector<testes::TLinhaFoto>& linhas, const std::string& definicao = testes::KDefinicaoFoto);
  // A column definition of the tests in the database's own types.
  virtual std::string Tipos(const std::string& definicao) const { return definicao; }
  // The TDS server of the database, when it has one.
  virtual testes::TServidorTDS* ServidorTDS() { return nullptr; }
  std::vector<TLinhaLida> LerFoto();  // in key order
  // The same, once the table has stopped changing for a second: a thawed
  // server may still store the row a killed or frozen client sent it.
  std::vector<TLinhaLida> LerQuieta();
};

std::unique_ptr<TBancoTeste> NovoBancoSQLite(const std::string& pasta);
std::unique_ptr<TBancoTeste> NovoBancoPostgres();
// An SQLite file in pasta served by a TDS server of the tests, reached
// through FreeTDS registered under the driver name given (under a name of
// the list's first five, it asks for multiple active result sets).
std::unique_ptr<TBancoTeste> NovoBancoTDS(const std::string& pasta,
                                          const std::string& driver = "ODBC Driver 13 for SQL Server");
