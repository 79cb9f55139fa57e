// Shared test fixtures: real ODBC drivers registered in a private
// configuration, SQLite files, a PostgreSQL server and TDS servers made by the
// tests, and table Foto filled with given rows.
//
// The database layer chooses its driver once per process, so a test process
// calls ConfigurarODBC before anything touches the database layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testes {

// A folder under /tmp (or base) removed with everything in it on destruction.
class TPastaTemporaria {
public:
  // Under base: /dev/shm keeps a benchmark off the disk's flush latency.
  explicit TPastaTemporaria(const std::string& prefixo = "lumetra", const std::string& base = "/tmp");
  ~TPastaTemporaria();
  TPastaTemporaria(const TPastaTemporaria&) = delete;
  TPastaTemporaria& operator=(const TPastaTemporaria&) = delete;
  const std::string& Caminho() const { return FCaminho; }
  std::string operator/(const std::string& nome) const { return FCaminho + "/" + nome; }

private:
  std::string FCaminho;
};

// The driver libraries installed by scripts/setup.sh.
extern const char* const KDriverSQLite;      // libsqlite3odbc.so: Database is the file's path
extern const char* const KDriverPostgreSQL;  // psqlodbcw.so: Server may be a socket folder
extern const char* const KDriverTDS;         // FreeTDS's libtdsodbc.so: Server is host,port or host\instance

struct TDriverRegistrado {
  TDriverRegistrado(std::string nome, std::string biblioteca, std::string opcoes = {})
      : Nome(std::move(nome)), Biblioteca(std::move(biblioteca)), Opcoes(std::move(opcoes)) {}
  std::string Nome;        // the description the driver manager reports, e.g. "SQL Server"
  std::string Biblioteca;  // the driver's shared library
  std::string Opcoes;      // more "key=value" lines for the driver's section, if any
};

// psqlODBC registered under nome as the project registers it: with a cursor
// that fetches 50 rows at a time. Without it the driver reads a whole result
// into memory before its first row is fetched (a row limit bounds the rows
// it hands over, not what it reads), and no statement attribute nor the
// program's fixed connection string can ask for it: only its section can.
TDriverRegistrado RegistroPostgreSQL(std::string nome);
inline const char* const KOpcoesPostgreSQL = "UseDeclareFetch=1\nFetch=50\n";

// Writes odbcinst.ini in pasta registering the drivers in this order (the
// driver manager enumerates them so), an empty odbc.ini, and points
// ODBCSYSINI and ODBCINI at them. The system's own files stay untouched.
void ConfigurarODBC(const std::string& pasta, const std::vector<TDriverRegistrado>& drivers);

// What a child process did: its exit code (-1 when a signal ended it), the
// signal that ended it (0 when it exited), its standard output and its
// standard error.
struct TResultadoProcesso {
  int Codigo = -1;
  int Sinal = 0;
  std::string Saida;
  std::string Erros;
};

// Runs the program argumentos[0] (looked up in PATH when it has no slash)
// with the rest as its arguments, word for word: no shell in between. Its
// standard input reads entrada.
TResultadoProcesso Rodar(const std::vector<std::string>& argumentos, const std::string& entrada = {});

// Rodar for a program that must succeed: returns its standard output; fails
// with std::runtime_error (the call and its error text included) on a
// non-zero exit.
std::string Executar(const std::vector<std::string>& argumentos, const std::string& entrada = {});

// A child process of the tests (a server, a relay): argumentos run with no
// standard input and its errors appended to log, killed by the kernel when
// the thread that started it ends, however it ends. Returns its process id
// and what it says first on its standard output (its port, say): up to its
// first line break, within 30 seconds; less when it ends or says nothing.
std::pair<int, std::string> IniciarFilho(std::vector<std::string> argumentos, const std::string& log);

// A whole file's bytes; fails when it cannot be read.
std::string LerArquivo(const std::string& caminho);
// A text (a file, a program's output) as its lines, without their ends.
std::vector<std::string> Linhas(const std::string& texto);

// One row of Foto; nullopt is NULL.
struct TLinhaFoto {
  std::optional<std::string> Valor;
  std::optional<std::int64_t> Tamanho;
};

// The usual table: an integer primary key numbered from 1 in row order.
inline const char* const KDefinicaoFoto = "Id INTEGER PRIMARY KEY, Valor TEXT, Tamanho INTEGER";

// SQL that creates Foto with the column definition given and inserts the rows
// (into Valor and Tamanho; a definition with Id numbers them 1, 2, ...).
std::string SqlFoto(const std::vector<TLinhaFoto>& linhas, const std::string& definicao = KDefinicaoFoto);

// n rows with Valor "v1", "v2"... and Tamanho 1, 2...
std::vector<TLinhaFoto> LinhasNumeradas(int n);

// Runs SQL on an SQLite file (created when missing) through the sqlite3 tool;
// returns its output, one row a line, columns separated by "|".
std::string SQLite(const std::string& arquivo, const std::string& sql);

// A PostgreSQL server of this process: initdb into a private folder, no TCP,
// a private socket folder, the login "Quintaval" with its password required.
// Started at the first call of Unico, stopped at the end of the process; a
// watcher stops it as well if the process dies without that.
class TServidorPostgres {
public:
  static TServidorPostgres& Unico();
  ~TServidorPostgres();

  // The socket folder: a Server= value that psqlODBC passes on to libpq.
  const std::string& PastaSocket() const { return FSocket; }
  // A fresh, empty database owned by "Quintaval"; returns its name.
  std::string NovoBanco();
  // Runs SQL in a database as "Quintaval" (through psql); returns rows "|"-separated.
  std::string SQL(const std::string& banco, const std::string& sql);
  // The statements the server received for a database, in order, as its
  // log records them (log_statement = all): the text of each, parameters
  // shown as $1, $2...
  std::vector<std::string> Instrucoes(const std::string& banco) const;
  // Stops the server at once, as a crash would (pg_ctl stop -m immediate):
  // its clients lose their connections mid-statement.
  void PararImediatamente();
  // Starts it again on the same data and socket; nothing when it is running.
  void Iniciar();
  // Freezes the server and every process of it (SIGSTOP), as a machine that
  // stops answering: its clients wait on their statements. Descongelar lets
  // it go on (SIGCONT).
  void Congelar();
  void Descongelar();

private:
  TServidorPostgres();
  // A server program's call, run as the postgres account when this is root.
  std::vector<std::string> Pg(const std::string& programa, std::vector<std::string> argumentos) const;
  void Vigiar() const;
  void SinalizarProcessos(int sinal) const;
  std::string FPasta, FDados, FSocket;
  bool FComoPostgres = false;
  int FBancos = 0;
  bool FParado = false;
};

// Writes freetds.conf in pasta (TDS 7.4 for every server, nothing else) and
// points FREETDSCONF at it, so that FreeTDS never reads the system's file.
void ConfigurarFreeTDS(const std::string& pasta);

// A TDS server of this process (tests/tds/servidor_tds.py): SQL Server's
// protocol over the rows of one SQLite file, served as the database named by
// the file's name without extension, with the fixed login. It listens on a
// free port of a loopback address; with an instance name it also answers the
// SQL Server Browser on UDP 1434 of its own loopback address (one per
// process and server, so that servers of tests run side by side do not
// meet). Stopped when destroyed; killed with this process should it die
// without that.
class TServidorTDS {
public:
  // Without mars, multiple active result sets are refused when a client
  // asks for them, as a server without them does. opcoes: more of the
  // server's options (such as "--linhas-por-resultado", "30").
  explicit TServidorTDS(std::string arquivo, std::string instancia = {}, bool mars = true,
                        std::vector<std::string> opcoes = {});
  ~TServidorTDS();
  TServidorTDS(const TServidorTDS&) = delete;
  TServidorTDS& operator=(const TServidorTDS&) = delete;

  const std::string& Endereco() const { return FEndereco; }
  int Porta() const { return FPorta; }
  // The Server= value FreeTDS's driver takes: "address,port".
  std::string Host() const { return FEndereco + "," + std::to_string(FPorta); }
  // "address\instance": the port told by the Browser.
  std::string HostInstancia() const { return FEndereco + "\\" + FInstancia; }
  // The database's name: the file's name without extension.
  std::string Banco() const;

  // Killed at once (SIGKILL), as a crash would end it: its clients'
  // connections drop in the middle of whatever they were doing.
  void PararImediatamente();
  // Frozen (SIGSTOP): connections stay open and nothing answers; and thawed.
  void Congelar();
  void Descongelar();
  // Started again on the same file, address and port; nothing when running.
  void Iniciar();
  // Killed and started again so, multiple active result sets refused.
  void ReiniciarSemMars();
  // What the server wrote on its standard error.
  std::string Registro() const;
  // Its process (-1 while stopped): a relay of the tests freezes it at a
  // chosen request.
  int Pid() const { return FPid; }

  // The prepared handles of a session (by its spid), as the server's log
  // tells them at every sp_prepare, sp_prepexec and sp_unprepare: how many
  // it holds now, and the most it held at once.
  struct TPreparados {
    int Vivos = 0;
    int Maximo = 0;
  };
  std::map<int, TPreparados> Preparados() const;

private:
  std::string FArquivo, FInstancia, FEndereco, FLog;
  int FPorta = 0;
  int FPid = -1;
  bool FCongelado = false;
  bool FMars = true;
  std::vector<std::string> FOpcoes;
};

// A loopback socket that listens and never reads or writes: the kernel
// completes every handshake, so a client's connect succeeds and its login is
// never answered (a server that hangs, or another service on its port).
class TOuvinteMudo {
public:
  TOuvinteMudo();
  ~TOuvinteMudo();
  TOuvinteMudo(const TOuvinteMudo&) = delete;
  TOuvinteMudo& operator=(const TOuvinteMudo&) = delete;
  int Porta() const { return FPorta; }
  // The Server= value FreeTDS's driver takes: "127.0.0.1,port".
  std::string Host() const { return "127.0.0.1," + std::to_string(FPorta); }

private:
  int FSocket = -1;
  int FPorta = 0;
};

}  // namespace testes
