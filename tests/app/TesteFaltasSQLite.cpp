// The database refuses the store of one row, the N-th UPDATE of the table,
// for every N until a run gets through: a trigger of the SQLite file plays
// the refusing server, so the driver and the database are the real ones.
#include "TesteFaltas.h"

namespace {

const auto* const AMBIENTE = testing::AddGlobalTestEnvironment(new TAmbienteFaltas);

}  // namespace

TBancoTeste& BancoFaltas() {
  static testes::TPastaTemporaria pasta("lumetra-faltas");
  static std::unique_ptr<TBancoTeste> banco = NovoBancoSQLite(pasta.Caminho());
  return *banco;
}

namespace {

const char* const KRecusa = "gravacao recusada pelo banco";

// Tentativas counts the UPDATEs the table was sent (a refused one undoes its
// own count); Gravadas counts the rows they really changed. The N-th attempt
// is refused: with an error (ABORT), or silently, changing nothing (IGNORE).
std::string SqlFalha(int n, const char* acao) {
  return "CREATE TABLE Falha (Tentativas INTEGER NOT NULL, Alvo INTEGER NOT NULL, Gravadas INTEGER NOT NULL);\n"
         "INSERT INTO Falha VALUES (0, " + std::to_string(n) + ", 0);\n"
         "CREATE TRIGGER Recusar BEFORE UPDATE ON Foto BEGIN\n"
         "  UPDATE Falha SET Tentativas = Tentativas + 1;\n"
         "  SELECT RAISE(" + acao + ") FROM Falha WHERE Tentativas = Alvo;\n"
         "END;\n"
         "CREATE TRIGGER Contar AFTER UPDATE ON Foto BEGIN UPDATE Falha SET Gravadas = Gravadas + 1; END;\n";
}

int Gravadas() { return std::stoi(BancoFaltas().SQL("SELECT Gravadas FROM Falha;\n")); }

struct TCaso {
  const char* nome;
  std::string acao;
  bool persiste;     // the same row is refused again at the next press
  QString mensagem;  // empty: the driver's error form with the trigger's text
  std::string definicao = testes::KDefinicaoFoto;
};

const TCaso KComErro = {"recusa com erro", std::string("ABORT, '") + KRecusa + "'", true, QString()};

class FaltasSQLite : public Faltas {
protected:
  // The N-th UPDATE refused: the failure box, every row whole (the rows
  // before it stored, it and the rest untouched), and once the fault is
  // gone the next press stores each remaining row once and finishes.
  // Returns whether the run got through before the fault's turn came.
  bool RecusarUpdate(const TCaso& caso, int n, const std::vector<testes::TLinhaFoto>& antes,
                     const std::vector<const TFotoCorpus*>& fotoDaLinha) {
    SCOPED_TRACE(std::string(caso.nome) + ", UPDATE " + std::to_string(n));
    const int total = static_cast<int>(antes.size());
    Criar(antes, {}, caso.definicao);
    Banco().SQL(SqlFalha(n, caso.acao.c_str()));

    Pressionar();
    if (n > total) {
      EsperarConclusao();
      EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
      return true;
    }
    const QString texto = Falha();
    if (caso.mensagem.isEmpty()) {
      EXPECT_TRUE(texto.startsWith(KCabecaODBC)) << texto.toStdString();
      EXPECT_TRUE(texto.contains(QString::fromUtf8(KRecusa))) << texto.toStdString();
    } else {
      EXPECT_EQ(texto, caso.mensagem);
    }
    std::vector<bool> esperadas(total, false);
    for (int i = 0; i < n - 1; ++i) esperadas[i] = true;
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
    EXPECT_EQ(Gravadas(), n - 1);
    EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(total - n));
    EXPECT_TRUE(J().FDConnection->Connected());

    if (caso.persiste) {
      // Still refused: the next press stops at the same row, nothing more written.
      Pressionar();
      EXPECT_TRUE(Falha().contains(QString::fromUtf8(KRecusa)));
      EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
      EXPECT_EQ(Gravadas(), n - 1);
    }

    Banco().SQL("DROP TRIGGER Recusar;\n");
    Pressionar();
    EsperarConclusao();
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
    EXPECT_EQ(Gravadas(), total);
    EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
    return false;
  }
};

TEST_F(FaltasSQLite, UpdateRecusadoNaLinhaNCadaLinhaFicaInteiraEAProximaPressaoTermina) {
  std::vector<testes::TLinhaFoto> antes;
  std::vector<const TFotoCorpus*> fotoDaLinha;
  for (const TFotoCorpus& f : FotosFaltas()) {
    antes.push_back(f.Antiga());
    fotoDaLinha.push_back(&f);
  }
  const TCaso casos[] = {
      KComErro,
      // A store that changes no row must never pass for a stored row.
      {"recusa calada", "IGNORE", false,
       QStringLiteral("[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: "
                      "update table does not have PK or row identifier, record has been changed/deleted by "
                      "another user.")},
      // No key: the rows come from one result left open beside the UPDATEs,
      // which name the row by all its values.
      {"recusa com erro, sem chave", KComErro.acao, true, QString(), "Id INTEGER, Valor TEXT, Tamanho INTEGER"},
  };
  for (const TCaso& caso : casos)
    for (int n = 1; !RecusarUpdate(caso, n, antes, fotoDaLinha); ++n) {
    }
}

// Refused at the last row of the first batch of the key walk, and at the
// first row of the second.
TEST_F(FaltasSQLite, UpdateRecusadoNaViradaDoLote) {
  const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini", "coins-mini", "hubble-mini"});
  std::vector<testes::TLinhaFoto> antes;
  std::vector<const TFotoCorpus*> fotoDaLinha;
  for (int i = 0; i < 52; ++i) {
    antes.push_back(fotos[i % fotos.size()].Antiga());
    fotoDaLinha.push_back(&fotos[i % fotos.size()]);
  }
  for (int n : {50, 51}) EXPECT_FALSE(RecusarUpdate(KComErro, n, antes, fotoDaLinha));
}

}  // namespace
