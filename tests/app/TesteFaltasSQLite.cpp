// The database refuses the store of one row, the N-th UPDATE of the table,
// for every N until a run gets through: a trigger of the SQLite file plays
// the refusing server, so the driver and the database are the real ones.
#include "TesteFaltas.h"

namespace {

const auto* const KAmbiente = testing::AddGlobalTestEnvironment(new TAmbienteFaltas);

}  // namespace

TBancoTeste& BancoFaltas() {
  static testes::TPastaTemporaria pasta("lumetra-faltas");
  static std::unique_ptr<TBancoTeste> banco = NovoBancoSQLite(pasta.Caminho());
  return *banco;
}

namespace {

// Tentativas counts the UPDATEs the table was sent (a refused one undoes its
// own count); Gravadas counts the rows they really changed. The N-th attempt
// is refused: with an error (ABORT), or silently, changing nothing (IGNORE).
std::string SqlFalha(int n, const std::string& acao) {
  return "CREATE TABLE Falha (Tentativas INTEGER NOT NULL, Alvo INTEGER NOT NULL, Gravadas INTEGER NOT NULL);\n"
         "INSERT INTO Falha VALUES (0, " + std::to_string(n) + ", 0);\n"
         "CREATE TRIGGER Recusar BEFORE UPDATE ON Foto BEGIN\n"
         "  UPDATE Falha SET Tentativas = Tentativas + 1;\n"
         "  SELECT RAISE(" + acao + ") FROM Falha WHERE Tentativas = Alvo;\n"
         "END;\n"
         "CREATE TRIGGER Contar AFTER UPDATE ON Foto BEGIN UPDATE Falha SET Gravadas = Gravadas + 1; END;\n";
}

const TRecusa KComErro = {"recusa com erro",
                                  [](int n) { return SqlFalha(n, std::string("ABORT, '") + KRecusa + "'"); },
                                  "DROP TRIGGER Recusar;\n", true, MensagemDoGatilho};

TEST_F(Faltas, UpdateRecusadoNaLinhaNCadaLinhaFicaInteiraEAProximaPressaoTermina) {
  RecusarCadaUpdate(KComErro, FotosFaltas());
}

// A store that changes no row must never pass for a stored row.
TEST_F(Faltas, UpdateIgnoradoNaLinhaNNaoPassaPorGravado) {
  RecusarCadaUpdate({"recusa calada", [](int n) { return SqlFalha(n, "IGNORE"); }, "DROP TRIGGER Recusar;\n", false,
                     [](const QString& texto) {
                       EXPECT_EQ(texto, QStringLiteral("[Lumetra][DApt]-400. Update command updated [0] instead of "
                                                       "[1] record. Possible reasons: update table does not have PK "
                                                       "or row identifier, record has been changed/deleted by "
                                                       "another user."));
                     }},
                    FotosFaltas());
}

// No key: the rows come from one result left open beside the UPDATEs, which
// name the row by all its values.
TEST_F(Faltas, UpdateRecusadoSemChaveNaLinhaN) {
  TRecusa semChave = KComErro;
  semChave.Definicao = "Id INTEGER, Valor TEXT, Tamanho INTEGER";
  RecusarCadaUpdate(semChave, FotosFaltas());
}

// Refused at the last row of the first batch of the key walk, and at the
// first row of the second.
TEST_F(Faltas, UpdateRecusadoNaViradaDoLote) {
  const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini", "coins-mini", "hubble-mini"});
  std::vector<testes::TLinhaFoto> antes;
  std::vector<const TFotoCorpus*> fotoDaLinha;
  for (int i = 0; i < 52; ++i) {
    antes.push_back(fotos[i % fotos.size()].Antiga());
    fotoDaLinha.push_back(&fotos[i % fotos.size()]);
  }
  for (int n : {50, 51}) EXPECT_FALSE(RecusarUpdate(KComErro, n, antes, fotoDaLinha));
}

// The edit the refused store left behind is dropped with the window: no
// UPDATE is sent for it at the end of the program. (A silent refusal keeps
// its own count, so a late attempt would show, and would get through.)
TEST_F(Faltas, AEdicaoDaLinhaRecusadaSaiComAJanelaSemUpdate) {
  const std::vector<TFotoCorpus>& fotos = FotosFaltas();
  std::vector<testes::TLinhaFoto> antes;
  for (int i = 0; i < 3; ++i) antes.push_back(fotos[i].Antiga());
  Criar(antes);
  Banco().SQL(SqlFalha(2, "IGNORE"));
  Pressionar();
  MensagemNenhumaLinha(Falha());
  FJanela.reset();
  EXPECT_EQ(Banco().SQL("SELECT Tentativas, Gravadas FROM Falha;\n"), "2|1\n");
  EXPECT_EQ(Banco().LerFoto(), std::vector<TLinhaLida>({Lida(fotos[0].Convertida()), Lida(fotos[1].Antiga()),
                                                         Lida(fotos[2].Antiga())}));
}

}  // namespace
