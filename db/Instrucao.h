// Running the statements of the walk: a text run once goes straight to the
// server; one run again is prepared once on the connection and executed
// with new parameters, bound at fixed addresses. Each execution gives back
// the server's messages about it. A statement belongs to the connection's
// life it was made in: once that connection closed, it refuses to run.
//
// Internal to db/.
#pragma once

#include <cstdint>
#include <string>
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

// The server's informational messages of one execution, in order.
using TMensagens = std::vector<std::u16string>;

// One statement text on the connection, executed as often as the walk asks
// with new parameters. Its first execution goes straight to the server
// (SQLExecDirect): a text run once leaves nothing prepared there. From the
// second on it is prepared, once, and executed again (SQLExecute).
//
// It knows how many times the connection had closed when it was made
// (TConexao::Fechamentos). After one more close its handle is gone with the
// connection (SQLDisconnect frees every statement): it refuses to run or to
// hand out its handle, and it is let go of, never freed a second time.
class TInstrucao {
public:
  // The statement handle for sql on the open connection; limite: at most
  // that many rows in any result (0: no limit). The one place the walk
  // allocates its statements.
  TInstrucao(TConexao& conexao, std::u16string sql, SQLULEN limite);
  // Its result closed first: a driver that prepared it on the server
  // (FreeTDS's sp_prepare) sends the release (sp_unprepare) only for a
  // statement with nothing pending. A statement of a closed connection is
  // only forgotten.
  ~TInstrucao();
  TInstrucao(const TInstrucao&) = delete;
  TInstrucao& operator=(const TInstrucao&) = delete;

  // Closes a result still open, puts p's values in the bound places (or
  // binds p when they do not fit), and executes. Returns the server's
  // informational messages of this execution. Fails with EErroBD, also
  // when the connection closed since the statement was made.
  TMensagens Executar(TParametros&& p);
  // Ends the result of the last execution; nothing when it has none.
  void FecharResultado() noexcept;
  // For a statement that changes rows, after Executar: the rows changed by
  // the statement itself. A trigger without SET NOCOUNT ON sends the count
  // of each of its own statements ahead of it, which a driver may give as
  // results of their own: every result is read, the statement's is the
  // last; their messages join mensagens. Ends the result. Fails with EErroBD
  // (an error a trigger raised).
  SQLLEN LinhasAfetadas(TMensagens& mensagens);

  const std::u16string& Sql() const { return FSql; }
  // Fails with EErroBD when the connection closed since.
  const odbc::THandle& Handle() const;
  // False once the connection it was made on has closed.
  bool Viva() const noexcept;
  bool ResultadoAberto() const { return FAberto; }
  // Whether the driver applies the row limit (some answer it with 01S02 and
  // apply none: FreeTDS). Such a driver may keep a result stopped at the
  // limit where it stopped until the statement is freed (SQLite's keeps its
  // read lock, and its next execution starts there).
  bool Limitado() const { return FLimitado; }

private:
  // The server's messages the statement holds after rc.
  TMensagens Mensagens(SQLRETURN rc) const;

  TConexao& FConexao;
  std::uint64_t FGeracao;  // the connection's closes when the statement was made
  std::u16string FSql;
  odbc::THandle FHandle;
  TParametros FParametros{0};  // the values bound, in their places
  bool FVinculado = false;
  bool FLimitado = false;
  bool FAberto = false;
  bool FExecutada = false;  // once already: the next execution prepares it
  bool FPreparada = false;
};

}  // namespace tabela
