// The driver choice across installed sets, each in a process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Comum.h"

namespace {

struct TCaso {
  const char* nome;
  std::vector<std::string> drivers;  // registered in this order
  std::string esperado;              // the program's output; {banco} stands for the file
};

std::string Substituir(std::string s, const std::string& de, const std::string& para) {
  for (auto p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size())) s.replace(p, de.size(), para);
  return s;
}

class Escolha : public ::testing::TestWithParam<TCaso> {};

TEST_P(Escolha, NaOrdemDaListaNoCasoInstalado) {
  const TCaso& caso = GetParam();
  testes::TPastaTemporaria pasta("lumetra-escolha");
  std::string banco = pasta / "fotos.db";
  std::vector<std::string> chamada = {LUMETRA_ESCOLHA_DRIVER, pasta.Caminho(), banco};
  for (const auto& d : caso.drivers) chamada.push_back(Substituir(d, "{sqlite}", testes::KDriverSQLite));
  EXPECT_EQ(testes::Executar(chamada), Substituir(caso.esperado, "{banco}", banco));
}

const std::string KLogin = "UID=Quintaval;PWD=MurkelbaZipgow;Server=h;Database={banco}";

INSTANTIATE_TEST_SUITE_P(
    Conjuntos, Escolha,
    ::testing::Values(
        // Entry 6 enumerated first: the list's order still picks entry 2.
        TCaso{"Entradas6e2", {"SQL Server={sqlite}", "ODBC Driver 13 for SQL Server={sqlite}"},
              "driver=ODBC Driver 13 for SQL Server\nstring=DRIVER=ODBC Driver 13 for SQL Server;" + KLogin +
                  ";MARS_Connection=yes\nabrir=ok\n"},
        TCaso{"SoAEntrada6", {"SQL Server={sqlite}"},
              "driver=SQL Server\nstring=DRIVER=SQL Server;" + KLogin + "\nabrir=ok\n"},
        TCaso{"CaixaDoInstalado", {"sql native client={sqlite}", "Sql Server Native Client 11.0={sqlite}"},
              "driver=Sql Server Native Client 11.0\nstring=DRIVER=Sql Server Native Client 11.0;" + KLogin +
                  ";MARS_Connection=yes\nabrir=ok\n"},
        TCaso{"NenhumaDaLista", {"ODBC Driver 17 for SQL Server={sqlite}", "SQLite3={sqlite}"},
              "driver=\nstring=" + KLogin +
                  "\nerro=[Lumetra][Phys][ODBC][unixODBC][Driver Manager]Data source name not found and no default "
                  "driver specified\n"},
        TCaso{"SemGerenciador", {"--biblioteca", "libodbc-ausente.so.2", "SQL Server={sqlite}"},
              "erro=Não foi possível carregar o gerenciador de drivers ODBC \"libodbc-ausente.so.2\" (instale o "
              "unixODBC): libodbc-ausente.so.2: cannot open shared object file: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
