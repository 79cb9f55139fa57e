// The conversion run from a terminal: lumetra-foto converter-banco as its
// own process, on the real ODBC driver and database, with real photos of
// the corpus; its results held against the window's own run (the real
// window, offscreen, in lumetra-teste-conversao) on the same table. Built
// twice: against a SQLite file and against the tests' PostgreSQL server.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BancoDoTeste.h"
#include "Fotos.h"

namespace {

using testes::Linhas;
using testes::TLinhaFoto;
using TRelogio = std::chrono::steady_clock;

const std::vector<TFotoCorpus>& Fotos() {
  static const std::vector<TFotoCorpus> fotos = CarregarFotos(
      {"astronaut-media", "camera-mini", "chelsea-media", "coffee-mini", "coins-media", "hubble-inteira"});
  return fotos;
}
const TFotoCorpus& F(int i) { return Fotos().at(i); }

// A table long enough to be stopped in the middle of its run: a middling
// and a whole-size photo taking turns, as they are and once converted.
constexpr int KLinhas = 60;
std::pair<std::vector<TLinhaFoto>, std::vector<TLinhaFoto>> Alternadas() {
  std::vector<TLinhaFoto> antes, depois;
  for (int i = 0; i < KLinhas; ++i) {
    const TFotoCorpus& f = F(i % 2 ? 5 : 0);
    antes.push_back(f.Antiga());
    depois.push_back(f.Convertida());
  }
  return {antes, depois};
}

// A program run to its end, its standard output and error kept apart (error
// into a file: not a terminal).
using TExecucao = testes::TResultadoProcesso;
using testes::Rodar;

TExecucao Terminal(const std::string& host, const std::string& banco) {
  return Rodar({LUMETRA_FOTO, "converter-banco", host, banco});
}
TExecucao Janela(const std::string& host, const std::string& banco) {
  return Rodar({LUMETRA_TESTE_CONVERSAO, host, banco});
}

// The window's message boxes, as lumetra-teste-conversao prints them.
std::vector<std::string> Caixas(const std::string& saida) {
  std::vector<std::string> caixas;
  for (const std::string& l : Linhas(saida))
    if (l.rfind("mensagem ", 0) == 0) caixas.push_back(l.substr(9));
  return caixas;
}

// Every line that is not the window's own toolkit talking.
std::vector<std::string> Registro(const std::string& erro) {
  std::vector<std::string> r;
  for (const std::string& l : Linhas(erro))
    if (l.rfind("QStandardPaths", 0) != 0) r.push_back(l);
  return r;
}

void Criar(const std::vector<TLinhaFoto>& linhas, const std::string& definicao = testes::KDefinicaoFoto) {
  Banco().Novo();
  Banco().CriarFoto(linhas, definicao);
}

TEST(Terminal, TabelaMistaConvertidaComoAJanelaConverte) {
  const std::vector<TLinhaFoto> antes = {F(0).Antiga(), F(1).Convertida(), F(2).Antiga(), F(3).Antiga(),
                                         F(4).Convertida(), F(5).Antiga(), {"/9j/", 4}};
  Criar(antes);
  const TExecucao terminal = Terminal(Banco().Host(), Banco().NomeBanco());
  EXPECT_EQ(terminal.Codigo, 0) << terminal.Erros;
  EXPECT_EQ(terminal.Saida, "");
  const std::vector<TLinhaLida> peloTerminal = Banco().LerFoto();
  const std::string bancoDoTerminal = Banco().NomeBanco(), hostDoTerminal = Banco().Host();

  Criar(antes);
  const TExecucao janela = Janela(Banco().Host(), Banco().NomeBanco());
  EXPECT_EQ(janela.Codigo, 0) << janela.Erros;
  EXPECT_EQ(Caixas(janela.Saida), std::vector<std::string>{"Conversão realizada com sucesso!"});
  EXPECT_EQ(peloTerminal, Banco().LerFoto());
  EXPECT_EQ(peloTerminal, Lidas({F(0).Convertida(), F(1).Convertida(), F(2).Convertida(), F(3).Convertida(),
                                 F(4).Convertida(), F(5).Convertida(), {"/9j/", 4}}));

  // The same record from both: where it ran, then what it did. Not a
  // terminal: no line redrawn in place.
  for (const TExecucao* e : {&terminal, &janela}) {
    const std::vector<std::string> registro = Registro(e->Erros);
    ASSERT_GE(registro.size(), 2u) << e->Erros;
    EXPECT_EQ(registro.front(), "Conversão iniciada: servidor " + (e == &terminal ? hostDoTerminal : Banco().Host()) +
                                    ", banco " +
                                    (e == &terminal ? bancoDoTerminal : Banco().NomeBanco()));
    EXPECT_EQ(registro.back().rfind("Conversão concluída: ", 0), 0u) << registro.back();
    EXPECT_EQ(Figuras(registro.back()), std::make_pair(4, 3));
    EXPECT_EQ(e->Erros.find_first_of("\r\x1b"), std::string::npos);
  }
}

// A bad row in the middle stops both runs at it, named by its key (in a
// walk without key, by its place in the walk), with the window's message.
TEST(Terminal, LinhaRuimNoMeioNomeadaPelaChave) {
  struct TCaso {
    std::string Definicao, Linha;
  };
  for (const TCaso& caso : {TCaso{testes::KDefinicaoFoto, "Foto " + KId + " = 3"},
                            TCaso{"Id INTEGER, Valor TEXT, Tamanho INTEGER", "Foto, linha 3 do percurso"}}) {
    SCOPED_TRACE(caso.Definicao);
    const std::vector<TLinhaFoto> antes = {F(1).Antiga(), F(4).Convertida(), {"78DAzz00", 10}, F(3).Antiga()};
    Criar(antes, caso.Definicao);
    const TExecucao terminal = Terminal(Banco().Host(), Banco().NomeBanco());
    EXPECT_EQ(terminal.Codigo, 1);
    const std::vector<TLinhaLida> peloTerminal = Banco().LerFoto();
    EXPECT_EQ(peloTerminal, Lidas({F(1).Convertida(), F(4).Convertida(), {"78DAzz00", 10}, F(3).Antiga()}));

    Criar(antes, caso.Definicao);
    const TExecucao janela = Janela(Banco().Host(), Banco().NomeBanco());
    EXPECT_EQ(Banco().LerFoto(), peloTerminal);
    const std::vector<std::string> caixas = Caixas(janela.Saida);
    ASSERT_EQ(caixas.size(), 1u) << janela.Saida;
    EXPECT_EQ(caixas[0], "Caracter inválido para conversão zz.");

    // The message with the full stop rule, the row on the line before it.
    for (const TExecucao* e : {&terminal, &janela}) {
      const std::vector<std::string> registro = Registro(e->Erros);
      ASSERT_GE(registro.size(), 3u) << e->Erros;
      EXPECT_EQ(registro.back(), "Caracter inválido para conversão zz.");
      const std::string& antes = registro[registro.size() - 2];
      EXPECT_EQ(antes.rfind("Conversão interrompida por falha em " + caso.Linha + "; até ali: ", 0), 0u) << antes;
      EXPECT_EQ(Figuras(antes), std::make_pair(1, 1));
    }
  }
}

TEST(Terminal, ConexaoRecusadaEChamadaErrada) {
  Criar({F(1).Antiga()});
#if defined(LUMETRA_TESTE_POSTGRES) || defined(LUMETRA_TESTE_TDS)
  const std::string ausente = "banco_que_nao_existe";
#else
  const std::string ausente = "/pasta/que/nao/existe/fotos.db";
#endif
  const TExecucao recusada = Terminal(Banco().Host(), ausente);
  EXPECT_EQ(recusada.Codigo, 1);
  const std::vector<std::string> registro = Registro(recusada.Erros);
  ASSERT_GE(registro.size(), 3u) << recusada.Erros;
  EXPECT_EQ(registro[1].rfind("Conversão interrompida por falha; até ali: fotos convertidas: 0,", 0), 0u)
      << registro[1];
  EXPECT_EQ(registro[2].rfind("[Lumetra][Phys][ODBC]", 0), 0u) << registro[2];
#ifdef LUMETRA_TESTE_TDS
  // The SQLSTATE line as ever, then the refusal's further records, which the
  // message does not quote: the server's reason (4060, which FreeTDS gives
  // after the 18456 that the message quotes) and FreeTDS's own word.
  ASSERT_GE(registro.size(), 6u) << recusada.Erros;
  EXPECT_EQ(registro[3], "Diagnóstico do banco: SQLSTATE 42000, código nativo 18456");
  EXPECT_EQ(registro[4], "Diagnóstico do banco, registro 2 de 3: SQLSTATE 42000, código nativo 4060: "
                         "[FreeTDS][SQL Server]Cannot open database \"banco_que_nao_existe\" requested by the "
                         "login. The login failed.");
  EXPECT_EQ(registro[5], "Diagnóstico do banco, registro 3 de 3: SQLSTATE 08001, código nativo 0: "
                         "[FreeTDS][SQL Server]Unable to connect to data source");
#endif
  EXPECT_EQ(Banco().LerFoto(), Lidas({F(1).Antiga()}));

  // The window's check of the two fields, in the same words.
  const TExecucao semHost = Terminal("", Banco().NomeBanco());
  EXPECT_EQ(semHost.Codigo, 1);
  EXPECT_EQ(Registro(semHost.Erros).back(), "Informe o Host do SQL Server e o nome do Banco de Dados!");

  for (const std::vector<std::string>& chamada :
       {std::vector<std::string>{LUMETRA_FOTO, "converter-banco"},
        std::vector<std::string>{LUMETRA_FOTO, "converter-banco", "a"},
        std::vector<std::string>{LUMETRA_FOTO, "converter-banco", "a", "b", "c"}}) {
    const TExecucao errada = Rodar(chamada);
    EXPECT_EQ(errada.Codigo, 2);
    EXPECT_NE(errada.Erros.find("lumetra-foto converter-banco HOST BANCO"), std::string::npos) << errada.Erros;
  }
  const TExecucao ajuda = Rodar({LUMETRA_FOTO, "--help"});
  EXPECT_EQ(ajuda.Codigo, 0);
  EXPECT_NE(ajuda.Saida.find("lumetra-foto converter-banco HOST BANCO [--copia ARQUIVO]\n"), std::string::npos)
      << ajuda.Saida;
  EXPECT_EQ(Banco().LerFoto(), Lidas({F(1).Antiga()}));
}

// lumetra-foto converter-banco on a pseudo-terminal of its own: everything it
// writes, as the terminal received it, with the moment of each piece.
class TNoTerminal {
public:
  TNoTerminal(const std::string& host, const std::string& banco) {
    FPid = forkpty(&FMestre, nullptr, nullptr, nullptr);
    if (FPid < 0) throw std::runtime_error("forkpty");
    if (FPid == 0) {
      execl(LUMETRA_FOTO, LUMETRA_FOTO, "converter-banco", host.c_str(), banco.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    FInicio = TRelogio::now();
  }
  ~TNoTerminal() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      Esperar();
    }
    if (FMestre >= 0) close(FMestre);
  }

  // Reads what arrives; false once the program has closed its side.
  bool Ler() {
    pollfd p{FMestre, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return true;
    char buf[4096];
    const ssize_t n = read(FMestre, buf, sizeof buf);
    if (n <= 0) return false;
    Texto.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Rows done, as the last progress line says; -1 before the first.
  int Feitas() const {
    static const std::regex andamento("\r(\\d+) de \\d+ linhas \\(");
    int feitas = -1;
    for (auto it = std::sregex_iterator(Texto.begin(), Texto.end(), andamento); it != std::sregex_iterator(); ++it)
      feitas = std::stoi((*it)[1]);
    return feitas;
  }
  int Esperar() {
    int estado = 0;
    waitpid(FPid, &estado, 0);
    FPid = -1;
    return estado;
  }
  void Sinal(int sinal) { kill(FPid, sinal); }

  std::string Texto;
  TRelogio::time_point FInicio;

private:
  pid_t FPid = -1;
  int FMestre = -1;
};

// On a terminal: one line redrawn in place, at most a few times a second,
// saying rows done of the count, percentage, pace and time left; cleared
// before the record's last line.
TEST(Terminal, LinhaDeAndamentoNumTerminal) {
  std::vector<TLinhaFoto> linhas;
  for (int i = 0; i < 24; ++i) linhas.push_back(i % 4 == 3 ? F(i % 5).Convertida() : F(5).Antiga());
  Criar(linhas);
  TNoTerminal t(Banco().Host(), Banco().NomeBanco());
  while (t.Ler()) {
  }
  const int estado = t.Esperar();
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << t.Texto;
  const double segundos = std::chrono::duration<double>(TRelogio::now() - t.FInicio).count();

  static const std::regex andamento("\r(\\d+) de 24 linhas \\((\\d+)%\\), [0-9]+\\.[0-9] linhas/s, faltam "
                                    "\\d+:\\d\\d:\\d\\d\x1b\\[K");
  int desenhos = 0, anterior = 0;
  for (auto it = std::sregex_iterator(t.Texto.begin(), t.Texto.end(), andamento); it != std::sregex_iterator();
       ++it) {
    ++desenhos;
    const int feitas = std::stoi((*it)[1]);
    EXPECT_GT(feitas, anterior);
    EXPECT_EQ(std::stoi((*it)[2]), feitas * 100 / 24);
    anterior = feitas;
  }
  EXPECT_GE(desenhos, 1) << t.Texto;
  // A redraw every quarter of a second at most, the first one at once.
  EXPECT_LE(desenhos, 1 + segundos * 4) << segundos << " s";
  const std::vector<std::string> fim = Linhas(t.Texto);
  ASSERT_GE(fim.size(), 2u);
  // The progress line wiped, then the record's line in its place.
  const std::string ultima = fim.back();
  const auto limpa = ultima.rfind("\r\x1b[K");
  ASSERT_NE(limpa, std::string::npos) << ultima;
  EXPECT_EQ(ultima.substr(limpa + 4).rfind("Conversão concluída: ", 0), 0u) << ultima;
  EXPECT_EQ(Figuras(ultima), std::make_pair(18, 6));
  EXPECT_EQ(Banco().LerFoto().size(), 24u);
  RecordProperty("desenhos", desenhos);
}

// SIGINT or SIGTERM in the middle of a run: it ends between rows, the row in
// hand not stored, every stored row whole, and the program dies by that same
// signal once its record is written (so that a calling shell stops too); the
// next run passes over the rows stored and converts the rest.
TEST(Terminal, SinalNoMeioELogoDepoisUmaExecucaoQueRetoma) {
  const auto [antes, depois] = Alternadas();
  for (const int sinal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sinal));
    Criar(antes);
    TNoTerminal t(Banco().Host(), Banco().NomeBanco());
    // Sent a moment after the first row has been shown: the run checks for
    // it after each row, so at least that row is stored.
    bool enviado = false;
    while (t.Ler()) {
      if (!enviado && t.Feitas() >= 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t.Sinal(sinal);
        enviado = true;
      }
    }
    const int estado = t.Esperar();
    ASSERT_TRUE(enviado) << t.Texto;
    EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == sinal) << estado << "\n" << t.Texto;
    const std::string ultima = Linhas(t.Texto).back();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ultima, m, std::regex("Conversão interrompida \\((SIGINT|SIGTERM)\\) em Foto " + KId +
                                                        " = (\\d+), não gravada; até ali: ")))
        << ultima;
    EXPECT_EQ(m[1], sinal == SIGINT ? "SIGINT" : "SIGTERM");
    const int naoGravada = std::stoi(m[2]);
    const int convertidas = Figuras(ultima).first;
    EXPECT_EQ(naoGravada, convertidas + 1);
    EXPECT_GE(convertidas, 1);
    EXPECT_LT(convertidas, KLinhas);
    // Rows before the one in hand stored whole, it and the rest as they were.
    std::vector<TLinhaFoto> esperadas = antes;
    for (int i = 0; i < convertidas; ++i) esperadas[i] = depois[i];
    EXPECT_EQ(Banco().LerFoto(), Lidas(esperadas));

    const TExecucao retomada = Terminal(Banco().Host(), Banco().NomeBanco());
    EXPECT_EQ(retomada.Codigo, 0) << retomada.Erros;
    EXPECT_EQ(Figuras(Registro(retomada.Erros).back()), std::make_pair(KLinhas - convertidas, convertidas));
    EXPECT_EQ(Banco().LerFoto(), Lidas(depois));
    RecordProperty(std::string(sinal == SIGINT ? "sigint" : "sigterm") + "_convertidas_antes", convertidas);
  }
}

// Started from a shell script, an interrupted run stops the script: the shell
// sees the signal (status 143 for SIGTERM; a background job ignores SIGINT)
// and its "set -e" ends it.
TEST(Terminal, InterrompidaDentroDeUmScriptOScriptPara) {
  const std::vector<TLinhaFoto> antes = Alternadas().first;
  Criar(antes);
  // The run in the background of the script's shell, interrupted by it once
  // the record says the walk has begun.
  const TExecucao script = Rodar(
      {"bash", "-c",
       "set -e; \"$0\" converter-banco \"$1\" \"$2\" 2> \"$3\" & filho=$!; "
       "until grep -q 'Conversão iniciada' \"$3\"; do sleep 0.05; done; kill -TERM $filho; "
       "wait $filho; echo continuou",
       LUMETRA_FOTO, Banco().Host(), Banco().NomeBanco(), testes::TPastaTemporaria("lumetra-script") / "registro"});
  EXPECT_EQ(script.Codigo, 128 + SIGTERM) << script.Erros;
  EXPECT_EQ(script.Saida, "");
}

#if defined(LUMETRA_TESTE_POSTGRES) || defined(LUMETRA_TESTE_TDS)
// The server frozen (every process of it stopped, as a machine that stops
// answering) while the terminal run waits on it.
class TServidorCongelado {
public:
  TServidorCongelado() { Servidor().Congelar(); }
  ~TServidorCongelado() { Descongelar(); }
  void Descongelar() {
    if (FCongelado) Servidor().Descongelar();
    FCongelado = false;
  }

private:
#ifdef LUMETRA_TESTE_TDS
  static testes::TServidorTDS& Servidor() { return *Banco().ServidorTDS(); }
#else
  static testes::TServidorPostgres& Servidor() { return testes::TServidorPostgres::Unico(); }
#endif
  bool FCongelado = true;
};

double SegundosDesde(TRelogio::time_point inicio) {
  return std::chrono::duration<double>(TRelogio::now() - inicio).count();
}

// A statement waiting on a frozen server never comes back to the check
// between rows: the first Ctrl-C still ends the run within a few seconds, by
// SIGINT, every row whole; once the server goes on, the next run converts
// exactly the rest. While connecting (no row yet) Ctrl-C ends it at once.
TEST(Terminal, ServidorCongeladoOPrimeiroCtrlCTerminaEmSegundos) {
  const auto [antes, depois] = Alternadas();
  Criar(antes);
  double segundos = 0;
  {
    TNoTerminal t(Banco().Host(), Banco().NomeBanco());
    std::optional<TServidorCongelado> congelado;
    TRelogio::time_point enviado{};
    while (t.Ler()) {
      if (!congelado && t.Feitas() >= 1) {
        congelado.emplace();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        t.Sinal(SIGINT);
        enviado = TRelogio::now();
      }
    }
    const int estado = t.Esperar();
    segundos = SegundosDesde(enviado);
    ASSERT_TRUE(congelado) << t.Texto;
    congelado->Descongelar();
    EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGINT) << estado << "\n" << t.Texto;
    EXPECT_LT(segundos, 5.0);
    EXPECT_NE(t.Texto.find("Interrompido (SIGINT) sem esperar o banco, que não respondeu: cada linha gravada está "
                           "inteira"),
              std::string::npos)
        << t.Texto;
  }
  // An UPDATE the killed run had sent still reaches the thawed server, which
  // commits it before it notices the client gone: the table is read once it
  // has stopped changing. Each row whole: the converted ones first, then the
  // legacy ones.
  const std::vector<TLinhaLida> lidas = Banco().LerQuieta();
  ASSERT_EQ(lidas.size(), antes.size());
  int convertidas = 0;
  while (convertidas < KLinhas && lidas[convertidas] == Lida(depois[convertidas])) ++convertidas;
  for (int i = convertidas; i < KLinhas; ++i) EXPECT_EQ(lidas[i], Lida(antes[i])) << "linha " << i + 1;

  const TExecucao retomada = Terminal(Banco().Host(), Banco().NomeBanco());
  EXPECT_EQ(retomada.Codigo, 0) << retomada.Erros;
  EXPECT_EQ(Figuras(Registro(retomada.Erros).back()), std::make_pair(KLinhas - convertidas, convertidas));
  EXPECT_EQ(Banco().LerFoto(), Lidas(depois));
  RecordProperty("segundos_ate_terminar", std::to_string(segundos));

  // Frozen before the run: it waits to connect, and Ctrl-C ends it at once.
  Criar(antes);
  {
    TServidorCongelado congelado;
    TNoTerminal t(Banco().Host(), Banco().NomeBanco());
    while (SegundosDesde(t.FInicio) < 0.5 && t.Ler()) {
    }
    t.Sinal(SIGINT);
    const TRelogio::time_point enviado = TRelogio::now();
    while (t.Ler()) {
    }
    const int estado = t.Esperar();
    EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGINT) << estado << "\n" << t.Texto;
    EXPECT_LT(SegundosDesde(enviado), 2.0);
  }
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
}
#endif

#ifdef LUMETRA_TESTE_TDS
// A table without key is read from one result left open beside the counts
// and stores. FreeTDS under a name that asks for multiple active result sets,
// against a server that offers them: converted. Against one that refuses
// them, or under "SQL Server" (which does not ask): both the terminal's and
// the window's run end at the first count, before any store, saying why; a
// table whose rows all come in the first batch is converted all the same.
TEST(Terminal, SemChaveComESemMars) {
  // This process keeps its driver (chosen once); the programs it runs read
  // the registration in force when they start.
  const std::string sistema = std::getenv("ODBCSYSINI"), usuario = std::getenv("ODBCINI");
  testes::TPastaTemporaria comMars("lumetra-com-mars"), semMars("lumetra-sem-mars");
  testes::ConfigurarODBC(comMars.Caminho(), {{"ODBC Driver 13 for SQL Server", testes::KDriverTDS, ""}});
  testes::ConfigurarODBC(semMars.Caminho(), {{"SQL Server", testes::KDriverTDS, ""}});
  struct TCaso {
    const char* Nome;
    std::string Registro;
    bool ServidorComMars, Converte;
  };
  for (const TCaso& caso : {TCaso{"driver e servidor com MARS", comMars.Caminho(), true, true},
                            TCaso{"servidor sem MARS", comMars.Caminho(), false, false},
                            TCaso{"driver \"SQL Server\"", semMars.Caminho(), true, false}}) {
    SCOPED_TRACE(caso.Nome);
    setenv("ODBCSYSINI", caso.Registro.c_str(), 1);
    std::vector<TLinhaFoto> antes;
    for (int i = 0; i < 60; ++i) antes.push_back(F(1).Antiga());
    auto criar = [&] {
      Criar(antes, "Id INTEGER, Valor TEXT, Tamanho INTEGER");
      if (!caso.ServidorComMars) Banco().ServidorTDS()->ReiniciarSemMars();
    };
    criar();
    const TExecucao terminal = Terminal(Banco().Host(), Banco().NomeBanco());
    const std::vector<TLinhaLida> depois = Banco().LerFoto();
    criar();
    const TExecucao janela = Janela(Banco().Host(), Banco().NomeBanco());
    EXPECT_EQ(Banco().LerFoto(), depois);
    if (caso.Converte) {
      EXPECT_EQ(terminal.Codigo, 0) << terminal.Erros;
      EXPECT_EQ(Caixas(janela.Saida), std::vector<std::string>{"Conversão realizada com sucesso!"});
      EXPECT_EQ(depois, Lidas(std::vector<TLinhaFoto>(60, F(1).Convertida())));
      continue;
    }
    EXPECT_EQ(terminal.Codigo, 1);
    EXPECT_EQ(depois, Lidas(antes));
    for (const TExecucao* e : {&terminal, &janela}) {
      EXPECT_NE(e->Erros.find("Conversão interrompida por falha; até ali: fotos convertidas: 0,"), std::string::npos)
          << e->Erros;
      EXPECT_NE(e->Erros.find("[Lumetra][Phys][ODBC][FreeTDS][SQL Server]Invalid cursor state\nFoto não tem chave "
                              "primária nem índice único: "),
                std::string::npos)
          << e->Erros;
    }
    antes.resize(30);
    criar();
    const TExecucao pequena = Terminal(Banco().Host(), Banco().NomeBanco());
    EXPECT_EQ(pequena.Codigo, 0) << pequena.Erros;
    EXPECT_EQ(Banco().LerFoto(), Lidas(std::vector<TLinhaFoto>(30, F(1).Convertida())));
  }
  setenv("ODBCSYSINI", sistema.c_str(), 1);
  setenv("ODBCINI", usuario.c_str(), 1);
}
#endif

}  // namespace
