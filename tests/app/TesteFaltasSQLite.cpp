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
  bool persiste;  // the same row is refused again at the next press
  QString mensagem;  // empty: the driver's error form with the trigger's text
};

TEST_F(Faltas, UpdateRecusadoNaLinhaNCadaLinhaFicaInteiraEAProximaPressaoTermina) {
  const std::vector<TFotoCorpus>& fotos = FotosFaltas();
  std::vector<testes::TLinhaFoto> antes;
  std::vector<const TFotoCorpus*> fotoDaLinha;
  for (const TFotoCorpus& f : fotos) {
    antes.push_back(f.Antiga());
    fotoDaLinha.push_back(&f);
  }
  const int total = static_cast<int>(antes.size());

  const TCaso casos[] = {
      {"recusa com erro", std::string("ABORT, '") + KRecusa + "'", true, QString()},
      // A store that changes no row must never pass for a stored row.
      {"recusa calada", "IGNORE", false,
       QStringLiteral("[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: "
                      "update table does not have PK or row identifier, record has been changed/deleted by "
                      "another user.")},
  };
  for (const TCaso& caso : casos) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(caso.nome) + ", UPDATE " + std::to_string(n));
      Criar(antes);
      Banco().SQL(SqlFalha(n, caso.acao.c_str()));

      Pressionar();
      if (n > total) {  // every row stored before the fault's turn came
        EsperarConclusao();
        EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
        break;
      }
      const QString texto = Falha();
      if (caso.mensagem.isEmpty()) {
        EXPECT_TRUE(texto.startsWith(KCabecaODBC)) << texto.toStdString();
        EXPECT_TRUE(texto.contains(QString::fromUtf8(KRecusa))) << texto.toStdString();
      } else {
        EXPECT_EQ(texto, caso.mensagem);
      }
      // The rows before the refused one are stored, it and the rest untouched.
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

      // The fault gone, the next press resumes at the refused row and stores
      // each remaining row once.
      Banco().SQL("DROP TRIGGER Recusar;\n");
      Pressionar();
      EsperarConclusao();
      EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
      EXPECT_EQ(Gravadas(), total);
      EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
    }
  }
}

}  // namespace
