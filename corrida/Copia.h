// The copy of what a run replaces: before a legacy row is stored, its key,
// its old Valor and Tamanho and a digest of its new Valor go into a local
// SQLite file, committed and synced, so that a run killed at any point leaves
// every converted row in the copy. The rows the run is about to store go in
// on a thread of the copy's own, while the run stores the rows before them,
// all those told meanwhile at once (one sync for them all): a run that stops
// leaves some of them kept but never stored, still holding the old Valor.
// Restoring puts a row back only while its Valor is still the one the run
// wrote (the digest tells).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Corrida.h"

// The digest kept of a new Valor: SHA-256 of its UTF-8 bytes, 64 hexadecimal
// digits. Kept with the text's length, which is compared first.
std::string ResumoValor(std::u16string_view valor);

// A table without key cannot name its rows in a copy.
inline const char* const KMsgCopiaSemChave =
    "A tabela Foto não tem chave primária nem índice único: sem chave as linhas da cópia não poderiam ser "
    "encontradas depois. Nada foi gravado";

// One row kept in the copy.
struct TLinhaGuardada {
  std::string Chave;            // "Id = 7", as DescreverChave writes it
  std::u16string Valor;         // the Valor the run replaced
  std::optional<std::int64_t> Tamanho;  // the Tamanho it replaced; nullopt: NULL
  std::int64_t TamanhoNovo = 0; // characters of the Valor the run wrote
  std::string ResumoNovo;       // ResumoValor of it
};

// What a copy belongs to: the server, the database and the table whose rows
// it keeps, and the key its rows are named by. Recorded when the copy is
// made; a run or a restore on any other is refused, since the same key names
// another row there.
struct TOrigemCopia {
  std::string Servidor;  // the server's own name, as the driver reports it
  std::string Banco;     // the database, likewise
  std::string Tabela;    // "Foto"
  std::string Chave;     // the key's columns in key order: "Id", "Loja, Id"
  bool operator==(const TOrigemCopia&) const = default;
};

// "servidor VM, banco Restaurante, tabela Foto (chave Id)"
std::string DescreverOrigem(const TOrigemCopia& origem);

// Where the open connection and the open table are, as a copy records it.
// Fails with EErroBD when the connection is closed.
TOrigemCopia OrigemDaTabela(const TConexao& conexao, const TTabela& tabela);

// The refusal of a copy made on another table: what the copy belongs to,
// where this walk is ("esta conversão"), and what was left ("Nada foi
// gravado").
std::string MensagemOutraOrigem(const std::string& arquivo, const TOrigemCopia& daCopia, const TOrigemCopia& atual,
                                const std::string& caminhada, const std::string& deixado);

// A run's copy is opened for writing (made when missing), a restore's only
// for reading.
enum class TAberturaCopia { CriarSeFaltar, SoLeitura };

// How a run's copy met the table it runs on.
enum class TVinculoCopia {
  Nova,       // a new copy: the table recorded as its origin
  Mesma,      // the same table: a resumed run adds to it
  SemOrigem,  // rows kept before copies recorded their origin: this table recorded now
};

// The copy's file; a resumed run adds to it. Fails with a message that names
// the file. Opening checks the file and writes nothing: a file that is not a
// copy is refused (for a run, an empty database is a new copy); a restore's
// read-only opening leaves the file, and what lies beside it, as it was.
class TCopia {
public:
  TCopia(const std::string& arquivo, TAberturaCopia abertura);
  // A run's copy leaves the write-ahead log at its end: one file again,
  // which a restore reads without making any beside it.
  ~TCopia();
  TCopia(const TCopia&) = delete;
  TCopia& operator=(const TCopia&) = delete;

  const std::string& Arquivo() const;
  // What the copy belongs to; nullopt for a new one, and for one made before
  // copies recorded it.
  const std::optional<TOrigemCopia>& Origem() const;
  // A run's copy, bound to the table it runs on before it keeps any row: a
  // copy of another table is refused with nothing written; one that names
  // none gets this one.
  TVinculoCopia Vincular(const TOrigemCopia& origem);

  // Kept and synced together (one commit) before it returns; a row kept
  // before (a run stopped before storing it, or a restore put it back) is
  // replaced. Only once bound.
  void Guardar(std::span<const TLinhaGuardada> linhas);
  void Guardar(const TLinhaGuardada& linha) { Guardar(std::span<const TLinhaGuardada>(&linha, 1)); }
  std::optional<TLinhaGuardada> Procurar(std::string_view chave);
  std::vector<std::string> Chaves();  // in the order kept
  std::int64_t Quantidade();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The run's observer that keeps each row in the copy before it is stored.
// Before the walk it binds the copy to the table (a copy of another stops the
// run before anything is written); a copy that named no table is told in the
// record.
// The rows told are kept by a thread of its own, in the order told, each
// group that waited kept in one commit; the copy's file is written by that
// thread alone while it runs, and by none once the rows told are kept.
class TGuardaCopia : public IObservadorGravacao {
public:
  TGuardaCopia(TCopia& copia, IExibicaoCorrida& exibicao) : FCopia(copia), FExibicao(exibicao) {}
  // Every row told is kept first (or its keeping failed).
  ~TGuardaCopia() override;
  TGuardaCopia(const TGuardaCopia&) = delete;
  TGuardaCopia& operator=(const TGuardaCopia&) = delete;

  void AntesDoPercurso(const TConexao& conexao, const TTabela& tabela) override;
  void AntesDeGravar(std::vector<TLinhaAGravar> linhas) override;
  void AntesDaGravacao(std::int64_t contadas) override;
  // Rows kept, stored or not; every row told is kept first.
  std::int64_t Guardadas();

private:
  void Terminar() noexcept;
  void Escrever() noexcept;

  TCopia& FCopia;
  IExibicaoCorrida& FExibicao;
  std::mutex FTrava;
  std::condition_variable FMudou;       // rows told, rows kept, a failure, the end
  std::vector<TLinhaGuardada> FFila;    // told, not yet taken to be kept
  std::int64_t FContadas = 0;           // rows told
  std::int64_t FGuardadas = 0;          // rows kept, in the order told
  std::exception_ptr FFalha;            // what keeping raised: nothing more is kept
  bool FFim = false;
  std::thread FEscritor;                // started with the first rows told
};
