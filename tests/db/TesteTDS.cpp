// SQL Server's own protocol: FreeTDS's ODBC driver, registered as "ODBC
// Driver 13 for SQL Server" (so MARS_Connection=yes is sent), against the
// tests' TDS server over rows kept in SQLite. What a TDS driver does that
// the other drivers never did: long text read in many pieces of unknown
// total length, one active result per connection unless multiple active
// result sets are agreed at login (the server offers them unless told not
// to), the catalog through
// sp_pkeys and sp_statistics, parameters through RPC, SQL Server's own
// errors, the informational messages every login brings, host\instance.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Comum.h"
#include "Conexao.h"
#include "Gatilhos.h"
#include "ODBC.h"
#include "Passeio.h"
#include "Tabela.h"

namespace {

using testes::Passear;
using testes::TPasseio;

std::string U8(const std::u16string& s) { return TextoParaUtf8(s); }

// A fresh SQLite file in the folder, served by a server of its own.
class TDS : public ::testing::Test {
protected:
  testes::TPastaTemporaria FPasta{"lumetra-tds"};
  std::string FArquivo;
  std::unique_ptr<testes::TServidorTDS> FServidor;
  TConexao FConexao;

  // The table (and anything else) made by sql, then the server started
  // (with more options of its own, if given).
  void Criar(const std::string& sql, const std::string& instancia = {}, std::vector<std::string> opcoes = {}) {
    static int bancos = 0;
    FConexao.Close();
    FServidor.reset();
    FArquivo = FPasta / ("Fotos" + std::to_string(++bancos) + ".db");
    testes::SQLite(FArquivo, sql);
    FServidor = std::make_unique<testes::TServidorTDS>(FArquivo, instancia, true, std::move(opcoes));
  }
  // The prepared handles of the one session the test opened.
  testes::TServidorTDS::TPreparados Preparados() {
    const auto sessoes = FServidor->Preparados();
    EXPECT_LE(sessoes.size(), 1u);
    return sessoes.empty() ? testes::TServidorTDS::TPreparados{} : sessoes.begin()->second;
  }
  std::string SQL(const std::string& sql) { return testes::SQLite(FArquivo, sql); }
  void Definir(const std::string& servidor, const std::string& banco) {
    FConexao.SetDatabase(Utf8ParaTexto(banco));
    FConexao.SetServer(Utf8ParaTexto(servidor));
  }
  void Conectar() {
    Definir(FServidor->Host(), FServidor->Banco());
    FConexao.Open();
  }
  EErroBD FalhaAoAbrir() {
    try {
      FConexao.Open();
    } catch (const EErroBD& e) {
      EXPECT_FALSE(FConexao.Connected());
      return e;
    }
    ADD_FAILURE() << "abriu";
    return EErroBD("");
  }
};

// The text of row i (1-based) of the tables below: short ones, one long
// enough to come in many pieces (past 64 KiB of UTF-16, many PLP chunks of
// 8000 bytes), one with letters outside ASCII (for the n types also outside
// the 8-bit code page and the 16-bit plane); row 5 is NULL.
std::string ValorDaLinha(int i, bool unicode) {
  if (i == 2) {
    std::string longo;
    for (int k = 0; longo.size() < 150000; ++k) longo += std::to_string(k) + (k % 7 ? "," : "ção;");
    return longo;
  }
  if (i == 3) return unicode ? "açaí Ωμέγα 𝄞 fim" : "açaí pão é fim";
  return "v" + std::to_string(i);
}

std::string Literal(const std::string& v) {
  std::string r = "'";
  for (char c : v) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

std::string Substituir(std::string texto, const std::string& de, const std::string& por) {
  for (auto p = texto.find(de); p != std::string::npos; p = texto.find(de, p + por.size())) texto.replace(p, de.size(), por);
  return texto;
}

const char* const KNenhumaLinha =
    "[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: update table does not "
    "have PK or row identifier, record has been changed/deleted by another user";

struct TForma {
  const char* Nome;
  const char* Definicao;  // %T: Valor's type; more SQL may follow the table
  const char* Chave;      // the key columns' values of row %d, for the INSERT
  const char* Colunas;    // those columns
  int Linhas;
  bool MesmoTamanho;
};

// Every shape of table the run meets, with Valor in each of SQL Server's
// long text types. Row 6 is deleted by another client in the middle of the
// walk: its store changes no row and ends the walk with the count error;
// the next walk stores exactly the rows the first one left, each once.
TEST_F(TDS, CadaFormaDeTabelaECadaTipoDeTextoLongo) {
  const TForma formas[] = {
      {"chave inteira", "Id int PRIMARY KEY, Valor %T, Tamanho bigint);", "%d", "Id", 7, false},
      {"chave de duas colunas", "A int, B int, Valor %T, Tamanho bigint, PRIMARY KEY (A, B));", "%d / 3, %d % 3",
       "A, B", 7, false},
      // Codigo 10 - i, NULL in row 4: SQL Server sorts NULL first, so the
      // walk stores row 4 (WHERE Codigo IS NULL) and row 7 before row 6.
      {"índice único com nulo", "Codigo int, Valor %T, Tamanho bigint); CREATE UNIQUE INDEX FotoCodigo ON Foto (Codigo);",
       "CASE WHEN %d = 4 THEN NULL ELSE 10 - %d END", "Codigo", 7, false},
      {"sem chave", "Id int, Valor %T, Tamanho bigint);", "%d", "Id", 7, false},
      {"mais de 50 linhas", "Id int PRIMARY KEY, Valor %T, Tamanho bigint);", "%d", "Id", 53, false},
      {"Tamanho igual", "Id int PRIMARY KEY, Valor %T, Tamanho bigint);", "%d", "Id", 7, true},
  };
  const char* const tipos[] = {"varchar(max)", "nvarchar(max)", "text", "ntext"};
  for (const TForma& forma : formas) {
    for (const std::string tipo : tipos) {
      SCOPED_TRACE(std::string(forma.Nome) + ", Valor " + tipo);
      const bool unicode = tipo[0] == 'n';
      std::string sql = "CREATE TABLE Foto (" + Substituir(forma.Definicao, "%T", "\"" + tipo + "\"") + "\n";
      // Counts the stores that set Tamanho, and the rows changed.
      sql += "CREATE TABLE Conta (Tamanhos INTEGER, Linhas INTEGER); INSERT INTO Conta VALUES (0, 0);\n"
             "CREATE TRIGGER ContaTamanho AFTER UPDATE OF Tamanho ON Foto BEGIN "
             "UPDATE Conta SET Tamanhos = Tamanhos + 1; END;\n"
             "CREATE TRIGGER ContaLinha AFTER UPDATE ON Foto BEGIN UPDATE Conta SET Linhas = Linhas + 1; END;\n";
      for (int i = 1; i <= forma.Linhas; ++i)
        sql += "INSERT INTO Foto (" + std::string(forma.Colunas) + ", Valor, Tamanho) VALUES (" +
               Substituir(forma.Chave, "%d", std::to_string(i)) + ", " +
               (i == 5 ? std::string("NULL") : Literal(ValorDaLinha(i, unicode))) + ", " + std::to_string(1000 + i) +
               ");\n";
      Criar(sql);
      Conectar();

      const TPasseio primeira = Passear(
          FConexao, [&](TTabela& t) {
            if (t.LerTexto(u"Valor") == u"v6") SQL("DELETE FROM Foto WHERE Valor = 'v6';");
          },
          forma.MesmoTamanho);
      // The login's messages (5701, 5703) are no reason: FreeTDS keeps them
      // out of the connection's diagnostics.
      EXPECT_EQ(primeira.Falha, KNenhumaLinha);

      const TPasseio segunda = Passear(FConexao, {}, forma.MesmoTamanho);
      EXPECT_EQ(segunda.Falha, "");
      EXPECT_EQ(primeira.Gravadas + segunda.Gravadas, forma.Linhas - 2);
      EXPECT_EQ(segunda.Visitadas, forma.Linhas - 1);

      // Each row stored once, whole, its text byte for byte; Tamanho in the
      // SET list only when it changed.
      EXPECT_EQ(SQL("SELECT Tamanhos, Linhas FROM Conta;"),
                std::to_string(forma.MesmoTamanho ? 0 : forma.Linhas - 2) + "|" + std::to_string(forma.Linhas - 2) +
                    "\n");
      for (int i = 1; i <= forma.Linhas; ++i) {
        if (i == 6) continue;
        std::string esperado = "N|V" + std::to_string(1000 + i) + "\n";
        if (i != 5) {
          const std::string v = ValorDaLinha(i, unicode);
          const auto tamanho = forma.MesmoTamanho ? 1000 + i : static_cast<int>(Utf8ParaTexto(v).size()) + 4;
          esperado = "V/9j/" + v + "|V" + std::to_string(tamanho) + "\n";
        }
        const std::string guardado = SQL("SELECT CASE WHEN Valor IS NULL THEN 'N' ELSE 'V' || Valor END, 'V' || "
                                         "Tamanho FROM Foto WHERE rowid = " + std::to_string(i) + ";");
        EXPECT_TRUE(guardado == esperado) << "linha " << i << ": " << guardado.substr(0, 100);
      }
    }
  }
}

// SQL Server's refusals in its own numbers, the driver's SQLSTATE beside
// them; the message stays the first diagnostic's text. Never a prompt.
TEST_F(TDS, RecusasComOsNumerosDoSQLServer) {
  Criar("CREATE TABLE Outra (Id int PRIMARY KEY);");
  const std::string banco = FServidor->Banco();
  struct TCaso {
    const char* Nome;
    std::string Servidor, Banco, Texto, Estado;
    int Nativo;
  };
  const TCaso casos[] = {
      {"senha errada", FServidor->Host(), "Password=errada;Database=" + banco, "Login failed for user 'Quintaval'.",
       "42000", 18456},
      // SQL Server sends 4060 ("Cannot open database ... requested by the
      // login.") and then 18456; FreeTDS gives the second first.
      {"banco ausente", FServidor->Host(), "banco_que_nao_existe", "Login failed for user 'Quintaval'.", "42000",
       18456},
      {"ninguém na porta", "127.0.0.1,1", banco, "Unable to connect: Adaptive Server is unavailable or does not exist",
       "08S01", 20009},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nome);
    Definir(c.Servidor, c.Banco);
    const EErroBD e = FalhaAoAbrir();
    EXPECT_EQ(std::string(e.what()), "[Lumetra][Phys][ODBC][FreeTDS][SQL Server]" + c.Texto);
    EXPECT_EQ(e.EstadoSQL(), c.Estado);
    EXPECT_EQ(e.CodigoNativo(), c.Nativo);
    // Every record of the refusal is kept, the one the message quotes first;
    // FreeTDS ends them with its own word on the connect.
    const auto& registros = e.Diagnosticos();
    ASSERT_GE(registros.size(), 2u);
    EXPECT_EQ(registros.front().FTexto, "[FreeTDS][SQL Server]" + c.Texto);
    EXPECT_EQ(registros.front().FEstado, c.Estado);
    EXPECT_EQ(registros.front().FNativo, c.Nativo);
    EXPECT_EQ(registros.back().FTexto, "[FreeTDS][SQL Server]Unable to connect to data source");
    EXPECT_EQ(registros.back().FEstado, "08001");
  }
  // Foto missing: the catalog finds no key and the SELECT is refused.
  Definir(FServidor->Host(), "Password=MurkelbaZipgow;Database=" + banco);
  FConexao.Open();
  TTabela t(FConexao);
  try {
    t.Open();
    ADD_FAILURE() << "abriu";
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(), "[Lumetra][Phys][ODBC][FreeTDS][SQL Server]Invalid object name 'Foto'.");
    EXPECT_EQ(e.EstadoSQL(), "42S02");
    EXPECT_EQ(e.CodigoNativo(), 208);
  }
  EXPECT_TRUE(FConexao.Connected());
}

// After the login SQL Server sends 5701 ("Changed database context to
// ...") and 5703 ("Changed language setting to us_english."): informational,
// no reason for anything later. FreeTDS keeps them out of the connect's
// diagnostics, so the connection holds no message.
TEST_F(TDS, MensagensDoLoginNaoFicamNaConexao) {
  Criar("CREATE TABLE Foto (Id int PRIMARY KEY, Valor \"varchar(max)\", Tamanho bigint);");
  Conectar();
  EXPECT_TRUE(FConexao.Mensagens().empty()) << U8(FConexao.Mensagens().front());
}

// SERVIDOR\INSTANCIA: the port asked of the SQL Server Browser (UDP 1434 of
// the server's address), then the whole walk.
TEST_F(TDS, InstanciaNomeadaPeloNavegador) {
  Criar("CREATE TABLE Foto (Id int PRIMARY KEY, Valor \"nvarchar(max)\", Tamanho bigint);"
        "INSERT INTO Foto VALUES (1, 'a', 1), (2, 'b', 2);",
        "SQL2017");
  Definir(FServidor->HostInstancia(), FServidor->Banco());
  EXPECT_EQ(FServidor->HostInstancia().find("\\SQL2017"), FServidor->Endereco().size());
  FConexao.Open();
  const TPasseio p = Passear(FConexao);
  EXPECT_EQ(p.Falha, "");
  EXPECT_EQ(p.Gravadas, 2);
  EXPECT_EQ(SQL("SELECT Valor, Tamanho FROM Foto ORDER BY Id;"), "/9j/a|5\n/9j/b|5\n");
}

// A table without key is read from one result left open beside the counts
// and stores. FreeTDS asks for MARS under this driver name: a server that
// offers it runs the walk; one that refuses it, like SQL Server without
// MARS, refuses a second statement beside the open result, and the walk
// fails at its first count, before any store, saying why. A table whose
// rows all come in the first batch (the result read to its end) is walked
// on either.
TEST_F(TDS, SemChaveComESemMars) {
  for (const bool mars : {true, false}) {
    SCOPED_TRACE(mars ? "com MARS" : "sem MARS");
    std::string sql = "CREATE TABLE Foto (Id int, Valor \"varchar(max)\", Tamanho bigint);"
                      "CREATE TABLE Conta (Linhas INTEGER); INSERT INTO Conta VALUES (0);"
                      "CREATE TRIGGER ContaLinha AFTER UPDATE ON Foto BEGIN UPDATE Conta SET Linhas = Linhas + 1; END;";
    for (int i = 1; i <= 60; ++i) sql += "INSERT INTO Foto VALUES (" + std::to_string(i) + ", 'v', 1);";
    Criar(sql);
    if (!mars) FServidor->ReiniciarSemMars();
    Conectar();
    const TPasseio p = Passear(FConexao);
    if (mars) {
      EXPECT_EQ(p.Falha, "");
      EXPECT_EQ(p.Gravadas, 60);
      EXPECT_EQ(SQL("SELECT Linhas FROM Conta;"), "60\n");
      continue;
    }
    EXPECT_EQ(p.Gravadas, 0);
    EXPECT_EQ(p.Falha, "[Lumetra][Phys][ODBC][FreeTDS][SQL Server]Invalid cursor state\nFoto não tem chave primária "
                       "nem índice único: as linhas vêm de um resultado que fica aberto durante o percurso, e esta "
                       "conexão não aceita outro comando ao lado dele (sem MARS, múltiplos resultados ativos). Dê "
                       "uma chave primária à tabela, ou use um driver e um servidor com MARS");
    EXPECT_EQ(SQL("SELECT Linhas FROM Conta;"), "0\n");

    SQL("DELETE FROM Foto WHERE Id > 49;");
    const TPasseio q = Passear(FConexao);
    EXPECT_EQ(q.Falha, "");
    EXPECT_EQ(q.Gravadas, 49);
  }
}

// A server that stops every result short of the rows asked (as under a SET
// ROWCOUNT the program never sent, or a driver that applies a smaller row
// limit than asked): a result that ends is not the table's end, whether it
// ends before a batch is full or right at its end. Every row is visited
// once, in key order, and stored, with and without counts between the rows.
TEST_F(TDS, ResultadoCortadoNaoEOFimDaTabela) {
  constexpr int KLinhas = 130;
  for (const int corte : {30, 50, 100}) {
    SCOPED_TRACE("resultados de " + std::to_string(corte) + " linhas");
    std::string sql = "CREATE TABLE Foto (Id int PRIMARY KEY, Valor \"varchar(max)\", Tamanho bigint);";
    for (int i = KLinhas; i >= 1; --i)
      sql += "INSERT INTO Foto VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "', " + std::to_string(i) + ");";
    Criar(sql, {}, {"--linhas-por-resultado", std::to_string(corte)});
    Conectar();
    {
      TTabela t(FConexao);
      t.Open();
      int lidas = 0;
      for (; !t.Eof(); t.Next()) EXPECT_EQ(t.LerInteiro(u"Id"), ++lidas);
      EXPECT_EQ(lidas, KLinhas);
    }
    const TPasseio p = Passear(FConexao);
    EXPECT_EQ(p.Falha, "");
    EXPECT_EQ(p.Visitadas, KLinhas);
    EXPECT_EQ(p.Gravadas, KLinhas);
    EXPECT_EQ(SQL("SELECT COUNT(*) FROM Foto WHERE Valor = '/9j/v' || Id;"), std::to_string(KLinhas) + "\n");
  }
}

// This process's resident memory, in KiB.
long MemoriaResidente() {
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);)
    if (linha.rfind("VmRSS:", 0) == 0) return std::stol(linha.substr(6));
  ADD_FAILURE() << "sem VmRSS";
  return 0;
}

// A trigger that PRINTs at every UPDATE, over 10,000 rows: each store's
// messages go with it, nothing accumulates on the connection, and the
// reason of a store that changed no row is that UPDATE's own message, not
// the first of the run; the process's memory stays flat. The session holds
// a few prepared handles, the same all along, and none once the table is
// closed.
TEST_F(TDS, GatilhoQueImprimeEmCadaLinhaNaoAcumulaNada) {
  constexpr int KLinhas = 10000, KTravada = 9990;
  Criar("CREATE TABLE Foto (Id int PRIMARY KEY, Valor \"varchar(max)\", Tamanho bigint);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(KLinhas) + ") "
        "INSERT INTO Foto SELECT i, 'v' || i, i FROM n;"
        "CREATE TRIGGER Avisar AFTER UPDATE ON Foto BEGIN SELECT print('gravada a linha ' || NEW.Id); END;"
        "CREATE TRIGGER Travar BEFORE UPDATE ON Foto WHEN NEW.Id = " + std::to_string(KTravada) + " BEGIN "
        "SELECT print('linha ' || NEW.Id || ' travada'); SELECT RAISE(IGNORE); END;");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  int gravadas = 0, maisPreparados = 0;
  [[maybe_unused]] long memoriaNoInicio = 0;
  std::string falha;
  try {
    for (; !t.Eof(); t.Next()) {
      t.Edit();
      t.AtribuirTexto(u"Valor", u"/9j/" + t.LerTexto(u"Valor"));
      if (t.LerInteiro(u"Id") != KTravada) ++gravadas;
      if (gravadas == 1000) memoriaNoInicio = MemoriaResidente();
      if (gravadas % 1000 == 0) {
        EXPECT_TRUE(FConexao.Mensagens().empty()) << gravadas;
        maisPreparados = std::max(maisPreparados, Preparados().Maximo);
      }
    }
  } catch (const EErroBD& e) {
    falha = e.what();
  }
  EXPECT_EQ(falha, "[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: "
                   "[FreeTDS][SQL Server]linha " + std::to_string(KTravada) + " travada");
  EXPECT_EQ(gravadas, KTravada - 1);
  EXPECT_TRUE(FConexao.Mensagens().empty());
  // Flat after the first thousand rows (each message kept would hold its
  // whole 8 KB diagnostic buffer: some 70 MB over the rest of the run).
  // AddressSanitizer holds freed memory back for a while, so under it only
  // the connection's empty list above speaks.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(MemoriaResidente() - memoriaNoInicio, 8 * 1024) << memoriaNoInicio;
#endif
  EXPECT_EQ(SQL("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/%';"), std::to_string(KTravada - 1) + "\n");
  EXPECT_GE(maisPreparados, 1);
  EXPECT_LE(Preparados().Maximo, 5);
  t.Close();
  EXPECT_TRUE(FConexao.Connected());
  EXPECT_EQ(Preparados().Vivos, 0);
}

// Audit triggers writing FotoHistorico, a trigger that refuses a row, and
// the store's own failures beside an audit trigger (Gatilhos.h). The
// server reports the triggers as SQL Server does: a count for each of their
// row-changing statements ahead of the UPDATE's own (two, for the two rows
// of one INSERT), their refusal as error 50000.
TEST_F(TDS, GatilhosDeAuditoriaEDeRecusa) {
  gatilhos::TBanco b;
  b.Criar = [&](const std::string& sql) {
    Criar(sql);
    Conectar();
  };
  b.SQL = [&](const std::string& sql) { return SQL(sql); };
  b.DefinicaoFoto = [](bool comChave) {
    return comChave ? std::string("Id int PRIMARY KEY, Valor \"varchar(max)\", Tamanho bigint")
                    : std::string("Id int, Valor \"varchar(max)\", Tamanho bigint");
  };
  gatilhos::GatilhosSQLite(b);
  gatilhos::ConferirGatilhos(b, FConexao);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testes::TPastaTemporaria pasta("lumetra-odbc");
  testes::ConfigurarODBC(pasta.Caminho(), {{"ODBC Driver 13 for SQL Server", testes::KDriverTDS}});
  testes::ConfigurarFreeTDS(pasta.Caminho());
  return RUN_ALL_TESTS();
}
