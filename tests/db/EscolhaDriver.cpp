// A process of its own for one installed set of drivers, since the choice is
// made once per run: registers the drivers given, then prints the choice, the
// connection string and the outcome of opening an SQLite file.
//
//   escolha_driver <pasta> <banco> [--biblioteca <nome>] [<Nome>=<biblioteca>]...
#include <cstdio>
#include <string>
#include <vector>

#include "Comum.h"
#include "Conexao.h"
#include "ODBC.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<testes::TDriverRegistrado> drivers;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--biblioteca" && i + 1 < argc) {
      odbc::DefinirBiblioteca(argv[++i]);
      continue;
    }
    auto igual = a.find('=');
    drivers.push_back({a.substr(0, igual), a.substr(igual + 1)});
  }
  testes::ConfigurarODBC(argv[1], drivers);
  try {
    std::printf("driver=%s\n", TextoParaUtf8(TConexao::DriverEscolhido()).c_str());
    TConexao c;
    c.SetDatabase(Utf8ParaTexto(argv[2]));
    c.SetServer(u"h");
    std::printf("string=%s\n", TextoParaUtf8(c.StringConexao()).c_str());
    c.Open();
    std::printf("abrir=ok\n");
  } catch (const EErroBD& e) {
    std::printf("erro=%s\n", e.what());
  }
  return 0;
}
