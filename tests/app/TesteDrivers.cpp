// What lumetra-foto says of the ODBC drivers a site has, over SQL Server's
// own protocol (FreeTDS against the tests' TDS server): with none of the
// program's names registered, --help and the record of every walk that
// could not connect name the SQL Server drivers installed under other names
// and the section that makes the program use one; that section, copied from
// the record, works. verificar-banco says what it connected through: the
// driver and its library, the server's product and version, the key of the
// walk (or none) and whether multiple active result sets were asked for.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BancoDoTeste.h"
#include "Fotos.h"

namespace {

using testes::Linhas;
using testes::Rodar;
using testes::TLinhaFoto;
using TExecucao = testes::TResultadoProcesso;

const TFotoCorpus& Foto() {
  static const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini"});
  return fotos.at(0);
}

// The registration the programs run by a test read, and the test process's
// own (chosen once) put back after it.
class TRegistro {
public:
  explicit TRegistro(const std::string& conteudo) : FPasta("lumetra-drivers") {
    std::ofstream(FPasta / "odbcinst.ini", std::ios::binary) << conteudo;
    std::ofstream(FPasta / "odbc.ini").flush();
    FSistema = std::getenv("ODBCSYSINI");
    FUsuario = std::getenv("ODBCINI");
    setenv("ODBCSYSINI", FPasta.Caminho().c_str(), 1);
    setenv("ODBCINI", (FPasta / "odbc.ini").c_str(), 1);
  }
  ~TRegistro() {
    setenv("ODBCSYSINI", FSistema.c_str(), 1);
    setenv("ODBCINI", FUsuario.c_str(), 1);
  }
  std::string Arquivo() const { return FPasta / "odbcinst.ini"; }
  void Acrescentar(const std::string& texto) const {
    std::ofstream(Arquivo(), std::ios::binary | std::ios::app) << texto;
  }

private:
  testes::TPastaTemporaria FPasta;
  std::string FSistema, FUsuario;
};

const std::string KNenhumListado =
    "Nenhum driver ODBC registrado com um nome que o programa procura (SQL Server Native Client 11.0, ODBC Driver 13 "
    "for SQL Server, ODBC Driver 11 for SQL Server, SQL Server Native Client 10.0, SQL Native Client, SQL Server).";
const std::string KRecusa =
    "[Lumetra][Phys][ODBC][unixODBC][Driver Manager]Data source name not found and no default driver specified.";

// The lines after the driver manager's refusal in a walk's record (after
// the usage in --help's output): the drivers' part.
std::vector<std::string> Depois(const std::string& texto, const std::string& marco) {
  const std::vector<std::string> linhas = Linhas(texto);
  for (std::size_t i = 0; i < linhas.size(); ++i)
    if (linhas[i] == marco) return std::vector<std::string>(linhas.begin() + static_cast<long>(i) + 1, linhas.end());
  ADD_FAILURE() << "sem \"" << marco << "\" em:\n" << texto;
  return {};
}

// None of the program's names registered: FreeTDS under its own name, a
// section named like Microsoft's driver, or no SQL Server driver at all.
// Every walk (converter-banco, verificar-banco, restaurar-banco) is refused
// by the driver manager, as the window is, and its record then says what is
// there; --help says the same; nothing is written. The section the record
// proposes, added as it stands, makes the next walk reach the server.
TEST(Drivers, NenhumNomeDaListaORegistroDizOQueHaEOQueAcrescentar) {
  const std::string tds = testes::KDriverTDS;
  struct TCaso {
    const char* Nome;
    std::string Registro;
    std::vector<std::string> Esperadas;  // after the refusal
  };
  const std::string secao = "Para que o programa use [";
  const std::string pacote =
      "(O pacote Debian lumetra escreve essa seção sozinho quando nenhum desses nomes está registrado: sudo "
      "dpkg-reconfigure lumetra.)";
  const std::vector<TCaso> casos = {
      {"FreeTDS com o próprio nome",
       "[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=" + tds + "\nUsageCount=1\n\n[SQLite3]\nDriver=" +
           testes::KDriverSQLite + "\n\n",
       {KNenhumListado, "Driver do SQL Server instalado com outro nome: [FreeTDS] Driver=" + tds,
        secao + "FreeTDS], acrescente a @INI@ a seção:", "[SQL Native Client]", "Driver=" + tds, pacote}},
      {"um nome como o do driver da Microsoft, antes do FreeTDS",
       "[FreeTDS]\nDriver=" + tds + "\n\n[ODBC Driver 17 for SQL Server]\nDescription=Microsoft ODBC Driver 17 for SQL "
       "Server\nDriver=" + tds + "\n\n",
       {KNenhumListado, "Driver do SQL Server instalado com outro nome: [ODBC Driver 17 for SQL Server] Driver=" + tds,
        "Driver do SQL Server instalado com outro nome: [FreeTDS] Driver=" + tds,
        secao + "ODBC Driver 17 for SQL Server], acrescente a @INI@ a seção:", "[SQL Native Client]",
        "Driver=" + tds, pacote}},
      {"nenhum driver do SQL Server",
       "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + std::string(testes::KDriverSQLite) + "\n\n",
       {KNenhumListado, "Nenhum driver ODBC do SQL Server está instalado: instale o FreeTDS (apt-get install tdsodbc) "
                        "ou o driver ODBC da Microsoft."}},
  };
  // A copy for restaurar-banco, made while the tests' own registration holds.
  const testes::TPastaTemporaria copias("lumetra-drivers-copia");
  Banco().Novo();
  Banco().CriarFoto({Foto().Convertida()});
  const TExecucao feita = Rodar({LUMETRA_FOTO, "converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia",
                                 copias / "copia.db"});
  ASSERT_EQ(feita.Codigo, 0) << feita.Erros;
  Banco().Novo();
  Banco().CriarFoto({Foto().Antiga(), Foto().Convertida()});
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.Nome);
    const TRegistro registro(caso.Registro);
    std::vector<std::string> esperadas = caso.Esperadas;
    for (std::string& l : esperadas)
      if (auto p = l.find("@INI@"); p != std::string::npos) l.replace(p, 5, registro.Arquivo());

    const TExecucao ajuda = Rodar({LUMETRA_FOTO, "--help"});
    EXPECT_EQ(ajuda.Codigo, 0);
    EXPECT_EQ(Depois(ajuda.Saida, "     lumetra-foto --help | --version"), [&] {
      std::vector<std::string> v = {""};
      v.insert(v.end(), esperadas.begin(), esperadas.end());
      return v;
    }()) << ajuda.Saida;

    struct TComando {
      std::vector<std::string> Argumentos;
      const char* Inicio;
    };
    for (const TComando& comando :
         {TComando{{"converter-banco", Banco().Host(), Banco().NomeBanco()}, "Conversão iniciada: "},
          TComando{{"verificar-banco", Banco().Host(), Banco().NomeBanco()}, "Verificação iniciada: "},
          TComando{{"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copias / "copia.db"}, "Restauração iniciada: "}}) {
      SCOPED_TRACE(comando.Argumentos[0]);
      std::vector<std::string> argumentos = comando.Argumentos;
      argumentos.insert(argumentos.begin(), LUMETRA_FOTO);
      const TExecucao r = Rodar(argumentos);
      EXPECT_EQ(r.Codigo, 1) << r.Erros;
      EXPECT_EQ(r.Saida, "");
      EXPECT_EQ(r.Erros.rfind(comando.Inicio, 0), 0u) << r.Erros;
      std::vector<std::string> depois = Depois(r.Erros, KRecusa);
      // The database's diagnostic line first (every walk writes it), then the drivers.
      ASSERT_FALSE(depois.empty()) << r.Erros;
      EXPECT_EQ(depois.front(), "Diagnóstico do banco: SQLSTATE IM002, código nativo 0");
      depois.erase(depois.begin());
      EXPECT_EQ(depois, esperadas) << r.Erros;
    }
    EXPECT_EQ(Banco().LerFoto(), Lidas({Foto().Antiga(), Foto().Convertida()}));

    // The section proposed, added as it stands: the check reaches the server.
    if (esperadas.size() < 4) continue;
    const std::string proposta = esperadas[esperadas.size() - 3] + "\n" + esperadas[esperadas.size() - 2] + "\n";
    registro.Acrescentar("\n" + proposta);
    const TExecucao checada = Rodar({LUMETRA_FOTO, "verificar-banco", Banco().Host(), Banco().NomeBanco()});
    EXPECT_EQ(checada.Codigo, 0) << checada.Erros;
    const TExecucao ajudaDepois = Rodar({LUMETRA_FOTO, "--help"});
    EXPECT_EQ(Linhas(ajudaDepois.Saida).back(), "Driver ODBC usado: SQL Native Client (Driver=" + tds + ")");
  }
}

// The check's summary over each kind of registration and table: the driver
// chosen and its library, the file the driver reports, the server's product
// and version as the driver gives them, the key's columns or that there is
// none, and whether multiple active result sets were asked for (not under
// "SQL Server"; a table without key is then refused, saying why, and the
// summary line still says what the check connected through).
TEST(Drivers, VerificacaoDizPorOndeConectou) {
  const std::string tds = testes::KDriverTDS;
  const std::string arquivo = tds.substr(tds.rfind('/') + 1);
  const std::string servidor = "servidor Microsoft SQL Server ";
  struct TCaso {
    std::string Nome, Definicao, Chave;
    bool Mars;
    int Codigo;
  };
  const std::vector<TCaso> casos = {
      {"SQL Native Client", testes::KDefinicaoFoto, "chave: Id", true, 0},
      {"ODBC Driver 13 for SQL Server", "A INTEGER NOT NULL, B TEXT NOT NULL, Valor TEXT, Tamanho INTEGER, "
                                        "PRIMARY KEY (B, A)",
       "chave: B, A", true, 0},
      {"SQL Native Client", "Id INTEGER, Valor TEXT, Tamanho INTEGER",
       "sem chave: a tabela não tem chave primária nem índice único, lida como um único resultado", true, 0},
      {"SQL Server", testes::KDefinicaoFoto, "chave: Id", false, 0},
      {"SQL Server", "Id INTEGER, Valor TEXT, Tamanho INTEGER",
       "sem chave: a tabela não tem chave primária nem índice único, lida como um único resultado", false, 1},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.Nome + " / " + caso.Definicao);
    const TRegistro registro("[" + caso.Nome + "]\nDriver=" + tds + "\n\n");
    Banco().Novo();
    std::vector<TLinhaFoto> linhas(60, Foto().Antiga());
    std::string definicao = caso.Definicao;
    if (definicao.rfind("A INTEGER", 0) == 0) {
      // Two key columns: the rows numbered in A, B the same text throughout.
      std::string sql = "CREATE TABLE Foto (A INTEGER NOT NULL, B \"varchar(10)\" NOT NULL, Valor \"varchar(max)\", "
                        "Tamanho bigint, PRIMARY KEY (B, A));";
      for (int i = 0; i < 60; ++i)
        sql += "INSERT INTO Foto VALUES (" + std::to_string(i) + ", 'b', '" + *Foto().Antiga().Valor + "', " +
               std::to_string(*Foto().Antiga().Tamanho) + ");";
      Banco().SQL(sql);
    } else {
      Banco().CriarFoto(linhas, definicao);
    }
    const TExecucao r = Rodar({LUMETRA_FOTO, "verificar-banco", Banco().Host(), Banco().NomeBanco()});
    EXPECT_EQ(r.Codigo, caso.Codigo) << r.Erros;
    std::string conexao;
    for (const std::string& l : Linhas(r.Erros))
      if (l.rfind("Conexão: ", 0) == 0) conexao = l;
    EXPECT_EQ(conexao.substr(0, conexao.find(servidor) + servidor.size()),
              "Conexão: driver " + caso.Nome + " (biblioteca " + tds + ", arquivo " + arquivo + "); " + servidor)
        << r.Erros;
    // The version as the driver reports it from the server's login answer.
    EXPECT_NE(conexao.find(servidor + "15.00.2000; "), std::string::npos) << conexao;
    EXPECT_NE(conexao.find("; " + caso.Chave + "; "), std::string::npos) << conexao;
    EXPECT_EQ(conexao.substr(conexao.rfind("; ") + 2),
              std::string("várias consultas ativas (MARS_Connection=yes): ") + (caso.Mars ? "pedidas" : "não pedidas"))
        << conexao;
    const std::vector<std::string> linhasRegistro = Linhas(r.Erros);
    ASSERT_GE(linhasRegistro.size(), 2u);
    if (caso.Codigo == 0) {
      EXPECT_EQ(linhasRegistro[linhasRegistro.size() - 2], conexao);
      EXPECT_EQ(linhasRegistro.back().rfind("Verificação concluída: linhas: 60, antigas: 60, ", 0), 0u)
          << r.Erros;
    } else {
      EXPECT_NE(r.Erros.find("Foto não tem chave primária nem índice único"), std::string::npos) << r.Erros;
    }
  }
}

}  // namespace
