// Which ODBC drivers the program would use, said where a site looks first:
// lumetra-foto --help and the record of a walk that found no driver. FreeTDS
// registers itself as [FreeTDS] and Microsoft's driver as [ODBC Driver 17 for
// SQL Server]: installed, yet not under a name the program looks for.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Comandos.h"
#include "Conexao.h"
#include "Texto.h"

namespace {

// The program's names, as a person would write them.
const char* const KNomesProcurados =
    "SQL Server Native Client 11.0, ODBC Driver 13 for SQL Server, ODBC Driver 11 for SQL Server, "
    "SQL Server Native Client 10.0, SQL Native Client, SQL Server";
// The name the Debian package registers a driver under (debian/registro-odbc):
// it asks for multiple active result sets and comes after every other name
// that does.
const char* const KNomeSugerido = "SQL Native Client";

std::string Maiusculas(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool Contem(const std::string& texto, const char* parte) { return texto.find(parte) != std::string::npos; }

// Microsoft's 17, then 18, then the others in the driver manager's order, as
// the package prefers them; -1 for a driver that is not SQL Server's.
int Ordem(const TConexao::TDriverInstalado& d) {
  const std::string nome = Maiusculas(TextoParaUtf8(d.Nome));
  const std::string biblioteca = Maiusculas(TextoParaUtf8(d.Biblioteca));
  if (nome == "ODBC DRIVER 17 FOR SQL SERVER") return 0;
  if (nome == "ODBC DRIVER 18 FOR SQL SERVER") return 1;
  if (Contem(nome, "SQL SERVER") || Contem(nome, "FREETDS") || Contem(biblioteca, "TDSODBC") ||
      Contem(biblioteca, "MSODBCSQL"))
    return 2;
  return -1;
}

std::string ArquivoIni() {
#ifdef _WIN32
  return "o registro de drivers ODBC do Windows";
#else
  const char* pasta = std::getenv("ODBCSYSINI");
  return std::string(pasta && *pasta ? pasta : "/etc") + "/odbcinst.ini";
#endif
}

}  // namespace

bool SemDriverEscolhido() {
  try {
    return TConexao::DriverEscolhido().empty();
  } catch (const std::exception&) {
    return false;  // no driver manager: its own message said so
  }
}

std::vector<std::string> DescreverDriversODBC() {
  std::vector<TConexao::TDriverInstalado> instalados;
  std::u16string escolhido;
  try {
    escolhido = TConexao::DriverEscolhido();
    instalados = TConexao::DriversInstalados();
  } catch (const std::exception& e) {
    return {std::string("Gerenciador de drivers ODBC indisponível: ") + e.what()};
  }
  if (!escolhido.empty()) {
    for (const auto& d : instalados)
      if (d.Nome == escolhido)
        return {"Driver ODBC usado: " + TextoParaUtf8(d.Nome) + " (Driver=" + TextoParaUtf8(d.Biblioteca) + ")"};
    return {"Driver ODBC usado: " + TextoParaUtf8(escolhido)};
  }
  std::vector<std::string> linhas = {std::string("Nenhum driver ODBC registrado com um nome que o programa procura (") +
                                     KNomesProcurados + ")."};
  std::vector<TConexao::TDriverInstalado> doSqlServer;
  for (const auto& d : instalados)
    if (Ordem(d) >= 0) doSqlServer.push_back(d);
  std::stable_sort(doSqlServer.begin(), doSqlServer.end(),
                   [](const auto& a, const auto& b) { return Ordem(a) < Ordem(b); });
  if (doSqlServer.empty()) {
    linhas.push_back("Nenhum driver ODBC do SQL Server está instalado: instale o FreeTDS (apt-get install tdsodbc) "
                     "ou o driver ODBC da Microsoft.");
    return linhas;
  }
  for (const auto& d : doSqlServer)
    linhas.push_back("Driver do SQL Server instalado com outro nome: [" + TextoParaUtf8(d.Nome) +
                     "] Driver=" + TextoParaUtf8(d.Biblioteca));
  const auto& melhor = doSqlServer.front();
  linhas.push_back("Para que o programa use [" + TextoParaUtf8(melhor.Nome) + "], acrescente a " + ArquivoIni() +
                   " a seção:");
  linhas.push_back(std::string("[") + KNomeSugerido + "]");
  linhas.push_back("Driver=" + TextoParaUtf8(melhor.Biblioteca));
  linhas.push_back("(O pacote Debian lumetra escreve essa seção sozinho quando nenhum desses nomes está registrado: "
                   "sudo dpkg-reconfigure lumetra.)");
  return linhas;
}
