// Running the statements of the walk: each text prepared once on the
// connection and executed again with new parameters, bound at fixed
// addresses; the server's messages kept.
//
// Internal to db/.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Conexao.h"
#include "ODBC.h"
#include "Valores.h"

namespace tabela {

// The parameters of one execution. Bound, they stay at fixed addresses, with
// room for longer values, so that a statement executed again with values of
// the same kinds takes them where they are bound: a driver that prepares on
// the server (FreeTDS's sp_prepare) prepares again when a parameter is bound
// again.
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

  // Makes room in every text and byte value, then binds them all to h.
  void Vincular(SQLHSTMT h, SQLHDBC conexao);
  // Takes the values of novos into these bound places when every one is of
  // the same kind and fits; false (nothing taken) otherwise.
  bool Receber(const TParametros& novos);

private:
  void Incluir(TValor v, bool longo) {
    FValores.push_back(std::move(v));
    FLongo.push_back(longo);
  }

  std::vector<TValor> FValores;
  std::vector<bool> FLongo;
  std::vector<SQLLEN> FIndicadores;
};

// One statement text prepared on the connection, executed as often as the
// walk asks with new parameters.
class TInstrucao {
public:
  // Prepares sql; limite: at most that many rows in any result (0: no limit).
  TInstrucao(TConexao& conexao, const std::u16string& sql, SQLULEN limite);

  // Closes a result still open, puts p's values in the bound places (or
  // binds p when they do not fit), and executes; the server's informational
  // messages join the connection's. Fails with EErroBD.
  void Executar(TParametros&& p);
  // Ends the result of the last execution; nothing when it has none.
  void FecharResultado() noexcept;

  const odbc::THandle& Handle() const { return FHandle; }
  bool ResultadoAberto() const { return FAberto; }
  // Whether the driver took the row limit: a result that ends after that
  // many rows may then have stopped at the limit.
  bool Limitado() const { return FLimitado; }
  void Esquecer() noexcept { FHandle.Esquecer(); }

private:
  TConexao& FConexao;
  odbc::THandle FHandle;
  TParametros FParametros{0};  // the values bound, in their places
  bool FVinculado = false;
  bool FLimitado = false;
  bool FAberto = false;
};

// The statements of one open table by their text. Every text is prepared at
// its first use and kept until the table closes: the run repeats a few texts
// (the count, the position, the UPDATE in its two forms) for every row.
class TInstrucoes {
public:
  explicit TInstrucoes(TConexao& conexao) : FConexao(conexao) {}
  // The statement of text sql (prepared at its first use) executed with p.
  // A statement whose execution failed is freed: a driver may hold locks
  // for it until then (SQLite's does).
  TInstrucao& Executar(const std::u16string& sql, TParametros&& p);
  // Frees them all; or, after the connection closed (which freed them), lets
  // go of them.
  void Liberar() noexcept { FPorTexto.clear(); }
  void Esquecer() noexcept;

private:
  // Texts are few in the run; a table whose rows hold NULL in many columns
  // could make many UPDATE texts, so past this many the idle ones go.
  static constexpr std::size_t KMaximo = 32;

  TConexao& FConexao;
  std::unordered_map<std::u16string, std::unique_ptr<TInstrucao>> FPorTexto;
};

}  // namespace tabela
