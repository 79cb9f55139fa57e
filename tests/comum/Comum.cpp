/*
 * Helpers shared by the tests: temporary folders removed on destruction, a loopback listener that
 * never answers, ODBC and FreeTDS registrations written to files and published through environment
 * variables, child processes run with their streams in files, SQL text for the Foto table, and two
 * test database servers. The environment variables are process-wide, so every program started
 * afterwards by Rodar or IniciarFilho reads the registration last written. The PostgreSQL server
 * is one cluster per test process, made by initdb and reached only through its Unix socket folder.
 * The TDS server is a Python child whose first output line is its port. Both can be frozen with
 * SIGSTOP and thawed with SIGCONT, and the thaw must follow the freeze.
 */
#include "Comum.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testes {

const char* const KDriverSQLite = LUMETRA_DRIVER_SQLITE;
const char* const KDriverPostgreSQL = LUMETRA_DRIVER_POSTGRESQL;
const char* const KDriverTDS = LUMETRA_DRIVER_TDS;

// mkdtemp replaces the six X in place inside the string's own buffer, so FCaminho ends up holding
// the folder actually created, for example base/lumetra-processo-k3Qz9a.
TPastaTemporaria::TPastaTemporaria(const std::string& prefixo, const std::string& base) {
  std::string modelo = base + "/" + prefixo + "-XXXXXX";
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou: " + modelo);
  FCaminho = modelo;
}

TPastaTemporaria::~TPastaTemporaria() {
  // The error_code overload keeps the destructor from throwing when the folder is already gone.
  std::error_code erro;
  std::filesystem::remove_all(FCaminho, erro);
}

// The address is zero-initialised, so the port is 0 and the kernel picks a free one, which
// getsockname then reads back. Connections are queued by listen, but this class never calls accept
// or writes anything.
TOuvinteMudo::TOuvinteMudo() {
  FSocket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in e{};
  e.sin_family = AF_INET;
  e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof e;
  // The conditions short-circuit, so a failed socket call skips bind, and the socket is closed
  // only when it was opened.
  if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 || listen(FSocket, 16) != 0 ||
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&e), &tamanho) != 0) {
    if (FSocket >= 0) close(FSocket);
    throw std::runtime_error("não abriu o ouvinte mudo");
  }
  FPorta = ntohs(e.sin_port);
}

// No check is needed here: a constructor that fails throws, so every constructed object holds an
// open socket.
TOuvinteMudo::~TOuvinteMudo() { close(FSocket); }

TDriverRegistrado RegistroPostgreSQL(std::string nome) {
  return {std::move(nome), KDriverPostgreSQL, KOpcoesPostgreSQL};
}

// Each driver gets its own section. Opcoes is copied as it is, with a newline added only when it
// lacks one, and a blank line ends the section; for example, empty Opcoes ends the section with
// "Driver=...\n\n".
void ConfigurarODBC(const std::string& pasta, const std::vector<TDriverRegistrado>& drivers) {
  {
    std::ofstream ini(pasta + "/odbcinst.ini");
    for (const auto& d : drivers) ini << "[" << d.Nome << "]\nDescription=" << d.Nome << "\nDriver=" << d.Biblioteca << "\n"
          << d.Opcoes << (d.Opcoes.empty() || d.Opcoes.back() == '\n' ? "" : "\n") << "\n";
    if (!ini) throw std::runtime_error("não gravou odbcinst.ini em " + pasta);
  }
  // An empty user file, so the only registrations in force are the drivers written above.
  std::ofstream(pasta + "/odbc.ini").flush();
  setenv("ODBCSYSINI", pasta.c_str(), 1);
  setenv("ODBCINI", (pasta + "/odbc.ini").c_str(), 1);
}

// Standard input, output and error go through files rather than pipes, so a child that writes a
// lot never blocks on a full pipe. Codigo is -1 when the child died by a signal, and Sinal then
// holds that signal's number.
TResultadoProcesso Rodar(const std::vector<std::string>& argumentos, const std::string& entrada) {
  if (argumentos.empty()) throw std::runtime_error("Rodar: nenhum programa");
  // The folder and its three files are removed when the function returns, after both outputs have
  // been read.
  const TPastaTemporaria pasta("lumetra-processo");
  const std::string ent = pasta / "entrada", sai = pasta / "saida", err = pasta / "erros";
  {
    std::ofstream f(ent, std::ios::binary);
    f.write(entrada.data(), static_cast<std::streamsize>(entrada.size()));
  }
  // argv is built before fork, so between fork and exec the child only calls open, dup2, execvp
  // and _exit.
  std::vector<char*> argv;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t filho = fork();
  if (filho < 0) throw std::runtime_error("fork falhou");
  if (filho == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int e = open(ent.c_str(), O_RDONLY);
    const int s = open(sai.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int r = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 reports a failure to set up the streams and 127 a failure of exec, as shells report
    // them.
    if (e < 0 || s < 0 || r < 0 || dup2(e, 0) < 0 || dup2(s, 1) < 0 || dup2(r, 2) < 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int estado = 0;
  // An interrupted wait is retried; any other failure throws.
  while (waitpid(filho, &estado, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid falhou");
  auto ler = [](const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  };
  return {WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, WIFSIGNALED(estado) ? WTERMSIG(estado) : 0, ler(sai),
          ler(err)};
}

// A death by signal also counts as a failure, since Codigo is then -1. The exception quotes the
// first 300 characters of the call, all of standard error and the first 2000 characters of
// standard output.
std::string Executar(const std::vector<std::string>& argumentos, const std::string& entrada) {
  TResultadoProcesso r = Rodar(argumentos, entrada);
  if (r.Codigo != 0) {
    std::string chamada;
    for (const auto& a : argumentos) chamada += a + " ";
    throw std::runtime_error("falhou (" + (r.Sinal ? "sinal " + std::to_string(r.Sinal) : std::to_string(r.Codigo)) + "): " + chamada.substr(0, 300) + "\n" + r.Erros +
                             r.Saida.substr(0, 2000));
  }
  return std::move(r.Saida);
}

namespace {

// Reads until a newline arrives, the writer closes, or 30 seconds pass, polling every 100 ms. The
// result may hold more than one line, or a partial line when the time runs out or the writer
// closes early.
std::string PrimeiraLinha(int descritor) {
  std::string linha;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (linha.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limite) {
    pollfd p{descritor, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = read(descritor, buf, sizeof buf);
    if (n <= 0) break;
    linha.append(buf, static_cast<std::size_t>(n));
  }
  return linha;
}

}  // namespace

// The child is not waited for here: the caller owns the returned pid and must reap it. Standard
// output goes to a pipe that is read only up to the first line, and standard error is appended to
// the log.
std::pair<int, std::string> IniciarFilho(std::vector<std::string> argumentos, const std::string& log) {
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  int canal[2];
  if (pipe(canal) != 0) throw std::runtime_error("pipe falhou");
  const pid_t pai = getpid();
  const pid_t filho = fork();
  if (filho < 0) throw std::runtime_error("fork falhou");
  if (filho == 0) {
    // The watcher: the kernel kills the child when the thread that started
    // it ends (this process's main thread), however it ends.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != pai) _exit(126);
    const int registro = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int nulo = open("/dev/null", O_RDONLY);
    if (registro < 0 || nulo < 0 || dup2(nulo, 0) < 0 || dup2(canal[1], 1) < 0 || dup2(registro, 2) < 0) _exit(126);
    close(canal[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closing the write end here means a child that exits or closes its output gives EOF, so
  // PrimeiraLinha returns at once.
  close(canal[1]);
  std::string linha = PrimeiraLinha(canal[0]);
  // Once this read end is closed, any later write by the child to its standard output fails with
  // EPIPE or raises SIGPIPE; only the log stays open to it.
  close(canal[0]);
  return {filho, std::move(linha)};
}

std::string LerArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  // Unlike the reader inside Rodar, a missing file throws instead of giving an empty string.
  if (!f) throw std::runtime_error("sem o arquivo " + caminho);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// getline drops each '\n' but keeps any '\r', and a final newline adds no empty entry. So "a\n\nb"
// gives {"a", "", "b"}, and "x\ry\n" gives the single entry "x\ry".
std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream entrada(texto);
  for (std::string l; std::getline(entrada, l);) linhas.push_back(l);
  return linhas;
}

namespace {

// An empty optional becomes the SQL keyword NULL. Quotes are doubled, so it's becomes 'it''s'.
std::string Literal(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  std::string r = "'";
  for (char c : *v) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

}  // namespace

// A definition that starts with "Id " gets explicit ids 1..n; any other definition leaves the Id
// column out of the INSERT. With two rows and "Id INTEGER, ...", the rows are inserted with Id 1
// and 2. All inserts run in a single transaction.
std::string SqlFoto(const std::vector<TLinhaFoto>& linhas, const std::string& definicao) {
  std::string sql = "CREATE TABLE Foto (" + definicao + ");\nBEGIN;\n";
  const bool comId = definicao.rfind("Id ", 0) == 0;
  int id = 0;
  for (const auto& l : linhas) {
    ++id;
    sql += comId ? "INSERT INTO Foto (Id, Valor, Tamanho) VALUES (" + std::to_string(id) + ", "
                 : "INSERT INTO Foto (Valor, Tamanho) VALUES (";
    sql += Literal(l.Valor) + ", " + (l.Tamanho ? std::to_string(*l.Tamanho) : "NULL") + ");\n";
  }
  return sql + "COMMIT;\n";
}

// LinhasNumeradas(3) gives ("v1", 1), ("v2", 2), ("v3", 3); n of zero or less gives an empty list.
std::vector<TLinhaFoto> LinhasNumeradas(int n) {
  std::vector<TLinhaFoto> linhas;
  for (int i = 1; i <= n; ++i) linhas.push_back({"v" + std::to_string(i), i});
  return linhas;
}

std::string SQLite(const std::string& arquivo, const std::string& sql) {
  // On standard input: a command line has a length limit. A server of the
  // tests may hold the file a moment longer (a session ending): waited for.
  return Executar({"sqlite3", "-batch", "-cmd", ".timeout 10000", arquivo}, sql);
}

// A function-local static: the cluster is built on the first call and stopped when the process
// exits normally.
TServidorPostgres& TServidorPostgres::Unico() {
  static TServidorPostgres servidor;
  return servidor;
}

// When running as root, each command is prefixed so that it runs under the postgres account, which
// owns the data folder.
std::vector<std::string> TServidorPostgres::Pg(const std::string& programa, std::vector<std::string> argumentos) const {
  std::vector<std::string> chamada;
  if (FComoPostgres) chamada = {"runuser", "-u", "postgres", "--"};
  chamada.push_back(std::string(LUMETRA_PG_BIN) + "/" + programa);
  chamada.insert(chamada.end(), argumentos.begin(), argumentos.end());
  return chamada;
}

// Should this process die without its destructors, a watcher of its own
// session stops the server once the process is gone, and removes its folder.
// A process killed but not yet reaped counts as gone. The script is fixed
// text; the paths and the stop command reach it as its arguments.
void TServidorPostgres::Vigiar() const {
  // $1 is the /proc folder of this process and $2 the folder to remove; after shift 2, "$@" is the
  // pg_ctl stop command. The loop checks once a second and ends when /proc/PID is gone or shows
  // state Z.
  static const char* const KVigia =
      "p=$1; pasta=$2; shift 2; "
      "while [ -d \"$p\" ] && ! grep -q '^State:[[:space:]]*Z' \"$p/status\" 2>/dev/null; do sleep 1; done; "
      "\"$@\"; rm -rf \"$pasta\"";
  // "vigia" becomes $0 of the script; the stop command's words follow the two paths.
  std::vector<std::string> argumentos = {"sh", "-c", KVigia, "vigia", "/proc/" + std::to_string(getpid()), FPasta};
  for (auto& a : Pg("pg_ctl", {"-D", FDados, "-m", "immediate", "stop"})) argumentos.push_back(std::move(a));
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t filho = fork();
  if (filho < 0) throw std::runtime_error("fork falhou");
  if (filho == 0) {
    // A grandchild in a session of its own, so that it outlives this process
    // and no one here has to reap it.
    if (setsid() < 0 || fork() != 0) _exit(0);
    const int nulo = open("/dev/null", O_RDWR);
    if (nulo < 0 || dup2(nulo, 0) < 0 || dup2(nulo, 1) < 0 || dup2(nulo, 2) < 0) _exit(126);
    execv("/bin/sh", argv.data());
    _exit(127);
  }
  // Only the intermediate child is reaped, and it exits as soon as it has forked.
  int estado = 0;
  while (waitpid(filho, &estado, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid falhou");
}

// Folder layout: dados for the cluster, sock for the socket, log for the server log. The watcher
// starts only once the server is running, and the login role is created last, through the
// administrator's trusted socket login.
TServidorPostgres::TServidorPostgres() {
  char modelo[] = "/tmp/lumetra-pg-XXXXXX";
  if (!mkdtemp(modelo)) throw std::runtime_error("mkdtemp falhou");
  FPasta = modelo;
  FDados = FPasta + "/dados";
  FSocket = FPasta + "/sock";
  std::filesystem::create_directory(FSocket);
  // initdb refuses to run as root: the server runs as the postgres account.
  if (geteuid() == 0) {
    // The chown comes before initdb so that the postgres account can write the folder.
    Executar({"chown", "-R", "postgres", FPasta});
    FComoPostgres = true;
  }
  Executar(Pg("initdb", {"-D", FDados, "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8", "--locale=C"}));
  {
    std::ofstream conf(FDados + "/postgresql.conf", std::ios::app);
    // With listen_addresses empty the server listens only on the socket folder. The "[database] "
    // prefix on logged statements is what Instrucoes later parses.
    conf << "listen_addresses = ''\nunix_socket_directories = '" << FSocket << "'\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
         << "log_statement = 'all'\nlog_line_prefix = '[%d] '\n";
    // Only the administrator enters without a password; the login must give its own.
    std::ofstream hba(FDados + "/pg_hba.conf", std::ios::trunc);
    hba << "local all postgres trust\nlocal all all scram-sha-256\n";
  }
  Executar(Pg("pg_ctl", {"-D", FDados, "-l", FPasta + "/log", "-w", "start"}));
  Vigiar();
  Executar({"psql", "-X", "-q", "-h", FSocket, "-U", "postgres", "-d", "postgres", "-c",
            "CREATE ROLE \"Quintaval\" LOGIN PASSWORD 'MurkelbaZipgow'"});
}

// A failed fast stop is ignored; the folder is removed either way.
TServidorPostgres::~TServidorPostgres() {
  try {
    Executar(Pg("pg_ctl", {"-D", FDados, "-m", "fast", "-w", "stop"}));
  } catch (...) {
    // the watcher stops it as well
  }
  std::error_code erro;
  std::filesystem::remove_all(FPasta, erro);
}

// FParado is set only here, so Iniciar starts the server again only after this method has stopped
// it.
void TServidorPostgres::PararImediatamente() {
  Executar(Pg("pg_ctl", {"-D", FDados, "-m", "immediate", "-w", "stop"}));
  FParado = true;
}

void TServidorPostgres::Iniciar() {
  if (!FParado) return;
  Executar(Pg("pg_ctl", {"-D", FDados, "-l", FPasta + "/log", "-w", "start"}));
  FParado = false;
}

// The postmaster (first line of postmaster.pid) and its children, found by
// their parent in /proc.
void TServidorPostgres::SinalizarProcessos(int sinal) const {
  std::string linha;
  {
    // The first line of postmaster.pid is the postmaster's pid. A missing or empty file gives atol
    // 0, which throws below.
    std::ifstream pid(FDados + "/postmaster.pid");
    std::getline(pid, linha);
  }
  const pid_t mestre = static_cast<pid_t>(std::atol(linha.c_str()));
  if (mestre <= 0) throw std::runtime_error("sem postmaster.pid em " + FDados);
  std::vector<pid_t> processos = {mestre};
  if (DIR* proc = opendir("/proc")) {
    // Only direct children of the postmaster are collected. A process that vanishes during the
    // scan gives an empty stat with no ')' and is skipped.
    while (const dirent* d = readdir(proc)) {
      const pid_t p = static_cast<pid_t>(std::atol(d->d_name));
      if (p <= 0) continue;
      std::ifstream stat("/proc/" + std::string(d->d_name) + "/stat");
      std::string conteudo((std::istreambuf_iterator<char>(stat)), {});
      // "pid (comm) state ppid ...": the name may hold blanks, not the last ')'.
      const auto fim = conteudo.rfind(')');
      if (fim == std::string::npos) continue;
      char estado = 0;
      long pai = 0;
      // For example, "1234 (postgres: walwriter ) S 1200 ..." gives state S and parent 1200.
      if (std::sscanf(conteudo.c_str() + fim + 1, " %c %ld", &estado, &pai) == 2 && pai == mestre)
        processos.push_back(p);
    }
    closedir(proc);
  }
  // The postmaster first on SIGSTOP (it forks no new backend meanwhile), last on SIGCONT.
  if (sinal == SIGCONT) std::reverse(processos.begin(), processos.end());
  // ESRCH is tolerated because a process may exit between the scan and the kill.
  for (pid_t p : processos)
    if (kill(p, sinal) != 0 && errno != ESRCH) throw std::runtime_error("kill falhou no processo " + std::to_string(p));
}

void TServidorPostgres::Congelar() { SinalizarProcessos(SIGSTOP); }

void TServidorPostgres::Descongelar() { SinalizarProcessos(SIGCONT); }

// Keeps the lines prefixed "[banco] LOG:  " (with two spaces). "statement: X" gives X, and
// "execute S_1: SELECT 1" gives "SELECT 1". Other lines are skipped, and a statement that spans
// several lines keeps only its first.
std::vector<std::string> TServidorPostgres::Instrucoes(const std::string& banco) const {
  std::vector<std::string> instrucoes;
  std::istringstream log(LerArquivo(FPasta + "/log"));
  const std::string cabeca = "[" + banco + "] LOG:  ";
  for (std::string linha; std::getline(log, linha);) {
    if (linha.rfind(cabeca, 0) != 0) continue;
    linha.erase(0, cabeca.size());
    if (linha.rfind("statement: ", 0) == 0) {
      instrucoes.push_back(linha.substr(11));
    } else if (linha.rfind("execute ", 0) == 0) {
      auto fim = linha.find(": ");
      if (fim != std::string::npos) instrucoes.push_back(linha.substr(fim + 2));
    }
  }
  return instrucoes;
}

// Names count up per server object: teste1, teste2, and so on, each owned by the login role.
std::string TServidorPostgres::NovoBanco() {
  std::string nome = "teste" + std::to_string(++FBancos);
  Executar({"psql", "-X", "-q", "-h", FSocket, "-U", "postgres", "-d", "postgres", "-c",
            "CREATE DATABASE " + nome + " OWNER \"Quintaval\""});
  return nome;
}

// -At prints bare rows, and ON_ERROR_STOP makes psql exit non-zero at the first error, which
// Executar turns into an exception. SET ROLE makes the created objects belong to the login role.
std::string TServidorPostgres::SQL(const std::string& banco, const std::string& sql) {
  return Executar({"psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", FSocket, "-U", "postgres", "-d", banco},
                  "SET ROLE \"Quintaval\";\n" + sql);
}

void ConfigurarFreeTDS(const std::string& pasta) {
  const std::string arquivo = pasta + "/freetds.conf";
  {
    std::ofstream conf(arquivo);
    conf << "[global]\n\ttds version = 7.4\n";
    if (!conf) throw std::runtime_error("não gravou " + arquivo);
  }
  // FREETDSCONF is process-wide, so children started later read this file.
  setenv("FREETDSCONF", arquivo.c_str(), 1);
}

namespace {

// A loopback address of this process's own for a server with an instance:
// the Browser's UDP port is fixed, so each such server needs an address.
std::string EnderecoProprio() {
  static int servidores = 0;
  const int pid = static_cast<int>(getpid());
  ++servidores;
  return "127." + std::to_string(1 + pid / 250 % 250) + "." + std::to_string(1 + pid % 250) + "." +
         std::to_string(1 + servidores % 250);
}

}  // namespace

TServidorTDS::TServidorTDS(std::string arquivo, std::string instancia, bool mars, std::vector<std::string> opcoes)
    : FArquivo(std::move(arquivo)), FInstancia(std::move(instancia)),
      FEndereco(FInstancia.empty() ? "127.0.0.1" : EnderecoProprio()), FLog(FArquivo + ".servidor.log"), FMars(mars),
      FOpcoes(std::move(opcoes)) {
  Iniciar();
}

TServidorTDS::~TServidorTDS() {
  if (FPid <= 0) return;
  // SIGCONT follows SIGTERM so that a frozen server can act on it. The wait polls every 10 ms, and
  // after 5 seconds SIGKILL ends it.
  kill(FPid, SIGTERM);
  kill(FPid, SIGCONT);
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int estado = 0;
  while (waitpid(FPid, &estado, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &estado, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// "/x/fotos.db" gives "fotos".
std::string TServidorTDS::Banco() const {
  return std::filesystem::path(FArquivo).stem().string();
}

void TServidorTDS::Iniciar() {
  // Does nothing while a child is running. A restart passes the port kept from the previous start.
  if (FPid > 0) return;
  std::vector<std::string> argumentos = {LUMETRA_PYTHON3, LUMETRA_SERVIDOR_TDS, "--banco", FArquivo,
                                         "--endereco", FEndereco, "--porta", std::to_string(FPorta)};
  if (!FMars) argumentos.push_back("--sem-mars");
  argumentos.insert(argumentos.end(), FOpcoes.begin(), FOpcoes.end());
  if (!FInstancia.empty()) {
    argumentos.push_back("--instancia");
    argumentos.push_back(FInstancia);
  }
  // Its first line is the port it listens on.
  auto [filho, linha] = IniciarFilho(std::move(argumentos), FLog);
  FPid = filho;
  int porta = 0;
  try {
    // stoi skips the trailing newline, so "1433\n" gives 1433. Text that is not numeric leaves
    // porta at 0.
    porta = std::stoi(linha);
  } catch (const std::exception&) {
  }
  // On failure the child is killed and reaped, and the log is quoted in the exception.
  if (porta <= 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    throw std::runtime_error("o servidor TDS não disse a porta: " + linha + "\n" + Registro());
  }
  FPorta = porta;
  FCongelado = false;
}

// No grace period: the process is killed and reaped at once.
void TServidorTDS::PararImediatamente() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  FCongelado = false;
}

// Restarts on the same file, address and port with MARS turned off.
void TServidorTDS::ReiniciarSemMars() {
  PararImediatamente();
  FMars = false;
  Iniciar();
}

void TServidorTDS::Congelar() {
  // Only the pid this object started is stopped, and FCongelado is set only when that signal was
  // delivered.
  if (FPid > 0 && kill(FPid, SIGSTOP) == 0) FCongelado = true;
}

void TServidorTDS::Descongelar() {
  if (FPid > 0 && FCongelado) kill(FPid, SIGCONT);
  FCongelado = false;
}

std::string TServidorTDS::Registro() const {
  std::ifstream f(FLog, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A later line for the same session overwrites an earlier one, so each session keeps its last
// reported counts; lines that do not yield all three numbers are skipped.
std::map<int, TServidorTDS::TPreparados> TServidorTDS::Preparados() const {
  // "servidor_tds: preparados da sessão 52: 3 vivos, no máximo 4"
  std::map<int, TPreparados> sessoes;
  const std::string cabeca = "servidor_tds: preparados da sessão ";
  for (const std::string& linha : Linhas(Registro())) {
    if (linha.rfind(cabeca, 0) != 0) continue;
    int spid = 0;
    TPreparados p;
    if (std::sscanf(linha.c_str() + cabeca.size(), "%d: %d vivos, no máximo %d", &spid, &p.Vivos, &p.Maximo) == 3)
      sessoes[spid] = p;
  }
  return sessoes;
}

}  // namespace testes
