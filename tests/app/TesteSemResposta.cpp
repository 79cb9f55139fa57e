// A server that does not answer, over SQL Server's protocol (FreeTDS's
// driver, the tests' TDS server): the program never waits without a limit.
//
// At the login: a socket that takes the connection and stays silent, the
// program started with none of FreeTDS's settings in its environment (the
// terminal, and the real window under Xvfb started as its desktop entry
// starts it); the failure comes within 20 s, saying so.
//
// In the middle of a run: the server frozen, or the network gone (a relay
// that stops forwarding and keeps both sockets open), as a batch of the key
// walk is asked for and as a row is stored; terminal and window. Past the
// statements' bound (made short here through LUMETRA_ESPERA_INSTRUCAO) the
// run ends saying the server stopped answering; every row is whole, and a
// later run, the server back, converts the rest.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "BancoDoTeste.h"
#include "Fotos.h"
#include "JanelaTeste.h"
#include "Observador.h"

namespace {

using testes::Linhas;
using testes::TLinhaFoto;
using TRelogio = std::chrono::steady_clock;

double SegundosDesde(TRelogio::time_point inicio) {
  return std::chrono::duration<double>(TRelogio::now() - inicio).count();
}

// Every line that is not the window's own toolkit talking, nor one of the
// driver's further diagnostic records (how many FreeTDS adds after the
// time-out's is its own business).
std::vector<std::string> Registro(const std::string& erro) {
  std::vector<std::string> r;
  for (const std::string& l : Linhas(erro))
    if (l.rfind("QStandardPaths", 0) != 0 && l.rfind("Diagnóstico do banco, registro ", 0) != 0) r.push_back(l);
  return r;
}

// The window's message boxes, as lumetra-teste-conversao prints them.
std::vector<std::string> Caixas(const std::string& saida) {
  std::vector<std::string> caixas;
  for (const std::string& l : Linhas(saida))
    if (l.rfind("mensagem ", 0) == 0) caixas.push_back(l.substr(9));
  return caixas;
}

const char* const KDiagnostico = "Diagnóstico do banco: SQLSTATE HYT00, código nativo 0";
const char* const KMsgLogin =
    "O servidor não respondeu ao login em 15 s: [Lumetra][Phys][ODBC][FreeTDS][SQL Server]Timeout expired.";

// The login of a silent server, with FreeTDS registered in a private folder
// under the list's first name and nothing else in the environment: no
// TDSVER, no FREETDSCONF, no odbc.ini.
TEST(SemResposta, LoginDeServidorMudoFalhaEmMenosDe20SegundosNoTerminalENaJanela) {
  testes::TPastaTemporaria pasta("lumetra-mudo");
  {
    std::ofstream ini(pasta / "odbcinst.ini");
    ini << "[SQL Server Native Client 11.0]\nDriver=" << testes::KDriverTDS << "\n";
  }
  testes::TOuvinteMudo ouvinte;
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";

  const auto inicio = TRelogio::now();
  const testes::TResultadoProcesso terminal =
      testes::Rodar({"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home, "ODBCSYSINI=" + pasta.Caminho(), LUMETRA_FOTO,
                     "converter-banco", ouvinte.Host(), "Restaurante"});
  const double segundosTerminal = SegundosDesde(inicio);
  std::cout << "terminal: " << segundosTerminal << " s\n" << terminal.Erros;
  EXPECT_EQ(terminal.Codigo, 1) << terminal.Erros;
  EXPECT_LT(segundosTerminal, 20.0);
  // The message, then the time-out's SQLSTATE.
  const std::vector<std::string> registro = Registro(terminal.Erros);
  ASSERT_GE(registro.size(), 2u);
  EXPECT_EQ(registro[registro.size() - 2], KMsgLogin);
  EXPECT_EQ(registro.back(), KDiagnostico);
  RecordProperty("terminal_s", std::to_string(segundosTerminal));

  // The real window: typed host and database, "Converter" pressed, the
  // failure box up within 20 s of the press.
  const testes::TResultadoProcesso janela =
      testes::Rodar({"env", "LUMETRA_COMO_NO_MENU=1", "ODBCSYSINI=" + pasta.Caminho(), "LUMETRA_ESPERA_S=60", "bash",
                     LUMETRA_FONTES "/scripts/janela-xvfb.sh", LUMETRA_PROGRAMA, ouvinte.Host(), "Restaurante",
                     LUMETRA_CAPTURAS "/sem-resposta"});
  std::cout << janela.Saida << janela.Erros;
  EXPECT_EQ(janela.Codigo, 3) << janela.Saida << janela.Erros;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(janela.Saida, m, std::regex("falha_s=([0-9.]+)"))) << janela.Saida;
  const double segundosJanela = std::stod(m[1]);
  EXPECT_LT(segundosJanela, 20.0);
  // The window's record ends as the terminal's: the message the box shows.
  std::string erros;
  for (const std::string& l : Linhas(janela.Saida))
    if (l.rfind("registro: ", 0) == 0) erros += l.substr(10) + "\n";
  const std::vector<std::string> registroJanela = Registro(erros);
  ASSERT_GE(registroJanela.size(), 2u) << janela.Saida;
  EXPECT_EQ(registroJanela[registroJanela.size() - 2], KMsgLogin) << janela.Saida;
  EXPECT_EQ(registroJanela.back(), KDiagnostico) << janela.Saida;
  RecordProperty("janela_s", std::to_string(segundosJanela));
}

// tests/tds/rele_tds.py between the program and the server: stops the
// server's answers at the N-th time a text goes by.
class TRele {
public:
  TRele(int destino, const std::string& gatilho, int vez, int congelar, const std::string& log) {
    std::vector<std::string> argumentos = {LUMETRA_PYTHON3, LUMETRA_RELE_TDS, "--destino", std::to_string(destino),
                                           "--gatilho", gatilho, "--vez", std::to_string(vez), "--limite", "300"};
    if (congelar > 0) {
      argumentos.push_back("--congelar");
      argumentos.push_back(std::to_string(congelar));
    } else {
      argumentos.push_back("--cortar");
    }
    FLog = log;
    std::ofstream(log, std::ios::trunc);  // this relay's record only
    std::string linha;
    std::tie(FPid, linha) = testes::IniciarFilho(std::move(argumentos), log);
    FPorta = std::atoi(linha.c_str());
    if (FPorta <= 0) throw std::runtime_error("o relé não disse a porta: " + linha);
  }
  ~TRele() {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  std::string Host() const { return "127.0.0.1," + std::to_string(FPorta); }
  bool Disparou() const { return Registro().find("gatilho") != std::string::npos; }
  std::string Registro() const { return testes::LerArquivo(FLog); }

private:
  pid_t FPid = -1;
  int FPorta = 0;
  std::string FLog;
};

enum class TFalta { Congelado, RedeCaida };
enum class TMomento { LeituraDoLote, Gravacao };
enum class TPrograma { Terminal, Janela };

// The statements' bound, for this process and the programs it runs (the
// product's is a minute); set before anything reads it.
int Espera() { return 4; }
const bool KEsperaCurta = setenv("LUMETRA_ESPERA_INSTRUCAO", std::to_string(Espera()).c_str(), 1) == 0;

std::string MensagemSemResposta() {
  return "O servidor parou de responder: nenhuma resposta em " + std::to_string(Espera()) +
         " s (servidor parado, rede interrompida ou uma linha presa por outra sessão): "
         "[Lumetra][Phys][ODBC][FreeTDS][SQL Server]Timeout expired.";
}

TEST(SemResposta, ServidorCongeladoOuRedeCaidaNoMeioDaCorrida) {
  ASSERT_TRUE(KEsperaCurta);
  const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini", "coins-mini", "hubble-mini"});
  // Two batches of the key walk: the second is asked for after row 50.
  constexpr int KLinhas = 56;
  std::vector<TLinhaFoto> antes, depois;
  for (int i = 0; i < KLinhas; ++i) {
    antes.push_back(fotos[i % 3].Antiga());
    depois.push_back(fotos[i % 3].Convertida());
  }
  const std::string mensagem = MensagemSemResposta();

  struct TCaso {
    TFalta Falta;
    TMomento Momento;
    TPrograma Programa;
  };
  std::vector<TCaso> casos;
  for (TFalta f : {TFalta::Congelado, TFalta::RedeCaida})
    for (TMomento m : {TMomento::LeituraDoLote, TMomento::Gravacao})
      for (TPrograma p : {TPrograma::Terminal, TPrograma::Janela}) casos.push_back({f, m, p});

  for (const TCaso& caso : casos) {
    const std::string nome = std::string(caso.Falta == TFalta::Congelado ? "congelado" : "rede caída") + ", " +
                             (caso.Momento == TMomento::LeituraDoLote ? "leitura do lote" : "gravação") + ", " +
                             (caso.Programa == TPrograma::Terminal ? "terminal" : "janela");
    SCOPED_TRACE(nome);
    Banco().Novo();
    Banco().CriarFoto(antes);
    testes::TServidorTDS& servidor = *Banco().ServidorTDS();
    // The second batch's statement is the walk's second "SELECT * FROM";
    // every store sends a new payload, which begins "/9j/": the 7th store.
    const bool lote = caso.Momento == TMomento::LeituraDoLote;
    // The first row not stored: the second batch is read in moving past row
    // 50 (stored first), the 7th store is row 7's. The walk stands on row 50,
    // or 7, and counts the rows moved past.
    const int parada = lote ? 51 : 7;
    const int linhaEmCurso = lote ? 50 : 7;
    const bool congelado = caso.Falta == TFalta::Congelado;
    TRele rele(servidor.Porta(), lote ? "SELECT * FROM" : "/9j/", lote ? 2 : 7, congelado ? servidor.Pid() : 0,
               Banco().ArquivoSQLite() + ".rele.log");

    const auto inicio = TRelogio::now();
    const testes::TResultadoProcesso r =
        caso.Programa == TPrograma::Terminal
            ? testes::Rodar({LUMETRA_FOTO, "converter-banco", rele.Host(), Banco().NomeBanco()})
            : testes::Rodar({LUMETRA_TESTE_CONVERSAO, rele.Host(), Banco().NomeBanco()});
    const double segundos = SegundosDesde(inicio);
    if (congelado) kill(servidor.Pid(), SIGCONT);
    std::cout << nome << ": " << segundos << " s\n";
    RecordProperty(std::regex_replace(nome, std::regex("[ ,í]+"), "_") + "_s", std::to_string(segundos));
    EXPECT_TRUE(rele.Disparou());
    // The bound waited, the cancel's too perhaps, and no more.
    EXPECT_GT(segundos, Espera());
    EXPECT_LT(segundos, 3 * Espera() + 20);

    // The record: the row the run stopped at, the message, the time-out's
    // SQLSTATE.
    const std::vector<std::string> registro = Registro(r.Erros);
    ASSERT_GE(registro.size(), 3u) << r.Erros;
    const std::string& interrompida = registro[registro.size() - 3];
    EXPECT_EQ(registro[registro.size() - 2], mensagem) << r.Erros;
    EXPECT_EQ(registro.back(), KDiagnostico) << r.Erros;
    if (caso.Programa == TPrograma::Terminal) {
      EXPECT_EQ(r.Codigo, 1) << r.Erros;
    } else {
      EXPECT_EQ(Caixas(r.Saida), std::vector<std::string>{mensagem}) << r.Saida;
    }
    EXPECT_NE(interrompida.find("Conversão interrompida por falha em Foto Id = " + std::to_string(linhaEmCurso) + ";"),
              std::string::npos)
        << interrompida << "\n" << r.Erros << "\nrelé:\n" << rele.Registro();
    EXPECT_EQ(Figuras(interrompida).first, linhaEmCurso - 1) << interrompida;

    // Rows before the stop converted, the rest as they were, the stopped
    // row either.
    const std::vector<TLinhaLida> lidas = Banco().LerQuieta();
    ASSERT_EQ(lidas.size(), antes.size());
    int convertidas = 0;
    for (int i = 0; i < KLinhas; ++i) {
      const bool nova = lidas[i] == Lida(depois[i]);
      EXPECT_TRUE(nova || lidas[i] == Lida(antes[i])) << "linha " << i + 1 << " não está inteira";
      if (i + 1 < parada) {
        EXPECT_TRUE(nova) << "linha " << i + 1;
      } else if (i + 1 > parada) {
        EXPECT_FALSE(nova) << "linha " << i + 1;
      }
      convertidas += nova;
    }

    // The server answering again (no relay in between): the next run
    // passes over the rows stored and converts the rest.
    const testes::TResultadoProcesso retomada =
        testes::Rodar({LUMETRA_FOTO, "converter-banco", Banco().Host(), Banco().NomeBanco()});
    EXPECT_EQ(retomada.Codigo, 0) << retomada.Erros;
    EXPECT_EQ(Figuras(Registro(retomada.Erros).back()), std::make_pair(KLinhas - convertidas, convertidas));
    EXPECT_EQ(Banco().LerFoto(), Lidas(depois));
  }
}

// The window in this process, pressed as the operator does: the server
// frozen at a store, the failure box within the bound (and the cancel's),
// the button enabled again; thawed, the next press goes through the same
// host, drops the dead connection and finishes the table.
class SemRespostaJanela : public TJanelaTeste {};

TEST_F(SemRespostaJanela, ServidorCongeladoNaGravacaoANovaPressaoTermina) {
  const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini", "coins-mini"});
  constexpr int KLinhas = 12, KParada = 4;
  std::vector<TLinhaFoto> antes, depois;
  for (int i = 0; i < KLinhas; ++i) {
    antes.push_back(fotos[i % 2].Antiga());
    depois.push_back(fotos[i % 2].Convertida());
  }
  Banco().Novo();
  Banco().CriarFoto(antes);
  testes::TServidorTDS& servidor = *Banco().ServidorTDS();
  TRele rele(servidor.Porta(), "/9j/", KParada, servidor.Pid(), Banco().ArquivoSQLite() + ".rele.log");
  TObservadorMensagens observador;
  J().edtHost->setText(QString::fromStdString(rele.Host()));
  J().edtNomeBanco->setText(QString::fromStdString(Banco().NomeBanco()));

  auto inicio = TRelogio::now();
  QTest::mouseClick(J().btnConverter, Qt::LeftButton);
  const double segundos = SegundosDesde(inicio);
  kill(servidor.Pid(), SIGCONT);
  EXPECT_TRUE(rele.Disparou());
  EXPECT_GT(segundos, Espera());
  EXPECT_LT(segundos, 3 * Espera() + 20);
  RecordProperty("primeira_pressao_s", std::to_string(segundos));
  ASSERT_EQ(observador.Mensagens.size(), 1u);
  EXPECT_EQ(observador.Mensagens[0].Texto.toStdString(), MensagemSemResposta());
  EXPECT_EQ(observador.Mensagens[0].Icone, QMessageBox::Critical);
  EXPECT_TRUE(J().btnConverter->isEnabled());
  EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(KLinhas - KParada));
  observador.Mensagens.clear();

  const std::vector<TLinhaLida> lidas = Banco().LerQuieta();
  ASSERT_EQ(lidas.size(), antes.size());
  for (int i = 0; i < KLinhas; ++i) {
    if (i + 1 < KParada) {
      EXPECT_EQ(lidas[i], Lida(depois[i])) << "linha " << i + 1;
    } else if (i + 1 > KParada) {
      EXPECT_EQ(lidas[i], Lida(antes[i])) << "linha " << i + 1;
    } else {
      EXPECT_TRUE(lidas[i] == Lida(antes[i]) || lidas[i] == Lida(depois[i])) << "linha " << i + 1;
    }
  }

  inicio = TRelogio::now();
  QTest::mouseClick(J().btnConverter, Qt::LeftButton);
  EXPECT_LT(SegundosDesde(inicio), 30.0);
  ASSERT_EQ(observador.Mensagens.size(), 1u);
  EXPECT_EQ(observador.Mensagens[0].Texto, QStringLiteral("Conversão realizada com sucesso!"));
  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
  EXPECT_EQ(Banco().LerFoto(), Lidas(depois));
}

}  // namespace
