// What only a server shows: a refused login, an unreachable server, a missing
// database, another client deleting a row during the walk, names folded to
// lower case. A PostgreSQL server of this process, reached through psqlODBC
// registered as "ODBC Driver 13 for SQL Server" (so MARS_Connection is sent,
// and must be harmless).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Comum.h"
#include "Conexao.h"
#include "Gatilhos.h"
#include "ODBC.h"
#include "Tabela.h"

namespace {

std::string U8(const std::u16string& s) { return TextoParaUtf8(s); }

class Postgres : public ::testing::Test {
protected:
  testes::TServidorPostgres& FServidor = testes::TServidorPostgres::Unico();
  std::string FBanco = FServidor.NovoBanco();
  TConexao FConexao;

  std::string SQL(const std::string& sql) { return FServidor.SQL(FBanco, sql); }
  void Definir(const std::string& servidor, const std::string& banco) {
    FConexao.SetDatabase(Utf8ParaTexto(banco));
    FConexao.SetServer(Utf8ParaTexto(servidor));
  }
  void Conectar() {
    Definir(FServidor.PastaSocket(), FBanco);
    FConexao.Open();
  }
  std::string FalhaAoAbrir() {
    try {
      FConexao.Open();
    } catch (const EErroBD& e) {
      EXPECT_FALSE(FConexao.Connected());
      return e.what();
    }
    ADD_FAILURE() << "abriu";
    return {};
  }
};

TEST_F(Postgres, StringComMarsEConexao) {
  Definir(FServidor.PastaSocket(), FBanco);
  EXPECT_EQ(U8(FConexao.StringConexao()), "DRIVER=ODBC Driver 13 for SQL Server;UID=Quintaval;PWD=MurkelbaZipgow;Server=" +
                                               FServidor.PastaSocket() + ";Database=" + FBanco +
                                               ";MARS_Connection=yes");
  FConexao.Open();
  EXPECT_TRUE(FConexao.Connected());
}

TEST_F(Postgres, RecusasDoServidorComODiagnostico) {
  struct TCaso {
    const char* nome;
    std::string servidor, banco, trecho;
  };
  const TCaso casos[] = {
      {"servidor inalcançável", "/tmp/lumetra-sem-servidor", FBanco, "No such file or directory"},
      {"banco ausente", FServidor.PastaSocket(), "banco_que_nao_existe", "banco_que_nao_existe"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Definir(c.servidor, c.banco);
    std::string m = FalhaAoAbrir();
    EXPECT_EQ(m.rfind("[Lumetra][Phys][ODBC]", 0), 0u) << m;
    EXPECT_NE(m.find(c.trecho), std::string::npos) << m;
  }
  // A refused login: the password no longer matches. Never a prompt.
  FServidor.SQL("postgres", "RESET ROLE; ALTER ROLE \"Quintaval\" PASSWORD 'outra';");
  Definir(FServidor.PastaSocket(), FBanco);
  std::string m = FalhaAoAbrir();
  FServidor.SQL("postgres", "RESET ROLE; ALTER ROLE \"Quintaval\" PASSWORD 'MurkelbaZipgow';");
  EXPECT_EQ(m.rfind("[Lumetra][Phys][ODBC]", 0), 0u) << m;
  EXPECT_NE(m.find("password authentication failed"), std::string::npos) << m;
  FConexao.Open();
  EXPECT_TRUE(FConexao.Connected());
}

// The failure carries the diagnostic's SQLSTATE and native code beside the
// message, which stays the diagnostic's text.
TEST_F(Postgres, FalhaTrazOEstadoSQLEOCodigoNativo) {
  Conectar();
  TTabela tabela(FConexao);
  tabela.TableName = u"tabela_que_nao_existe";
  try {
    tabela.Open();
    ADD_FAILURE() << "abriu";
  } catch (const EErroBD& e) {
    EXPECT_EQ(e.EstadoSQL(), "42P01") << e.Texto();  // undefined table
    EXPECT_EQ(e.Texto().rfind("[Lumetra][Phys][ODBC]", 0), 0u) << e.Texto();
    EXPECT_NE(e.Texto().find("tabela_que_nao_existe"), std::string::npos) << e.Texto();
    EXPECT_EQ(e.Texto(), e.what());
  }
  // A failure of the layer itself has no diagnostic.
  try {
    tabela.Edit();
    ADD_FAILURE() << "editou";
  } catch (const EErroBD& e) {
    EXPECT_EQ(e.EstadoSQL(), "");
    EXPECT_EQ(e.CodigoNativo(), 0);
  }
  EXPECT_TRUE(FConexao.Connected());
}

TEST_F(Postgres, LinhaApagadaPorOutroClienteFalhaCom400EZero) {
  SQL(testes::SqlFoto(testes::LinhasNumeradas(3)));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  t.Next();
  EXPECT_EQ(t.LerTexto(u"Valor"), u"v2");
  SQL("DELETE FROM Foto WHERE Id = 2;");
  t.Edit();
  t.AtribuirTexto(u"Valor", u"novo");
  try {
    t.Next();
    FAIL() << "gravou";
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(),
                 "[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: update "
                 "table does not have PK or row identifier, record has been changed/deleted by another user");
  }
  EXPECT_EQ(t.RecNo(), 1);  // v2 is gone: one row up to its key
  EXPECT_EQ(SQL("SELECT Id, Valor FROM Foto ORDER BY Id;"), "1|v1\n3|v3\n");
}

// The reason of a store that changed no row is what the server said about
// that UPDATE (a trigger's notice), never a message an earlier statement
// left on the connection.
TEST_F(Postgres, MotivoDoZeroEADoProprioUpdate) {
  SQL(testes::SqlFoto(testes::LinhasNumeradas(3)) +
      "CREATE FUNCTION avisar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n"
      "  IF NEW.Valor = 'a1' THEN RAISE NOTICE 'linha 1 gravada'; RETURN NEW; END IF;\n"
      "  IF NEW.Valor = 'a3' THEN RAISE NOTICE 'linha 3 travada'; END IF;\n"
      "  RETURN NULL;\n"
      "END $$;\n"
      "CREATE TRIGGER Avisar BEFORE UPDATE ON Foto FOR EACH ROW EXECUTE FUNCTION avisar();\n");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  auto gravar = [&](const std::u16string& valor) -> std::string {
    t.Edit();
    t.AtribuirTexto(u"Valor", valor);
    try {
      t.Next();
    } catch (const EErroBD& e) {
      return e.what();
    }
    return {};
  };
  const std::string cabeca = "[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: ";
  EXPECT_EQ(gravar(u"a1"), "");
  EXPECT_EQ(gravar(u"a2"), cabeca + "update table does not have PK or row identifier, record has been "
                                    "changed/deleted by another user");
  t.Close();
  t.Open();
  t.Next();
  t.Next();
  const std::string terceira = gravar(u"a3");
  EXPECT_EQ(terceira.rfind(cabeca, 0), 0u) << terceira;
  EXPECT_NE(terceira.find("linha 3 travada"), std::string::npos) << terceira;
}

TEST_F(Postgres, NomesDobradosEAspasOndePrecisa) {
  // Foto and Tamanho fold to lower case; "Valor" keeps its capital and must
  // be quoted in every statement; the key runs against the column order.
  SQL("CREATE TABLE Foto (b integer, \"Valor\" text, a integer, Tamanho bigint, PRIMARY KEY (a, b));\n"
      "INSERT INTO Foto SELECT b, a || '-' || b, a, 0 FROM generate_series(1, 3) a, generate_series(1, 40) b;\n");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  std::vector<std::string> vistos;
  while (!t.Eof()) {
    vistos.push_back(U8(t.LerTexto(u"valor")));
    t.Edit();
    t.AtribuirTexto(u"VALOR", u"/9j/" + t.LerTexto(u"Valor"));
    t.AtribuirInteiro(u"Tamanho", 1);
    EXPECT_EQ(t.RecNo(), static_cast<int>(vistos.size()));
    EXPECT_EQ(t.RecordCount(), 120);
    t.Next();
  }
  ASSERT_EQ(vistos.size(), 120u);
  EXPECT_EQ(vistos[0], "1-1");
  EXPECT_EQ(vistos[49], "2-10");
  EXPECT_EQ(vistos[50], "2-11");
  EXPECT_EQ(vistos[119], "3-40");
  EXPECT_EQ(SQL("SELECT COUNT(*) FROM Foto WHERE \"Valor\" LIKE '/9j/%' AND Tamanho = 1;"), "120\n");
}

// PostgreSQL sorts NULL last: a row with NULL in a unique key column counts
// in the positions, also when it ends a batch.
TEST_F(Postgres, ChaveComNuloContadaNaPosicao) {
  SQL("CREATE TABLE Foto (A integer NOT NULL, B integer, Valor text, Tamanho bigint);\n"
      "CREATE UNIQUE INDEX foto_ab ON Foto (A, B);\n"
      "INSERT INTO Foto SELECT 0, b, '0-' || b, 0 FROM generate_series(1, 48) b;\n"
      "INSERT INTO Foto VALUES (1, 1, '1-1', 0), (1, NULL, '1-N', 0), (2, 5, '2-5', 0), (2, NULL, '2-N', 0);\n");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  std::vector<std::string> vistos;
  for (; !t.Eof(); t.Next()) {
    vistos.push_back(U8(t.LerTexto(u"Valor")));
    EXPECT_EQ(t.RecNo(), static_cast<int>(vistos.size())) << vistos.back();
    EXPECT_EQ(t.RecordCount(), 52);
    t.Edit();
    t.AtribuirTexto(u"Valor", u"/9j/");
  }
  ASSERT_EQ(vistos.size(), 52u);
  EXPECT_EQ(std::vector<std::string>(vistos.begin() + 48, vistos.end()),
            (std::vector<std::string>{"1-1", "1-N", "2-5", "2-N"}));
  EXPECT_EQ(SQL("SELECT COUNT(*) FROM Foto WHERE Valor = '/9j/';"), "52\n");
}

TEST_F(Postgres, ChaveAchadaPeloNomeDobrado) {
  // Empty: the key walk answers -1 for the position, the plain walk 0.
  SQL("CREATE TABLE Foto (Id serial PRIMARY KEY, Valor text, Tamanho bigint);");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecNo(), -1);
  EXPECT_EQ(t.RecordCount(), 0);
}

// The bare name reads the table of the first schema of the search path, and
// the key is that table's, whichever schema sorts first.
TEST_F(Postgres, ChaveDaTabelaQueONomeSemEsquemaLe) {
  SQL("CREATE SCHEMA a; CREATE TABLE a.Foto (Outra int PRIMARY KEY, Valor text, Tamanho bigint);"
      "INSERT INTO a.Foto VALUES (20, 'a20', 3), (10, 'a10', 3);"
      "CREATE TABLE Foto (Id int PRIMARY KEY, Valor text, Tamanho bigint);"
      "INSERT INTO Foto VALUES (2, 'p2', 2), (1, 'p1', 2);");
  Conectar();
  {
    TTabela t(FConexao);
    t.Open();
    EXPECT_EQ(t.ColunasChave(), std::vector<std::u16string>{u"id"});
    EXPECT_EQ(t.LerTexto(u"Valor"), u"p1");
  }
  FConexao.Close();
  SQL("ALTER DATABASE \"" + FBanco + "\" SET search_path = a, public;");
  FConexao.Open();
  TTabela t(FConexao);
  t.Open();
  EXPECT_EQ(t.ColunasChave(), std::vector<std::u16string>{u"outra"});
  EXPECT_EQ(t.LerTexto(u"Valor"), u"a10");
}

TEST_F(Postgres, PasseioSimplesComResultadoAbertoAoLadoDasContagens) {
  SQL(testes::SqlFoto(testes::LinhasNumeradas(60), "Valor text, Tamanho bigint"));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  int n = 0;
  while (!t.Eof()) {
    ++n;
    EXPECT_EQ(t.RecNo(), n);
    EXPECT_EQ(t.RecordCount(), 60);
    t.Edit();
    t.AtribuirTexto(u"Valor", u"/9j/" + t.LerTexto(u"Valor"));
    t.Next();
  }
  EXPECT_EQ(n, 60);
  EXPECT_EQ(SQL("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/v%';"), "60\n");
}

// The statements of a conversion over 51 rows, as the server receives them:
// the texts and their order are the walk's, whatever is prepared once.
TEST_F(Postgres, RastroDasInstrucoesDaConversao) {
  SQL(testes::SqlFoto(testes::LinhasNumeradas(51)));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  t.RecordCount();
  t.RecordCount();
  while (!t.Eof()) {
    t.Edit();
    t.AtribuirTexto(u"Valor", u"/9j/" + t.LerTexto(u"Valor"));
    t.AtribuirInteiro(u"Tamanho", 4 + t.LerInteiro(u"Tamanho"));
    t.RecNo();
    t.RecordCount();
    t.RecNo();
    t.Next();
  }
  // psqlODBC's cursor wraps each SELECT (declare ... cursor with hold for
  // SELECT ...; fetch 50 in ...) and puts its parameters in the text; the
  // catalog's questions are the driver's own.
  std::vector<std::string> vistas;
  for (std::string i : FServidor.Instrucoes(FBanco)) {
    if (auto p = i.find(" cursor with hold for "); i.rfind("BEGIN;declare ", 0) == 0 && p != std::string::npos)
      i = i.substr(p + 22, i.find(";fetch ") - p - 22);
    if (i.rfind("SELECT * FROM Foto", 0) == 0 || i.rfind("SELECT COUNT(*) FROM Foto", 0) == 0 ||
        i.rfind("UPDATE Foto", 0) == 0)
      vistas.push_back(i);
  }
  std::vector<std::string> esperadas = {"SELECT * FROM Foto ORDER BY id ASC", "SELECT COUNT(*) FROM Foto",
                                        "SELECT COUNT(*) FROM Foto"};
  for (int i = 1; i <= 51; ++i) {
    const std::string posicao = "SELECT COUNT(*) FROM Foto WHERE (id <= '" + std::to_string(i) + "')";
    // The first UPDATE goes straight to the server, where psqlODBC writes
    // the parameters' types into the text; from the second on it is
    // prepared, once, and executed again.
    esperadas.insert(esperadas.end(), {posicao, "SELECT COUNT(*) FROM Foto", posicao,
                                       i == 1 ? "UPDATE Foto SET valor = $1, tamanho = $2::int8 WHERE id = $3::int8"
                                              : "UPDATE Foto SET valor = $1, tamanho = $2 WHERE id = $3"});
    // Every batch is read from the last key (the counts closed the open
    // result), and the walk ends only when that read finds no row.
    if (i >= 50) esperadas.push_back("SELECT * FROM Foto WHERE (id > '" + std::to_string(i) + "') ORDER BY id ASC");
  }
  EXPECT_EQ(vistas, esperadas);
  EXPECT_EQ(SQL("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/v%' AND Tamanho = Id + 4;"), "51\n");
}

TEST_F(Postgres, TextoLongoEIndiceUnicoComNulo) {
  SQL("CREATE TABLE Foto (Codigo integer, Valor text, Tamanho bigint);\n"
      "CREATE UNIQUE INDEX foto_codigo ON Foto (Codigo);\n"
      "INSERT INTO Foto VALUES (1, repeat('0123456789abcdef', 8000), 128000), (NULL, 'nulo', 0);\n");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_EQ(t.LerTexto(u"Valor").size(), 128000u);
  std::u16string novo(140000, u'x');
  t.Edit();
  t.AtribuirTexto(u"Valor", novo);
  t.AtribuirInteiro(u"Tamanho", 140000);
  t.Next();  // PostgreSQL puts NULL last in ascending order
  EXPECT_EQ(t.LerTexto(u"Valor"), u"nulo");
  t.Edit();
  t.AtribuirTexto(u"Valor", u"/9j/nulo");
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(SQL("SELECT Codigo, length(Valor), Tamanho FROM Foto ORDER BY Codigo;"), "1|140000|140000\n|8|0\n");
}

// Audit triggers writing FotoHistorico, a trigger that refuses a row, and
// the store's own failures beside an audit trigger (Gatilhos.h).
TEST_F(Postgres, GatilhosDeAuditoriaEDeRecusa) {
  gatilhos::TBanco b;
  b.Criar = [&](const std::string& sql) {
    FBanco = FServidor.NovoBanco();
    SQL(sql);
    Conectar();
  };
  b.SQL = [&](const std::string& sql) { return SQL(sql); };
  b.DefinicaoFoto = [](bool comChave) {
    return comChave ? std::string("Id integer PRIMARY KEY, Valor text, Tamanho bigint")
                    : std::string("Id integer, Valor text, Tamanho bigint");
  };
  b.Gatilho = [](const std::string& nome, const std::string& corpo) {
    return "CREATE FUNCTION " + nome + "_f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n" + corpo +
           "\nRETURN NULL;\nEND $$;\nCREATE TRIGGER " + nome + " AFTER UPDATE ON Foto FOR EACH ROW EXECUTE FUNCTION " +
           nome + "_f();\n";
  };
  b.Recusa = [](int id, const std::string& texto) {
    return "IF NEW.Id = " + std::to_string(id) + " THEN RAISE EXCEPTION '" + texto + "'; END IF;";
  };
  b.Remover = [](const std::string& nome) { return "DROP TRIGGER " + nome + " ON Foto;\n"; };
  gatilhos::ConferirGatilhos(b, FConexao);
}

// A statement-level trigger runs once for every UPDATE, also for one that
// changes no row, and PostgreSQL reports the UPDATE's count alone: a row
// gone under the walk still fails with no row changed.
TEST_F(Postgres, GatilhoPorInstrucaoNaoMudaAContagem) {
  SQL(testes::SqlFoto(testes::LinhasNumeradas(3)) +
      "CREATE TABLE FotoHistorico (Quando timestamptz);\n"
      "CREATE FUNCTION auditar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n"
      "  INSERT INTO FotoHistorico VALUES (now()), (now());\n"
      "  RETURN NULL;\n"
      "END $$;\n"
      "CREATE TRIGGER Auditar AFTER UPDATE ON Foto FOR EACH STATEMENT EXECUTE FUNCTION auditar();\n");
  Conectar();
  const gatilhos::TPasseio p = gatilhos::Passear(FConexao, [&](TTabela& t) {
    if (t.LerInteiro(u"Id") == 2) SQL("DELETE FROM Foto WHERE Id = 2;");
  });
  EXPECT_EQ(p.Falha, gatilhos::KNenhumaLinha);
  EXPECT_EQ(p.Gravadas, 1);
  EXPECT_EQ(SQL("SELECT COUNT(*) FROM FotoHistorico;"), "4\n");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testes::TPastaTemporaria pasta("lumetra-odbc");
  testes::ConfigurarODBC(pasta.Caminho(), {testes::RegistroPostgreSQL("ODBC Driver 13 for SQL Server")});
  return RUN_ALL_TESTS();
}
