// Faults of SQL Server's protocol in the middle of a walk: the tests' TDS
// server killed at once (as a crash or a lost network would end it) at a
// chosen row, FreeTDS's driver on the program's side, and started again.
// The driver registered as "SQL Server": one result at a time on the
// connection, each of the key walk's results cancelled by the next
// statement.
#include "TesteFaltas.h"

namespace {

const auto* const KAmbiente = testing::AddGlobalTestEnvironment(new TAmbienteFaltas);

}  // namespace

TBancoTeste& BancoFaltas() {
  static testes::TPastaTemporaria pasta("lumetra-faltas-tds");
  static std::unique_ptr<TBancoTeste> banco = NovoBancoTDS(pasta.Caminho(), "SQL Server");
  return *banco;
}

namespace {

class FaltasServidorTDS : public FaltasServidorParado {
protected:
  void PararServidor() override { Banco().ServidorTDS()->PararImediatamente(); }
  void IniciarServidor() override { Banco().ServidorTDS()->Iniciar(); }
  // FreeTDS's words depend on where the loss meets it: before an answer, in
  // the middle of one, on sending the next request, or on running a
  // statement whose preparation already found the connection gone.
  void ConferirPerda(const QString& texto) override {
    bool palavrasDoDriver = false;
    for (const char* palavras : {"Unknown error.", "Unexpected EOF from the server.", "Write to the server failed.",
                                 "Read from the server failed.", "Communication link failure."})
      palavrasDoDriver |= texto == KCabecaODBC + QStringLiteral("[FreeTDS][SQL Server]") + QString::fromUtf8(palavras);
    EXPECT_TRUE(palavrasDoDriver) << texto.toStdString();
  }
  void ConferirRecusa(const QString& recusa) override {
    EXPECT_EQ(recusa, KCabecaODBC + QStringLiteral("[FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
                                                   "unavailable or does not exist."));
  }
};

TEST_F(FaltasServidorTDS, ParadoNoMeioDoPercursoCadaLinhaFicaInteiraEAProximaPressaoTermina) { PararEmCadaLinha(); }

TEST_F(FaltasServidorTDS, ParadoNaViradaDoLote) { PararNaViradaDoLote(); }

}  // namespace
