// A server that takes the connection and never answers the login (a frozen
// server, or another service on its port): the connect gives up after the
// login time-out with the driver's message, instead of waiting for ever.
// FreeTDS's SQL Server driver, whose own default is to wait for ever,
// registered privately as "SQL Server", against a socket that listens and
// never reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "Comum.h"
#include "Conexao.h"
#include "Texto.h"

namespace {

// Listens on a free loopback port; the kernel completes every handshake,
// and nobody ever reads or writes.
class TOuvinteMudo {
public:
  TOuvinteMudo() {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof e;
    if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 || listen(FSocket, 8) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&e), &tamanho) != 0)
      throw std::runtime_error("não abriu o ouvinte");
    FPorta = ntohs(e.sin_port);
  }
  ~TOuvinteMudo() { close(FSocket); }
  int Porta() const { return FPorta; }

private:
  int FSocket = -1;
  int FPorta = 0;
};

TEST(EsperaLogin, ServidorMudoFalhaNoTempoDoLoginComAMensagemDoDriver) {
  TOuvinteMudo ouvinte;
  TConexao conexao;
  conexao.SetDatabase(u"Restaurante");
  conexao.SetServer(Utf8ParaTexto("127.0.0.1," + std::to_string(ouvinte.Porta())));
  const auto inicio = std::chrono::steady_clock::now();
  std::string mensagem;
  try {
    conexao.Open();
    ADD_FAILURE() << "conectou";
  } catch (const EErroBD& e) {
    mensagem = e.Texto();
  }
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  std::cout << "falhou em " << segundos << " s: " << mensagem << "\n";
  EXPECT_FALSE(conexao.Connected());
  EXPECT_EQ(mensagem.rfind("[Lumetra][Phys][ODBC][FreeTDS]", 0), 0u) << mensagem;
  EXPECT_NE(mensagem.find("Timeout expired"), std::string::npos) << mensagem;
  // The time-out, not a hang: well before the test's own limit.
  EXPECT_LT(segundos, 40) << mensagem;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testes::TPastaTemporaria pasta("lumetra-tds");
  testes::ConfigurarODBC(pasta.Caminho(), {{"SQL Server", LUMETRA_DRIVER_TDS}});
  std::ofstream(pasta / "freetds.conf") << "[global]\n\ttds version = 7.4\n";
  setenv("FREETDSCONF", (pasta / "freetds.conf").c_str(), 1);
  // FreeTDS 1.3 reads the version from its environment as well; without a
  // fixed version, its fall-back to an older protocol waits without a limit.
  setenv("TDSVER", "7.4", 1);
  return RUN_ALL_TESTS();
}
