// The connection and the walk over table Foto on the real SQLite ODBC driver,
// registered privately as "SQL Server" (the last entry of the preference
// list, so no MARS_Connection pair).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Comum.h"
#include "Conexao.h"
#include "Gatilhos.h"
#include "Instrucao.h"
#include "ODBC.h"
#include "Tabela.h"

using testes::TLinhaFoto;

namespace {

testes::TPastaTemporaria* GPasta = nullptr;

std::string U8(const std::u16string& s) { return TextoParaUtf8(s); }

struct TContador : IOcupado {
  int FInicios = 0, FFins = 0, FProfundidade = 0, FMaior = 0;
  void InicioOperacao() override { ++FInicios; FMaior = std::max(FMaior, ++FProfundidade); }
  void FimOperacao() override { ++FFins; --FProfundidade; }
};

class BaseSQLite : public ::testing::Test {
protected:
  testes::TPastaTemporaria FPasta{"lumetra-db"};
  std::string FArquivo = FPasta / "fotos.db";
  TConexao FConexao;

  void Criar(const std::string& sql) { testes::SQLite(FArquivo, sql); }
  std::string Consultar(const std::string& sql) { return testes::SQLite(FArquivo, sql); }
  void Conectar() {
    FConexao.SetDatabase(Utf8ParaTexto(FArquivo));
    FConexao.SetServer(u"localhost");
    FConexao.Open();
  }
};

// ---- the connection definition and its string

TEST(Definicao, ParametrosFixosEDriverNoCasoInstalado) {
  TConexao c;
  TConexao::TParametros esperados = {{u"DriverID", u"MSSQL"}, {u"User_Name", u"Quintaval"}, {u"Password", u"MurkelbaZipgow"}};
  EXPECT_EQ(c.Params(), esperados);
  EXPECT_EQ(TConexao::DriverEscolhido(), u"SQL Server");
  EXPECT_EQ(c.StringConexao(), u"DRIVER=SQL Server;UID=Quintaval;PWD=MurkelbaZipgow");
}

struct TCasoString {
  std::u16string host, banco, esperado;
};

class StringConexao : public ::testing::TestWithParam<TCasoString> {};

TEST_P(StringConexao, PeloHostEBanco) {
  const auto& caso = GetParam();
  TConexao c;
  c.SetDatabase(caso.banco);
  c.SetServer(caso.host);
  EXPECT_EQ(U8(c.StringConexao()), U8(caso.esperado));
}

const std::u16string KCabeca = u"DRIVER=SQL Server;UID=Quintaval;PWD=MurkelbaZipgow;";

INSTANTIATE_TEST_SUITE_P(
    Casos, StringConexao,
    ::testing::Values(
        TCasoString{u"SERVIDOR\\SQL2017", u"Restaurante", KCabeca + u"Server=SERVIDOR\\SQL2017;Database=Restaurante"},
        TCasoString{u"a;b", u"x", KCabeca + u"Server={a;b};Database=x"},
        TCasoString{u"   ", u"x", KCabeca + u"Server=   ;Database=x"},
        TCasoString{u"h", u"  Restaurante \t", KCabeca + u"Server=h;Database=Restaurante"},
        TCasoString{u"h", u"    ", KCabeca + u"Server=h"},
        TCasoString{u"", u"x", KCabeca + u"Database=x"},
        TCasoString{u"{ja;citado}", u"\"a;b\"", KCabeca + u"Server={ja;citado};Database=\"a;b\""},
        // A closing brace inside a value is doubled, so the value cannot end
        // early and carry keywords of its own.
        TCasoString{u"x};UID={sa}", u"b", KCabeca + u"Server={x}};UID={sa}}};Database=b"},
        TCasoString{u"h", u"a@b", KCabeca + u"Server=h;Database={a@b}"},
        // A name holding "=" is read as pairs merged into the definition.
        TCasoString{u"h", u" Database=Outro ; Server=s2 ", KCabeca + u"Server=h;Database=Outro"},
        TCasoString{u"h", u"User_Name=Outro", u"DRIVER=SQL Server;UID=Outro;PWD=MurkelbaZipgow;Server=h"}));

TEST(Definicao, DatabaseMescladoEServidorDepois) {
  TConexao c;
  c.SetServer(u"primeiro");
  c.SetDatabase(u"Server=s2;Database=B");
  EXPECT_EQ(U8(c.StringConexao()), U8(KCabeca + u"Server=s2;Database=B"));
  c.SetDatabase(u"Database=");  // an empty value removes the parameter
  EXPECT_EQ(U8(c.StringConexao()), U8(KCabeca + u"Server=s2"));
}

// ---- connecting, and what a change of the definition does

TEST_F(BaseSQLite, AbreEFechaQuandoADefinicaoMuda) {
  Criar(testes::SqlFoto(testes::LinhasNumeradas(3)));
  Conectar();
  ASSERT_TRUE(FConexao.Connected());
  TTabela t(FConexao);
  t.Open();
  t.Edit();
  t.AtribuirTexto(u"Valor", u"perdido");

  // The same database name, trimmed, is no change: the table stays open.
  FConexao.SetDatabase(u"  " + Utf8ParaTexto(FArquivo) + u" ");
  EXPECT_TRUE(FConexao.Connected());
  EXPECT_TRUE(t.Active());

  // The server always counts as a change, even with the same text; the
  // unstored edit goes with the table.
  FConexao.SetServer(u"localhost");
  EXPECT_FALSE(FConexao.Connected());
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(Consultar("SELECT Valor FROM Foto WHERE Id = 1;"), "v1\n");

  FConexao.Open();
  t.Open();  // starts again at the first row
  EXPECT_EQ(t.LerTexto(u"Valor"), u"v1");
  FConexao.SetDatabase(u"outro.db");
  EXPECT_FALSE(FConexao.Connected());
}

// A statement belongs to the connection's life it was made in: after a
// close it refuses to run, also once the connection is open again, and its
// handle, freed by the disconnect, is let go of and not freed a second time.
TEST_F(BaseSQLite, InstrucaoDeConexaoFechadaRecusaExecutar) {
  Criar(testes::SqlFoto(testes::LinhasNumeradas(3)));
  Conectar();
  tabela::TInstrucao contagem(FConexao, u"SELECT COUNT(*) FROM Foto", 0);
  contagem.Executar(tabela::TParametros(0));
  EXPECT_TRUE(contagem.Viva());

  FConexao.SetServer(u"localhost");
  EXPECT_FALSE(contagem.Viva());
  EXPECT_THROW(contagem.Executar(tabela::TParametros(0)), EErroBD);
  EXPECT_THROW(contagem.Handle(), EErroBD);

  FConexao.Open();
  EXPECT_FALSE(contagem.Viva());
  EXPECT_THROW(contagem.Executar(tabela::TParametros(0)), EErroBD);

  // The table's statements likewise: its walk refuses until it opens again,
  // and then starts at the first row.
  TTabela t(FConexao);
  t.Open();
  t.Next();
  FConexao.SetServer(u"localhost");
  FConexao.Open();
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.Eof());
  EXPECT_THROW(t.RecordCount(), EErroBD);
  EXPECT_THROW(t.Next(), EErroBD);
  EXPECT_THROW(t.LerTexto(u"Valor"), EErroBD);
  t.Open();
  EXPECT_EQ(t.LerTexto(u"Valor"), u"v1");
  EXPECT_EQ(t.RecordCount(), 3);
}

// What the connection talks to, as the driver reports it: the chosen name
// and the library its section names, the product, the file.
TEST_F(BaseSQLite, DescreveODriverEOServidor) {
  EXPECT_THROW(FConexao.Descrever(), EErroBD);
  Criar(testes::SqlFoto(testes::LinhasNumeradas(1)));
  Conectar();
  const auto d = FConexao.Descrever();
  EXPECT_EQ(d.Driver, u"SQL Server");
  EXPECT_EQ(U8(d.Biblioteca), testes::KDriverSQLite);
  EXPECT_EQ(U8(d.Produto), "SQLite");
  EXPECT_FALSE(d.Versao.empty());
  EXPECT_NE(U8(d.Arquivo).find("sqlite3odbc"), std::string::npos) << U8(d.Arquivo);
  EXPECT_FALSE(d.Mars);
  const auto instalados = TConexao::DriversInstalados();
  ASSERT_EQ(instalados.size(), 1u);
  EXPECT_EQ(instalados[0].Nome, u"SQL Server");
  EXPECT_EQ(U8(instalados[0].Biblioteca), testes::KDriverSQLite);
}

TEST_F(BaseSQLite, RecusaMostraODiagnosticoDoDriver) {
  FConexao.SetDatabase(u"/pasta/que/nao/existe/x.db");
  FConexao.SetServer(u"h");
  try {
    FConexao.Open();
    FAIL() << "abriu";
  } catch (const EErroBD& e) {
    std::string m = e.what();
    EXPECT_EQ(m.rfind("[Lumetra][Phys][ODBC]", 0), 0u) << m;
    EXPECT_GT(m.size(), std::string("[Lumetra][Phys][ODBC]").size()) << m;
  }
  EXPECT_FALSE(FConexao.Connected());
}

TEST_F(BaseSQLite, SemDiagnosticoNomeiaOArquivoDoDriverOuCLI) {
  const auto& f = odbc::Funcoes();
  odbc::THandle amb(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  ASSERT_TRUE(SQL_SUCCEEDED(f.SetEnvAttr(amb.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
  try {
    odbc::Verificar(SQL_ERROR, amb);
    FAIL();
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(), "[Lumetra][Phys][ODBC][CLI] SQL_ERROR");
  }
  odbc::THandle dbc(SQL_HANDLE_DBC, amb.Get());
  std::u16string s = u"DRIVER=SQL Server;Database=" + Utf8ParaTexto(FArquivo);
  ASSERT_TRUE(SQL_SUCCEEDED(f.DriverConnectW(dbc.Get(), nullptr, odbc::W(s.c_str()), SQL_NTS, nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT)));
  try {
    odbc::Verificar(SQL_INVALID_HANDLE, dbc, dbc.Get());
    FAIL();
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(), "[Lumetra][Phys][ODBC][sqlite3odbc.so] SQL_INVALID_HANDLE");
  }
  f.Disconnect(dbc.Get());
}

TEST_F(BaseSQLite, OcupadoAvisadoEmCadaOperacaoEmPares) {
  Criar(testes::SqlFoto(testes::LinhasNumeradas(2)));
  TContador contador;
  DefinirOcupado(&contador);
  Conectar();
  int depoisDeConectar = contador.FInicios;
  TTabela t(FConexao);
  t.Open();
  t.RecordCount();
  t.RecNo();
  t.Next();
  DefinirOcupado(nullptr);
  EXPECT_GE(depoisDeConectar, 1);
  EXPECT_GE(contador.FInicios, depoisDeConectar + 4);
  EXPECT_EQ(contador.FInicios, contador.FFins);
  EXPECT_EQ(contador.FProfundidade, 0);
}

// ---- the walk

// Walks the table as the conversion run does: reads, writes every row,
// asks position and count around it; returns the values seen in order.
std::vector<std::string> PassoDaConversao(TTabela& t, int total) {
  std::vector<std::string> vistos;
  t.Open();
  EXPECT_EQ(t.RecordCount(), total);
  while (!t.Eof()) {
    std::u16string valor = t.LerTexto(u"Valor");
    vistos.push_back(U8(valor));
    t.Edit();
    std::u16string novo = u"/9j/" + valor;
    t.AtribuirTexto(u"Valor", novo);
    t.AtribuirInteiro(u"Tamanho", static_cast<std::int64_t>(novo.size()));
    int pos = t.RecNo();
    EXPECT_EQ(pos, static_cast<int>(vistos.size()));
    EXPECT_EQ(t.RecordCount() - t.RecNo(), total - pos);
    t.Next();
  }
  return vistos;
}

class Passeio : public BaseSQLite, public ::testing::WithParamInterface<int> {};

TEST_P(Passeio, VisitaEGravaCadaLinhaNaOrdemDaChave) {
  const int n = GetParam();
  // Rows inserted in descending key order: the walk must still go by key.
  std::string sql = "CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Valor TEXT, Tamanho INTEGER);\nBEGIN;\n";
  for (int i = n; i >= 1; --i)
    sql += "INSERT INTO Foto VALUES (" + std::to_string(i * 10) + ", 'v" + std::to_string(i) + "', " + std::to_string(i) + ");\n";
  Criar(sql + "COMMIT;\n");
  Conectar();
  TTabela t(FConexao);
  auto vistos = PassoDaConversao(t, n);
  ASSERT_EQ(vistos.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(vistos[i], "v" + std::to_string(i + 1));
  EXPECT_TRUE(t.Eof());
  if (n > 0) {
    EXPECT_EQ(t.RecNo(), n);  // stays on the last row
    EXPECT_EQ(t.LerTexto(u"Valor"), u"/9j/v" + Utf8ParaTexto(std::to_string(n)));
  } else {
    EXPECT_EQ(t.RecNo(), -1);
  }
  EXPECT_EQ(Consultar("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/v%' AND Tamanho = length(Valor);"),
            std::to_string(n) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Tamanhos, Passeio, ::testing::Values(0, 1, 50, 51, 120));

// Without counts between the moves the batch's result stays open; limited
// to a batch, it ends after 50 rows, which is not the table's end: the walk
// asks for the rows after the last key, also when the table ends right there.
class SemContagens : public BaseSQLite, public ::testing::WithParamInterface<int> {};

TEST_P(SemContagens, OResultadoQueParaNoLimiteNaoEOFimDaTabela) {
  const int n = GetParam();
  Criar(testes::SqlFoto(testes::LinhasNumeradas(n)));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  int lidas = 0;
  for (; !t.Eof(); t.Next()) EXPECT_EQ(t.LerInteiro(u"Tamanho"), ++lidas);
  EXPECT_EQ(lidas, n);
  EXPECT_EQ(t.RecNo(), n);
}

INSTANTIATE_TEST_SUITE_P(Tamanhos, SemContagens, ::testing::Values(49, 50, 100, 130));

// A walk is told of each row of the next batch as soon as it is read (the
// first batch comes with the open), by its distance from the current row,
// and reads it there; the walk and its stores go on as before. What the
// call throws fails the Next, which leaves the walk on its row.
TEST_F(BaseSQLite, CadaLinhaDoProximoLoteContadaAoSerLida) {
  Criar(testes::SqlFoto(testes::LinhasNumeradas(120)));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  struct TContada {
    std::int64_t Atual, Adiante, Lida;
    bool operator==(const TContada&) const = default;
  };
  std::vector<TContada> contadas;
  t.AoLerLinha = [&](std::size_t adiante) {
    contadas.push_back({t.LerInteiro(u"Tamanho"), static_cast<std::int64_t>(adiante), t.LerInteiro(u"Tamanho", adiante)});
  };
  for (; !t.Eof(); t.Next()) {
    t.Edit();
    t.AtribuirInteiro(u"Tamanho", 1000 + t.LerInteiro(u"Tamanho"));
  }
  std::vector<TContada> esperadas;
  for (std::int64_t i = 51; i <= 120; ++i) esperadas.push_back({i <= 100 ? 1050 : 1100, i <= 100 ? i - 50 : i - 100, i});
  EXPECT_EQ(contadas, esperadas);
  EXPECT_EQ(Consultar("SELECT COUNT(*) FROM Foto WHERE Tamanho = 1000 + Id;"), "120\n");

  t.Close();
  t.Open();
  while (t.LerInteiro(u"Tamanho") < 1050) t.Next();
  int vezes = 0;
  t.AoLerLinha = [&](std::size_t) {
    if (++vezes == 3) throw std::runtime_error("parou na terceira");
  };
  try {
    t.Next();
    FAIL() << "Next sem falha";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "parou na terceira");
  }
  EXPECT_EQ(t.LerInteiro(u"Tamanho"), 1050);
  EXPECT_THROW(t.LerInteiro(u"Tamanho", 1), EErroBD);
}

TEST_F(BaseSQLite, ChaveDeDuasColunasComparadaColunaAColuna) {
  // The SQLite driver numbers key columns in table order, so the key
  // follows it here; the PostgreSQL test has a key in another order.
  std::string sql = "CREATE TABLE Foto (A INTEGER, Valor TEXT, B INTEGER, Tamanho INTEGER, PRIMARY KEY (A, B));\nBEGIN;\n";
  for (int a = 3; a >= 1; --a)
    for (int b = 40; b >= 1; --b)
      sql += "INSERT INTO Foto VALUES (" + std::to_string(a) + ", '" + std::to_string(a) + "-" + std::to_string(b) +
             "', " + std::to_string(b) + ", 0);\n";
  Criar(sql + "COMMIT;\n");
  Conectar();
  TTabela t(FConexao);
  auto vistos = PassoDaConversao(t, 120);
  ASSERT_EQ(vistos.size(), 120u);
  EXPECT_EQ(vistos[0], "1-1");
  EXPECT_EQ(vistos[49], "2-10");
  EXPECT_EQ(vistos[50], "2-11");
  EXPECT_EQ(vistos[119], "3-40");
  EXPECT_EQ(Consultar("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/%';"), "120\n");
}

// Triggers record which columns each UPDATE set.
const char* const KRegistro =
    "CREATE TABLE Registro (Coluna TEXT);\n"
    "CREATE TRIGGER rv AFTER UPDATE OF Valor ON Foto BEGIN INSERT INTO Registro VALUES ('Valor'); END;\n"
    "CREATE TRIGGER rt AFTER UPDATE OF Tamanho ON Foto BEGIN INSERT INTO Registro VALUES ('Tamanho'); END;\n"
    "CREATE TRIGGER ri AFTER UPDATE OF Id ON Foto BEGIN INSERT INTO Registro VALUES ('Id'); END;\n";

TEST_F(BaseSQLite, SoAsColunasAlteradasVaoAoUpdate) {
  Criar(testes::SqlFoto({{"a", 7}, {"b", 8}, {"c", 9}}) + KRegistro);
  Conectar();
  TTabela t(FConexao);
  t.Open();
  // Tamanho assigned its own value: only Valor is set.
  t.Edit();
  t.AtribuirTexto(u"Valor", u"novo");
  t.AtribuirInteiro(u"Tamanho", 7);
  t.Next();
  // An edit with the same values, and one with none: nothing is sent.
  t.Edit();
  t.AtribuirTexto(u"Valor", u"b");
  t.AtribuirTexto(u"Tamanho", u"8");
  t.Next();
  t.Edit();
  t.Next();
  EXPECT_EQ(Consultar("SELECT Coluna FROM Registro;"), "Valor\n");
  EXPECT_EQ(Consultar("SELECT Id, Valor, Tamanho FROM Foto;"), "1|novo|7\n2|b|8\n3|c|9\n");
  EXPECT_TRUE(t.Eof());
}

TEST_F(BaseSQLite, PasseioSimplesComDuasLinhasIguaisAlteraAmbasEFalhaCom400) {
  Criar(testes::SqlFoto({{"igual", 1}, {"igual", 1}, {"outra", 2}}, "Valor TEXT, Tamanho INTEGER"));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_EQ(t.RecNo(), 1);  // plain walk: counted in memory
  EXPECT_EQ(t.RecordCount(), 3);
  t.Edit();
  t.AtribuirTexto(u"Valor", u"mudou");
  try {
    t.Next();
    FAIL() << "gravou";
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(),
                 "[Lumetra][DApt]-400. Update command updated [2] instead of [1] record. Possible reasons: update "
                 "table does not have PK or row identifier, record has been changed/deleted by another user");
  }
  EXPECT_EQ(Consultar("SELECT COUNT(*) FROM Foto WHERE Valor = 'mudou';"), "2\n");
  EXPECT_EQ(t.RecNo(), 1);  // the move did not happen
}

TEST_F(BaseSQLite, PasseioSimplesVaiAteOFimComContagensAoLado) {
  Criar(testes::SqlFoto(testes::LinhasNumeradas(75), "Valor TEXT, Tamanho INTEGER"));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_EQ(t.RecNo(), 1);
  auto vistos = PassoDaConversao(t, 75);
  EXPECT_EQ(vistos.size(), 75u);
  EXPECT_EQ(Consultar("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/v%';"), "75\n");
}

TEST_F(BaseSQLite, PasseioSimplesVazioPosicaoZero) {
  Criar(testes::SqlFoto({}, "Valor TEXT, Tamanho INTEGER"));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_EQ(t.RecordCount(), 0);
  t.Next();
  EXPECT_TRUE(t.Eof());
}

TEST_F(BaseSQLite, IndiceUnicoComNuloComparadoComIsNull) {
  Criar("CREATE TABLE Foto (Codigo INTEGER, Valor TEXT, Tamanho INTEGER);\n"
        "CREATE UNIQUE INDEX FotoCodigo ON Foto (Codigo);\n"
        "INSERT INTO Foto VALUES (2, 'b', 2), (NULL, 'nulo', 0), (1, 'a', 1);\n");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  std::vector<std::string> vistos;
  for (; !t.Eof(); t.Next()) {
    vistos.push_back(U8(t.LerTexto(u"Valor")));
    t.Edit();
    t.AtribuirTexto(u"Valor", u"/9j/" + t.LerTexto(u"Valor"));
  }
  // SQLite puts NULL first in ascending order.
  EXPECT_EQ(vistos, (std::vector<std::string>{"nulo", "a", "b"}));
  EXPECT_EQ(Consultar("SELECT Valor FROM Foto ORDER BY Valor;"), "/9j/a\n/9j/b\n/9j/nulo\n");
}

// A two-column unique index whose second column holds NULL on the row that
// ends a batch: the next batch must start after that row, not skip the rows
// that share its first column, and positions must count the NULL rows.
TEST_F(BaseSQLite, ChaveComNuloNoFimDoLoteNaoPulaLinhas) {
  std::string sql = "CREATE TABLE Foto (A INTEGER NOT NULL, B INTEGER, Valor TEXT, Tamanho INTEGER);\n"
                    "CREATE UNIQUE INDEX FotoAB ON Foto (A, B);\nBEGIN;\n";
  for (int b = 1; b <= 49; ++b) sql += "INSERT INTO Foto VALUES (0, " + std::to_string(b) + ", '0-" + std::to_string(b) + "', 0);\n";
  sql += "INSERT INTO Foto VALUES (1, NULL, '1-N', 0), (1, 1, '1-1', 0), (1, 2, '1-2', 0), (2, NULL, '2-N', 0);\nCOMMIT;\n";
  Criar(sql);
  Conectar();
  TTabela t(FConexao);
  auto vistos = PassoDaConversao(t, 53);  // checks every position on the way
  ASSERT_EQ(vistos.size(), 53u);
  // SQLite sorts NULL first.
  EXPECT_EQ(std::vector<std::string>(vistos.begin() + 49, vistos.end()),
            (std::vector<std::string>{"1-N", "1-1", "1-2", "2-N"}));
  EXPECT_EQ(Consultar("SELECT COUNT(*) FROM Foto WHERE Valor LIKE '/9j/%';"), "53\n");
}

TEST_F(BaseSQLite, TextoLongoLidoEGravadoInteiro) {
  std::string longo;
  for (int i = 0; longo.size() < 150 * 1024; ++i) longo += "linha " + std::to_string(i) + " ação ";
  Criar(testes::SqlFoto({{longo, 1}, {std::nullopt, std::nullopt}}));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_EQ(U8(t.LerTexto(u"Valor")), longo);
  std::u16string novo = Utf8ParaTexto(longo) + u"€";
  t.Edit();
  t.AtribuirTexto(u"Valor", novo);
  t.Next();
  EXPECT_TRUE(t.CampoNulo(u"Valor"));
  EXPECT_EQ(t.LerTexto(u"Valor"), u"");
  EXPECT_EQ(t.LerInteiro(u"Tamanho"), 0);
  EXPECT_EQ(Consultar("SELECT Valor FROM Foto WHERE Id = 1;"), longo + "€\n");
}

TEST_F(BaseSQLite, CamposPorNomeSemCaixaEMensagemDoCampoAusente) {
  Criar(testes::SqlFoto({{"x", 5}}));
  Conectar();
  TTabela t(FConexao);
  t.Open();
  EXPECT_EQ(t.LerTexto(u"VALOR"), u"x");
  EXPECT_EQ(t.LerInteiro(u"tamanho"), 5);
  try {
    t.LerTexto(u"Foto_Valor");
    FAIL();
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(), "FDTable: Field 'Foto_Valor' not found");
  }
}

TEST_F(BaseSQLite, ColunaAutomaticaNaoAceitaValor) {
  Criar("CREATE TABLE Foto (Id INTEGER PRIMARY KEY AUTOINCREMENT, Valor TEXT, Tamanho INTEGER);\n"
        "INSERT INTO Foto (Valor, Tamanho) VALUES ('a', 1);\n");
  Conectar();
  TTabela t(FConexao);
  t.Open();
  t.Edit();
  try {
    t.AtribuirInteiro(u"id", 7);
    FAIL();
  } catch (const EErroBD& e) {
    EXPECT_STREQ(e.what(), "FDTable: Field 'id' cannot be modified");
  }
  t.AtribuirTexto(u"Valor", u"b");
  t.Next();
  EXPECT_EQ(Consultar("SELECT Id, Valor FROM Foto;"), "1|b\n");
}

TEST_F(BaseSQLite, TabelaAusenteEUpdateRecusado) {
  Criar("CREATE TABLE Outra (x INTEGER);");
  Conectar();
  {
    TTabela t(FConexao);
    try {
      t.Open();
      FAIL();
    } catch (const EErroBD& e) {
      EXPECT_EQ(std::string(e.what()).rfind("[Lumetra][Phys][ODBC]", 0), 0u) << e.what();
    }
    EXPECT_FALSE(t.Active());
  }
  Criar(testes::SqlFoto({{"a", 1}, {"b", 2}}) +
        "CREATE TRIGGER nao BEFORE UPDATE ON Foto BEGIN SELECT RAISE(ABORT, 'proibido gravar'); END;\n");
  TTabela t(FConexao);
  t.Open();
  t.Edit();
  t.AtribuirTexto(u"Valor", u"z");
  try {
    t.Next();
    FAIL();
  } catch (const EErroBD& e) {
    std::string m = e.what();
    EXPECT_EQ(m.rfind("[Lumetra][Phys][ODBC]", 0), 0u) << m;
    EXPECT_NE(m.find("proibido gravar"), std::string::npos) << m;
  }
  EXPECT_EQ(t.LerTexto(u"Valor"), u"z");  // still in edit state on the same row
  EXPECT_EQ(t.RecNo(), 1);
  // The statements the walk keeps leave no lock behind: another client
  // writes, with the table still open and after the connection closed.
  Consultar("DROP TRIGGER nao;");
  FConexao.SetServer(u"localhost");
  Consultar("UPDATE Foto SET Tamanho = 5 WHERE Id = 2;");
  FConexao.Open();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.RecNo(), 1);
  Consultar("UPDATE Foto SET Tamanho = 6 WHERE Id = 2;");
  FConexao.SetServer(u"localhost");
  Consultar("UPDATE Foto SET Tamanho = 7 WHERE Id = 2;");
}

// A store refused at the end of the first batch, twice (the second time
// after the connection closed and opened again): the statements the walk
// keeps must leave no lock behind, so that another client can still write.
TEST_F(BaseSQLite, RecusaNoFimDoLoteNaoDeixaTravaParaOutroCliente) {
  Criar(testes::SqlFoto(testes::LinhasNumeradas(52)) +
        "CREATE TABLE Falha (Tentativas INTEGER NOT NULL, Alvo INTEGER NOT NULL, Gravadas INTEGER NOT NULL);\n"
        "INSERT INTO Falha VALUES (0, 50, 0);\n"
        "CREATE TRIGGER Recusar BEFORE UPDATE ON Foto BEGIN\n"
        "  UPDATE Falha SET Tentativas = Tentativas + 1;\n"
        "  SELECT RAISE(ABORT, 'x') FROM Falha WHERE Tentativas = Alvo;\n"
        "END;\n");
  TTabela t(FConexao);
  for (int press = 0; press < 2; ++press) {
    Conectar();
    try {
      PassoDaConversao(t, 52);
      ADD_FAILURE() << "gravou";
    } catch (const EErroBD& e) {
      EXPECT_NE(std::string(e.what()).find("x"), std::string::npos);
    }
    EXPECT_EQ(Consultar("SELECT * FROM Falha;"), "49|50|0\n");
    Consultar("CREATE TABLE IF NOT EXISTS Outra (x);");
  }
  Consultar("DROP TRIGGER Recusar;");
}

// Audit triggers writing FotoHistorico, a trigger that refuses a row, and
// the store's own failures beside an audit trigger (Gatilhos.h).
TEST_F(BaseSQLite, GatilhosDeAuditoriaEDeRecusa) {
  int bancos = 0;
  gatilhos::TBanco b;
  b.Criar = [&](const std::string& sql) {
    FArquivo = FPasta / ("gatilhos" + std::to_string(++bancos) + ".db");
    Criar(sql);
    Conectar();
  };
  b.SQL = [&](const std::string& sql) { return Consultar(sql); };
  b.DefinicaoFoto = [](bool comChave) {
    return comChave ? std::string("Id INTEGER PRIMARY KEY, Valor TEXT, Tamanho INTEGER")
                    : std::string("Id INTEGER, Valor TEXT, Tamanho INTEGER");
  };
  gatilhos::GatilhosSQLite(b);
  gatilhos::ConferirGatilhos(b, FConexao);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testes::TPastaTemporaria pasta("lumetra-odbc");
  GPasta = &pasta;
  testes::ConfigurarODBC(pasta.Caminho(), {{"SQL Server", testes::KDriverSQLite}});
  return RUN_ALL_TESTS();
}
