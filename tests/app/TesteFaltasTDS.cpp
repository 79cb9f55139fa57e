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

class FaltasServidorTDS : public Faltas {
protected:
  // Kills the server in the pump of row parada (1-based), so that the
  // walk's next statement meets a dead connection; then checks the rows,
  // presses once while the server is down and once after it is back.
  void PararNaLinha(int parada, const std::vector<testes::TLinhaFoto>& antes,
                    const std::vector<const TFotoCorpus*>& fotoDaLinha) {
    SCOPED_TRACE("parado na linha " + std::to_string(parada));
    const int total = static_cast<int>(antes.size());
    Criar(antes);
    testes::TServidorTDS& servidor = *Banco().ServidorTDS();

    Pressionar([&](int linha) {
      if (linha == parada) servidor.PararImediatamente();
    });
    const QString texto = Falha();
    // The driver's own words, not a bare return code; FreeTDS's depend on
    // where the loss meets it: before an answer, in the middle of one, or
    // on sending the next request.
    bool palavrasDoDriver = false;
    for (const char* palavras : {"Unknown error.", "Unexpected EOF from the server.", "Write to the server failed.",
                                 "Read from the server failed."})
      palavrasDoDriver |= texto == KCabecaODBC + QStringLiteral("[FreeTDS][SQL Server]") + QString::fromUtf8(palavras);
    EXPECT_TRUE(palavrasDoDriver) << texto.toStdString();
    servidor.Iniciar();
    std::vector<bool> esperadas;
    for (int i = 0; i < total; ++i) esperadas.push_back(i < parada - 1 || antes[i].Valor->rfind("/9j/", 0) == 0);
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
    EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(total - parada));

    // Pressed while the server is down: the connection is refused, nothing changes.
    servidor.PararImediatamente();
    Pressionar();
    const QString recusa = Falha();
    EXPECT_EQ(recusa, KCabecaODBC + QStringLiteral("[FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
                                                   "unavailable or does not exist."));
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

TEST_F(FaltasServidorTDS, ParadoNoMeioDoPercursoCadaLinhaFicaInteiraEAProximaPressaoTermina) {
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
TEST_F(FaltasServidorTDS, ParadoNaViradaDoLote) {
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

}  // namespace
