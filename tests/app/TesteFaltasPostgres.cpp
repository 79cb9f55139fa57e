// Faults of the PostgreSQL server in the middle of a walk: stopped at once
// (as a crash would stop it) at a chosen row and started again afterwards,
// and a trigger of its own refusing the store of one row.
#include "TesteFaltas.h"

namespace {

const auto* const KAmbiente = testing::AddGlobalTestEnvironment(new TAmbienteFaltas);

}  // namespace

TBancoTeste& BancoFaltas() {
  static std::unique_ptr<TBancoTeste> banco = NovoBancoPostgres();
  return *banco;
}

namespace {

// Starts the server again however the test ends, for the tests after it.
struct TReinicio {
  ~TReinicio() {
    try {
      testes::TServidorPostgres::Unico().Iniciar();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
};

class FaltasServidor : public Faltas {
protected:
  // Stops the server in the pump of row parada (1-based), so that the walk's
  // next statement meets a dead connection; then checks the rows, presses
  // once while the server is down and once after it is back.
  void PararNaLinha(int parada, const std::vector<testes::TLinhaFoto>& antes,
                    const std::vector<const TFotoCorpus*>& fotoDaLinha) {
    SCOPED_TRACE("parado na linha " + std::to_string(parada));
    auto& servidor = testes::TServidorPostgres::Unico();
    const int total = static_cast<int>(antes.size());
    TReinicio reinicio;
    // The tests' server acknowledges commits before writing them out, which
    // a stop at once may lose; here a commit must be a commit, from the
    // table's creation on.
    Criar(antes, [this] { Banco().SQL("ALTER DATABASE " + Banco().NomeBanco() + " SET synchronous_commit = on;\n"); });

    Pressionar([&](int linha) {
      if (linha == parada) servidor.PararImediatamente();
    });
    const QString texto = Falha();
    // The driver's own words, not a bare return code.
    EXPECT_TRUE(texto.startsWith(KCabecaODBC + QStringLiteral("server closed the connection"))) << texto.toStdString();
    // Rows before the stop stored; the row of the stop and the rest as they were.
    servidor.Iniciar();
    std::vector<bool> esperadas;
    for (int i = 0; i < total; ++i) esperadas.push_back(i < parada - 1 || antes[i].Valor->rfind("/9j/", 0) == 0);
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
    EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(total - parada));
    EXPECT_TRUE(J().FDConnection->Connected());

    // Pressed while the server is down: the connection is refused, nothing changes.
    servidor.PararImediatamente();
    Pressionar();
    const QString recusa = Falha();
    EXPECT_TRUE(recusa.startsWith(KCabecaODBC) && recusa.contains(QString::fromStdString(servidor.PastaSocket())))
        << recusa.toStdString();
    EXPECT_FALSE(J().FDConnection->Connected());
    servidor.Iniciar();
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);

    // The server back, the next press resumes and finishes.
    Pressionar();
    EsperarConclusao();
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
    EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
  }
};

TEST_F(FaltasServidor, ParadoNoMeioDoPercursoCadaLinhaFicaInteiraEAProximaPressaoTermina) {
  const std::vector<TFotoCorpus>& fotos = FotosFaltas();
  // A converted row among legacy ones: stopped in its pump, the walk's next
  // statement is the following row's position, not a store.
  std::vector<testes::TLinhaFoto> antes;
  std::vector<const TFotoCorpus*> fotoDaLinha;
  for (size_t i = 0; i < fotos.size(); ++i) {
    antes.push_back(i == 2 ? fotos[i].Convertida() : fotos[i].Antiga());
    fotoDaLinha.push_back(&fotos[i]);
  }
  for (int parada = 1; parada <= static_cast<int>(antes.size()); ++parada) PararNaLinha(parada, antes, fotoDaLinha);
}

// Stopped in the pump of a converted row that ends the key walk's first
// batch: the next statement is the fetch of the second batch.
TEST_F(FaltasServidor, ParadoNaViradaDoLote) {
  const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini", "coins-mini", "hubble-mini"});
  std::vector<testes::TLinhaFoto> antes;
  std::vector<const TFotoCorpus*> fotoDaLinha;
  for (int i = 0; i < 52; ++i) {
    const TFotoCorpus& f = fotos[i % fotos.size()];
    antes.push_back(i == 49 ? f.Convertida() : f.Antiga());
    fotoDaLinha.push_back(&f);
  }
  PararNaLinha(50, antes, fotoDaLinha);
}

// The server refuses the N-th UPDATE in a trigger of its own (a refused
// statement undoes its own count); Gravadas counts the rows really changed.
// With an error, or silently (the trigger skips the row).
std::string SqlFalha(int n, const std::string& recusa) {
  return "CREATE TABLE Falha (Tentativas INTEGER NOT NULL, Alvo INTEGER NOT NULL, Gravadas INTEGER NOT NULL);\n"
         "INSERT INTO Falha VALUES (0, " + std::to_string(n) + ", 0);\n"
         "CREATE FUNCTION recusar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n"
         "  UPDATE Falha SET Tentativas = Tentativas + 1;\n"
         "  IF (SELECT Tentativas = Alvo FROM Falha) THEN " + recusa + "; END IF;\n"
         "  RETURN NEW;\n"
         "END $$;\n"
         "CREATE TRIGGER Recusar BEFORE UPDATE ON Foto FOR EACH ROW EXECUTE FUNCTION recusar();\n"
         "CREATE FUNCTION contar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n"
         "  UPDATE Falha SET Gravadas = Gravadas + 1; RETURN NULL;\n"
         "END $$;\n"
         "CREATE TRIGGER Contar AFTER UPDATE ON Foto FOR EACH ROW EXECUTE FUNCTION contar();\n";
}

TEST_F(Faltas, UpdateRecusadoPeloServidorNaLinhaN) {
  RecusarCadaUpdate({"recusa com erro",
                     [](int n) { return SqlFalha(n, std::string("RAISE EXCEPTION '") + KRecusa + "'"); },
                     "DROP TRIGGER Recusar ON Foto;\n", true, MensagemDoGatilho},
                    FotosFaltas());
}

TEST_F(Faltas, UpdateIgnoradoPeloServidorNaoPassaPorGravado) {
  RecusarCadaUpdate({"recusa calada", [](int n) { return SqlFalha(n, "RETURN NULL"); }, "DROP TRIGGER Recusar ON Foto;\n",
                     false, MensagemNenhumaLinha},
                    FotosFaltas());
}

}  // namespace
