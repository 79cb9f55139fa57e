// Crash consistency: the program killed with SIGKILL at random points of a
// walk leaves every row whole, either its legacy payload and size or its new
// payload and that text's length; the next press resumes and finishes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Fotos.h"

namespace {

struct TProcesso {
  pid_t Pid = -1;
  FILE* Saida = nullptr;
};

TProcesso Iniciar(const std::string& host, const std::string& banco) {
  int canal[2];
  if (pipe(canal) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(canal[1], STDOUT_FILENO);
    close(canal[0]);
    close(canal[1]);
    execl(LUMETRA_TESTE_CONVERSAO, LUMETRA_TESTE_CONVERSAO, host.c_str(), banco.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(canal[1]);
  return {pid, fdopen(canal[0], "r")};
}

bool LerLinha(FILE* f, std::string& linha) {
  linha.clear();
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') return true;
    linha += static_cast<char>(c);
  }
  return !linha.empty();
}

int Esperar(TProcesso& p) {
  int estado = 0;
  waitpid(p.Pid, &estado, 0);
  std::fclose(p.Saida);
  return estado;
}

TEST(Queda, MortoNoMeioDoPercursoCadaLinhaFicaInteiraEAProximaPressaoTermina) {
  testes::TPastaTemporaria pasta("lumetra-queda");
  const std::string banco = pasta / "fotos.db";
#ifdef LUMETRA_TESTE_TDS
  // The same file served over SQL Server's protocol, reached through FreeTDS.
  testes::ConfigurarODBC(pasta.Caminho(), {{"ODBC Driver 13 for SQL Server", testes::KDriverTDS, ""}});
  testes::ConfigurarFreeTDS(pasta.Caminho());
  testes::SQLite(banco, "PRAGMA user_version = 1;");
  testes::TServidorTDS servidor(banco);
  const std::string host = servidor.Host(), nome = servidor.Banco();
#else
  testes::ConfigurarODBC(pasta.Caminho(), {{"SQL Server", testes::KDriverSQLite, ""}});
  const std::string host = "localhost", nome = banco;
#endif

  std::vector<std::string> nomes;
  for (const char* foto : {"astronaut", "camera", "chelsea", "coffee", "coins", "hubble", "ihc", "motorcycle"})
    for (const char* tamanho : {"media", "mini", "inteira"}) nomes.push_back(std::string(foto) + "-" + tamanho);
  const std::vector<TFotoCorpus> fotos = CarregarFotos(nomes);
  std::vector<testes::TLinhaFoto> linhas;
  for (const TFotoCorpus& f : fotos) linhas.push_back(f.Antiga());
  auto encher = [&] {
    std::filesystem::remove(banco);
#ifdef LUMETRA_TESTE_TDS
    testes::SQLite(banco, testes::SqlFoto(linhas, "Id int PRIMARY KEY, Valor \"varchar(max)\", Tamanho bigint"));
#else
    testes::SQLite(banco, testes::SqlFoto(linhas));
#endif
  };
  encher();

  auto convertidas = [&] {
    const std::vector<TLinhaLida> lidas = InterpretarFoto(testes::SQLite(banco, KSqlLerFoto));
    EXPECT_EQ(lidas.size(), fotos.size());
    int n = 0;
    for (size_t i = 0; i < lidas.size() && i < fotos.size(); ++i) {
      const bool antiga = lidas[i] == Lida(fotos[i].Antiga());
      const bool nova = lidas[i] == Lida(fotos[i].Convertida());
      EXPECT_TRUE(antiga || nova) << "linha " << i + 1 << " não está inteira";
      n += nova;
    }
    EXPECT_EQ(testes::SQLite(banco, "PRAGMA integrity_check;"), "ok\n");
    return n;
  };

  // LUMETRA_SEMENTE repeats a run's kill points.
  const char* dada = std::getenv("LUMETRA_SEMENTE");
  const unsigned semente = dada && *dada ? static_cast<unsigned>(std::stoul(dada)) : std::random_device{}();
  SCOPED_TRACE("LUMETRA_SEMENTE=" + std::to_string(semente));
  std::mt19937 aleatorio(semente);
  constexpr int KQuedas = 20;
  int antes = 0, quedas = 0, quedasNoMeio = 0, tabelas = 1;
  for (int vez = 0; quedas < KQuedas; ++vez) {
    SCOPED_TRACE(vez);
    ASSERT_LT(vez, 2 * KQuedas) << "o programa terminou antes da queda vezes demais";
    // A table (nearly) done is filled again with legacy rows, so that every
    // kill has rows left to land among.
    if (static_cast<int>(fotos.size()) - antes < 2) {
      encher();
      antes = 0;
      ++tabelas;
    }
    const int restantes = static_cast<int>(fotos.size()) - antes;
    // Kill after a random number of the legacy rows (the walk passes over the
    // converted ones first, a pump each), a random moment later.
    const int linhasAteAQueda = antes + std::uniform_int_distribution<int>(1, restantes - 1)(aleatorio);
    const int atrasoUs = std::uniform_int_distribution<int>(0, 20000)(aleatorio);
    TProcesso p = Iniciar(host, nome);
    std::string linha;
    int pulsos = 0;
    while (pulsos < linhasAteAQueda && LerLinha(p.Saida, linha))
      if (linha.rfind("contador ", 0) == 0) ++pulsos;
    std::this_thread::sleep_for(std::chrono::microseconds(atrasoUs));
    kill(p.Pid, SIGKILL);
    const int estado = Esperar(p);
    if (WIFSIGNALED(estado)) {
      ++quedas;
    } else {
      // The last rows went by within the delay and the run ended first: no
      // kill, and the run must have ended well.
      EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "depois de: " << linha;
    }
    const int depois = convertidas();
    EXPECT_GE(depois, antes);
    if (depois > antes && depois < static_cast<int>(fotos.size())) ++quedasNoMeio;
    antes = depois;
  }
  // Most kills land between the first and the last row stored.
  EXPECT_GE(quedasNoMeio, KQuedas / 4);
  RecordProperty("quedas_no_meio", quedasNoMeio);
  RecordProperty("tabelas", tabelas);

  // The last table, whatever its state, finishes at the next press.
  TProcesso p = Iniciar(host, nome);
  std::string linha, mensagens;
  while (LerLinha(p.Saida, linha))
    if (linha.rfind("mensagem ", 0) == 0) mensagens += linha + "\n";
  const int estado = Esperar(p);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  EXPECT_EQ(mensagens, "mensagem Conversão realizada com sucesso!\n");
  EXPECT_EQ(convertidas(), static_cast<int>(fotos.size()));
}

}  // namespace
