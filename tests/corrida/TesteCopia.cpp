// The copy's file on its own: what is kept comes back as it was, a row kept
// again replaces the first, a restore never makes a file; the digest is
// SHA-256 of the text's UTF-8, as sha256sum computes it. A copy belongs to the
// table it was made on; a file that is not a copy is refused and left as it
// was, by a run and by a restore.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Comum.h"
#include "Copia.h"
#include "Texto.h"

namespace {

const TOrigemCopia KOrigem{"VM", "Restaurante", "Foto", "Id"};

// The file's bytes, and whether anything lies beside it.
struct TEstadoArquivo {
  std::string Bytes;
  bool Vizinhos = false;
  bool operator==(const TEstadoArquivo&) const = default;
};
TEstadoArquivo Estado(const std::string& arquivo) {
  TEstadoArquivo e{testes::LerArquivo(arquivo), false};
  for (const char* lado : {"-wal", "-shm", "-journal"}) e.Vizinhos |= std::filesystem::exists(arquivo + lado);
  return e;
}

TEST(Copia, ResumoEOSha256DoTextoEmUtf8) {
  for (const std::u16string& texto : {std::u16string(), std::u16string(u"/9j/4AAQSkZJRg=="), std::u16string(u"ação"),
                                      std::u16string(100000, u'A')}) {
    const std::string esperado = testes::Executar({"sha256sum"}, TextoParaUtf8(texto)).substr(0, 64);
    EXPECT_EQ(ResumoValor(texto), esperado) << TextoParaUtf8(texto).substr(0, 20);
  }
}

TEST(Copia, GuardadaVoltaComoEraESubstituidaAoGuardarDeNovo) {
  const testes::TPastaTemporaria pasta("lumetra-copia-arquivo");
  const std::string arquivo = pasta / "copia.db";
  EXPECT_THROW(TCopia(arquivo, TAberturaCopia::SoLeitura), std::exception);
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  {
    TCopia copia(arquivo, TAberturaCopia::CriarSeFaltar);
    EXPECT_THROW(copia.Guardar({"Id = 1", u"78DA00", 10, 4, ResumoValor(u"/9j/")}), EFalha);  // not yet bound
    EXPECT_EQ(copia.Vincular(KOrigem), TVinculoCopia::Nova);
    copia.Guardar({"Id = 1", u"78DA00", 10, 4, ResumoValor(u"/9j/")});
    copia.Guardar({"Nome = 'O''Brien', Id = 2", u"78DA01", std::nullopt, 5, ResumoValor(u"/9j/x")});
    copia.Guardar({"Id = 1", u"78DA02", 12, 6, ResumoValor(u"/9j/yy")});
  }
  // Closed out of the write-ahead log: one file, read without a trace.
  const TEstadoArquivo fechada = Estado(arquivo);
  EXPECT_FALSE(fechada.Vizinhos);
  TCopia copia(arquivo, TAberturaCopia::SoLeitura);
  EXPECT_EQ(copia.Origem(), KOrigem);
  EXPECT_EQ(copia.Quantidade(), 2);
  const auto primeira = copia.Procurar("Id = 1");
  ASSERT_TRUE(primeira);
  EXPECT_EQ(primeira->Valor, u"78DA02");
  EXPECT_EQ(primeira->Tamanho, 12);
  EXPECT_EQ(primeira->TamanhoNovo, 6);
  EXPECT_EQ(primeira->ResumoNovo, ResumoValor(u"/9j/yy"));
  const auto segunda = copia.Procurar("Nome = 'O''Brien', Id = 2");
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->Tamanho, std::nullopt);
  EXPECT_FALSE(copia.Procurar("Id = 3"));
  EXPECT_EQ(copia.Chaves(), (std::vector<std::string>{"Nome = 'O''Brien', Id = 2", "Id = 1"}));
  EXPECT_EQ(Estado(arquivo), fechada);
}

// The same table goes on adding to its copy; any other (server, database,
// table or key) is refused with both named, and the file keeps every byte.
TEST(Copia, PertenceATabelaEmQueFoiFeita) {
  const testes::TPastaTemporaria pasta("lumetra-copia-origem");
  const std::string arquivo = pasta / "cópia #1 ?%20.db";  // a name SQLite's URIs would read otherwise
  {
    TCopia copia(arquivo, TAberturaCopia::CriarSeFaltar);
    EXPECT_EQ(copia.Origem(), std::nullopt);
    ASSERT_EQ(copia.Vincular(KOrigem), TVinculoCopia::Nova);
    copia.Guardar({"Id = 1", u"78DA00", 10, 4, ResumoValor(u"/9j/")});
  }
  EXPECT_EQ(testes::SQLite(arquivo, "SELECT Servidor, Banco, Tabela, Chave FROM Origem;"), "VM|Restaurante|Foto|Id\n");
  const TEstadoArquivo antes = Estado(arquivo);
  const std::vector<TOrigemCopia> outras = {{"VM2", "Restaurante", "Foto", "Id"},
                                            {"VM", "Restaurante2", "Foto", "Id"},
                                            {"VM", "Restaurante", "Foto2", "Id"},
                                            {"VM", "Restaurante", "Foto", "Loja, Id"}};
  for (const TOrigemCopia& outra : outras) {
    TCopia copia(arquivo, TAberturaCopia::CriarSeFaltar);
    try {
      copia.Vincular(outra);
      ADD_FAILURE() << "aceita: " << DescreverOrigem(outra);
    } catch (const EFalha& e) {
      EXPECT_EQ(e.Texto(), "A cópia " + arquivo + " é de outra tabela: ela guarda linhas de servidor VM, banco "
                           "Restaurante, tabela Foto (chave Id), e esta conversão é em " + DescreverOrigem(outra) +
                           ". Nada foi gravado");
    }
    EXPECT_THROW(copia.Guardar({"Id = 2", u"78DA01", 10, 4, ResumoValor(u"/9j/")}), EFalha);
  }
  EXPECT_EQ(Estado(arquivo), antes);
  {
    TCopia copia(arquivo, TAberturaCopia::CriarSeFaltar);
    EXPECT_EQ(copia.Vincular(KOrigem), TVinculoCopia::Mesma);
    copia.Guardar({"Id = 2", u"78DA01", 11, 5, ResumoValor(u"/9j/x")});
  }
  EXPECT_EQ(TCopia(arquivo, TAberturaCopia::SoLeitura).Chaves(), (std::vector<std::string>{"Id = 1", "Id = 2"}));

  // A copy made before copies recorded their origin (no table Origem, left in
  // the write-ahead log mode with no log beside it): read as it is, and bound
  // to the first run that resumes it.
  testes::SQLite(arquivo, "DROP TABLE Origem; PRAGMA journal_mode = WAL;");
  const TEstadoArquivo antiga = Estado(arquivo);
  ASSERT_FALSE(antiga.Vizinhos);
  EXPECT_EQ(TCopia(arquivo, TAberturaCopia::SoLeitura).Origem(), std::nullopt);
  EXPECT_EQ(TCopia(arquivo, TAberturaCopia::SoLeitura).Quantidade(), 2);
  EXPECT_EQ(Estado(arquivo), antiga);
  {
    TCopia copia(arquivo, TAberturaCopia::CriarSeFaltar);
    EXPECT_EQ(copia.Vincular(outras[1]), TVinculoCopia::SemOrigem);
  }
  EXPECT_EQ(TCopia(arquivo, TAberturaCopia::SoLeitura).Origem(), outras[1]);
}

// What is not a copy is refused by a restore, and by a run unless it is an
// empty database (a new copy); either way not a byte changes, and nothing is
// made beside it.
TEST(Copia, ArquivoQueNaoECopiaFicaComoEsta) {
  const testes::TPastaTemporaria pasta("lumetra-copia-alheia");
  struct TCaso {
    std::string Nome;
    std::string Sql;     // through sqlite3; empty: the bytes below
    std::string Bytes;
    std::string Motivo;  // in the refusal
    bool CorridaAceita = false;
  };
  const std::vector<TCaso> casos = {
      {"outro-banco.db", "CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Valor TEXT); INSERT INTO Foto VALUES (1, 'x');", "",
       "não tem a tabela Copia"},
      {"outro-wal.db", "PRAGMA journal_mode = WAL; CREATE TABLE T (A); INSERT INTO T VALUES (1);", "",
       "não tem a tabela Copia"},
      {"copia-estranha.db", "CREATE TABLE Copia (Chave TEXT, Outra TEXT);", "",
       "a tabela Copia não tem as colunas de uma cópia"},
      {"texto.txt", "", "Chave;Valor\n1;78DA\n", "não é um banco SQLite"},
      {"curto.bin", "", std::string("SQLite", 6), "não é um banco SQLite"},
      {"vazio.db", "", "", "não tem a tabela Copia", true},
  };
  for (const TCaso& c : casos) {
    const std::string arquivo = pasta / c.Nome;
    if (c.Sql.empty())
      testes::Executar({"sh", "-c", "cat > \"$0\"", arquivo}, c.Bytes);
    else
      testes::SQLite(arquivo, c.Sql);
    const TEstadoArquivo antes = Estado(arquivo);
    ASSERT_FALSE(antes.Vizinhos) << c.Nome;
    const std::string recusa = "Cópia " + arquivo + ": não é uma cópia de conversão (" + c.Motivo +
                               "); o arquivo fica como está";
    for (const TAberturaCopia abertura : {TAberturaCopia::SoLeitura, TAberturaCopia::CriarSeFaltar}) {
      const bool corrida = abertura == TAberturaCopia::CriarSeFaltar;
      try {
        TCopia copia(arquivo, abertura);
        EXPECT_TRUE(corrida && c.CorridaAceita) << c.Nome << " aceita";
      } catch (const EFalha& e) {
        EXPECT_FALSE(corrida && c.CorridaAceita) << c.Nome << ": " << e.Texto();
        EXPECT_EQ(e.Texto(), recusa);
      }
      EXPECT_EQ(Estado(arquivo), antes) << c.Nome << (corrida ? " (conversão)" : " (restauração)");
    }
  }
}

}  // namespace
