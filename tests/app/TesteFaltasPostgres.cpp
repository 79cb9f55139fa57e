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

class FaltasServidor : public FaltasServidorParado {
protected:
  FaltasServidor() { FConectadaAposPerda = true; }
  void PararServidor() override { testes::TServidorPostgres::Unico().PararImediatamente(); }
  void IniciarServidor() override { testes::TServidorPostgres::Unico().Iniciar(); }
  // The tests' server acknowledges commits before writing them out, which
  // a stop at once may lose; here a commit must be a commit, from the
  // table's creation on.
  void PrepararBanco() override {
    Banco().SQL("ALTER DATABASE " + Banco().NomeBanco() + " SET synchronous_commit = on;\n");
  }
  void ConferirPerda(const QString& texto) override {
    EXPECT_TRUE(texto.startsWith(KCabecaODBC + QStringLiteral("server closed the connection"))) << texto.toStdString();
  }
  void ConferirRecusa(const QString& recusa) override {
    EXPECT_TRUE(recusa.startsWith(KCabecaODBC) &&
                recusa.contains(QString::fromStdString(testes::TServidorPostgres::Unico().PastaSocket())))
        << recusa.toStdString();
  }
};

TEST_F(FaltasServidor, ParadoNoMeioDoPercursoCadaLinhaFicaInteiraEAProximaPressaoTermina) { PararEmCadaLinha(); }

TEST_F(FaltasServidor, ParadoNaViradaDoLote) { PararNaViradaDoLote(); }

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
