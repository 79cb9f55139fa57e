// A server that takes the connection and never answers the login (a frozen
// server, or another service on its port): the connect gives up within 20 s
// saying so, with the driver's message after it, instead of waiting for ever.
// FreeTDS's SQL Server driver, whose own default is to wait for ever,
// registered privately under the list's first name, against a socket that
// listens and never reads; in the environments a program meets: none of
// FreeTDS's (started from the desktop menu), its version in the environment,
// a freetds.conf of its own.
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

std::string& PastaFreeTDS() {
  static std::string pasta;
  return pasta;
}

struct TAmbiente {
  const char* Nome;
  const char* Tdsver;  // nullptr: not set
  bool Conf;           // FREETDSCONF at a file holding "tds version = 7.4"
};

void PrintTo(const TAmbiente& ambiente, std::ostream* saida) { *saida << ambiente.Nome; }

class EsperaLogin : public ::testing::TestWithParam<TAmbiente> {};

TEST_P(EsperaLogin, ServidorMudoFalhaEmMenosDe20SegundosDizendoQueNaoRespondeu) {
  const TAmbiente& ambiente = GetParam();
  unsetenv("TDSVER");
  unsetenv("FREETDSCONF");
  if (ambiente.Tdsver) setenv("TDSVER", ambiente.Tdsver, 1);
  if (ambiente.Conf) setenv("FREETDSCONF", (PastaFreeTDS() + "/freetds.conf").c_str(), 1);

  testes::TOuvinteMudo ouvinte;
  TConexao conexao;
  conexao.SetDatabase(u"Restaurante");
  conexao.SetServer(Utf8ParaTexto(ouvinte.Host()));
  // The version fixed for FreeTDS alone, after the pairs every driver gets.
  EXPECT_EQ(TextoParaUtf8(conexao.StringConexao()),
            "DRIVER=SQL Server Native Client 11.0;UID=Quintaval;PWD=MurkelbaZipgow;Server={" + ouvinte.Host() +
                "};Database=Restaurante;MARS_Connection=yes;TDS_Version=7.4");
  const auto inicio = std::chrono::steady_clock::now();
  std::string mensagem, estado;
  try {
    conexao.Open();
    ADD_FAILURE() << "conectou";
  } catch (const EErroBD& e) {
    mensagem = e.Texto();
    estado = e.EstadoSQL();
  }
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  std::cout << ambiente.Nome << ": falhou em " << segundos << " s: " << mensagem << "\n";
  RecordProperty("segundos", std::to_string(segundos));
  EXPECT_FALSE(conexao.Connected());
  EXPECT_EQ(mensagem, "O servidor não respondeu ao login em 15 s: [Lumetra][Phys][ODBC][FreeTDS][SQL Server]Timeout "
                      "expired");
  EXPECT_EQ(estado, "HYT00");
  // The login's time-out, not a second attempt after it, nor a hang.
  EXPECT_GT(segundos, 14.0) << mensagem;
  EXPECT_LT(segundos, 20.0) << mensagem;
}

INSTANTIATE_TEST_SUITE_P(Ambientes, EsperaLogin,
                         ::testing::Values(TAmbiente{"SemAmbiente", nullptr, false},
                                           TAmbiente{"SoFreetdsConf", nullptr, true},
                                           TAmbiente{"Tdsver74", "7.4", true}),
                         [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testes::TPastaTemporaria pasta("lumetra-tds");
  PastaFreeTDS() = pasta.Caminho();
  // No odbc.ini of any use, no FreeTDS setting but the case's own.
  testes::ConfigurarODBC(pasta.Caminho(), {{"SQL Server Native Client 11.0", LUMETRA_DRIVER_TDS}});
  std::ofstream(pasta / "freetds.conf") << "[global]\n\ttds version = 7.4\n";
  return RUN_ALL_TESTS();
}
