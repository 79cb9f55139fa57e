// Whole runs of the "Converter" button: the real window on the offscreen
// platform, the real ODBC driver and database, real photos of the corpus;
// message boxes watched through the program's seam. Built twice: against a
// SQLite file and against the tests' PostgreSQL server.
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "JanelaTeste.h"
#include "Falha.h"
#include "BancoDoTeste.h"
#include "Fotos.h"
#include "Observador.h"
#include "PayloadFoto.h"
#include "Principal_U.h"

namespace {

using testes::TLinhaFoto;

const QString KConclusao = QStringLiteral("Conversão realizada com sucesso!");

const std::vector<TFotoCorpus>& Fotos() {
  static const std::vector<TFotoCorpus> fotos = CarregarFotos(
      {"astronaut-media", "camera-mini", "chelsea-media", "coffee-mini", "coins-media", "hubble-mini", "ihc-media",
       "motorcycle-mini", "retina-media", "rocket-mini", "chelsea-inteira"});
  return fotos;
}
const TFotoCorpus& F(int i) { return Fotos().at(i); }

// What the window shows after each row, taken in the run's once-per-row pump.
struct TAmostra {
  QString Contador;
  double Posicao;
  bool PreviaVazia;
  bool BotaoHabilitado;
  bool PonteiroEspera;
  QImage Previa;
};

class Conversao : public TJanelaTeste {
protected:

  void Criar(const std::vector<TLinhaFoto>& linhas, const std::string& definicao = testes::KDefinicaoFoto) {
    Banco().Novo();
    Banco().CriarFoto(linhas, definicao);
    Apontar();
  }
  void Apontar() {
    J().edtHost->setText(QString::fromStdString(Banco().Host()));
    J().edtNomeBanco->setText(QString::fromStdString(Banco().NomeBanco()));
  }

  // Presses the button as the operator does; the click goes through the
  // application's top-level handler.
  void Pressionar() {
    FAmostras.clear();
    QTimer amostrador;
    amostrador.setInterval(0);
    QObject::connect(&amostrador, &QTimer::timeout, [this] {
      FAmostras.push_back({J().lblFotosRestantes->text(), J().cxProgressBar->Posicao(), J().Image->Vazia(),
                           J().btnConverter->isEnabled(),
                           QGuiApplication::overrideCursor() &&
                               QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor,
                           J().Image->Quadro()});
    });
    amostrador.start();
    QTest::mouseClick(J().btnConverter, Qt::LeftButton);
    amostrador.stop();
  }

  void EsperarConclusao(size_t indice = 0) {
    ASSERT_GT(FObservador.Mensagens.size(), indice);
    const TMensagem& m = FObservador.Mensagens[indice];
    EXPECT_EQ(m.Texto, KConclusao);
    EXPECT_EQ(m.Titulo, QStringLiteral("Quintaval"));
    EXPECT_EQ(m.Icone, QMessageBox::Information);
    EXPECT_EQ(m.Botao, QMessageBox::Ok);
  }

  void EsperarFalha(const QString& texto, size_t indice = 0) {
    ASSERT_GT(FObservador.Mensagens.size(), indice);
    const TMensagem& m = FObservador.Mensagens[indice];
    EXPECT_EQ(m.Texto, texto);
    EXPECT_EQ(m.Titulo, QStringLiteral("Lumetra (XPM -> Base64)"));
    EXPECT_EQ(m.Icone, QMessageBox::Critical);
    EXPECT_EQ(m.Botao, QMessageBox::Ok);
  }

  TObservadorMensagens FObservador;
  std::vector<TAmostra> FAmostras;
};

// What the operator sees for a failure the decoder raises on this payload.
QString FalhaDoDecodificador(const std::optional<std::string>& valor, std::int64_t tamanho) {
  try {
    HexParaBitmap(AnsiParaTexto(valor.value_or("")), tamanho);
  } catch (const std::exception& e) {
    return QString::fromStdString(MensagemDeFalha(e));
  }
  throw std::logic_error("o decodificador aceitou o payload");
}

TEST_F(Conversao, TabelaMistaConverteSoAsAntigasEGuardaCadaUma) {
  const std::vector<TLinhaFoto> antes = {F(0).Antiga(), F(1).Convertida(), F(2).Antiga(), F(3).Antiga(),
                                         F(4).Convertida(), F(10).Antiga(), {"/9j/", 4}};
  Criar(antes);
  Pressionar();

  ASSERT_EQ(FObservador.Mensagens.size(), 1u) << FObservador.Mensagens[0].Texto.toStdString();
  EsperarConclusao();
  const std::vector<TLinhaFoto> depois = {F(0).Convertida(), F(1).Convertida(), F(2).Convertida(), F(3).Convertida(),
                                          F(4).Convertida(), F(10).Convertida(), {"/9j/", 4}};
  EXPECT_EQ(Banco().LerFoto(), Lidas(depois));
  for (const TLinhaLida& l : Banco().LerFoto()) EXPECT_EQ(*l.Tamanho, static_cast<std::int64_t>(l.Valor->size()));

  // One pump per row, after the row's display updates: the counter counts
  // down, the bar follows the record number, the preview shows legacy rows
  // only, the button stays disabled and the busy pointer is up.
  ASSERT_EQ(FAmostras.size(), antes.size());
  for (size_t i = 0; i < antes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FAmostras[i].Contador, QString::number(antes.size() - i - 1));
    EXPECT_EQ(FAmostras[i].Posicao, i + 1);
    EXPECT_EQ(FAmostras[i].PreviaVazia, antes[i].Valor->rfind("/9j/", 0) == 0);
    EXPECT_FALSE(FAmostras[i].BotaoHabilitado);
    EXPECT_TRUE(FAmostras[i].PonteiroEspera);
  }

  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
  EXPECT_EQ(J().cxProgressBar->Maximo(), antes.size());
  EXPECT_EQ(J().cxProgressBar->Posicao(), antes.size());
  EXPECT_EQ(J().cxProgressBar->text(), QStringLiteral("100%"));
  EXPECT_TRUE(J().Image->Vazia());
  EXPECT_TRUE(J().btnConverter->isEnabled());
  EXPECT_TRUE(J().FDConnection->Connected());
}

// An independent decoder agrees that the stored text is the photo, as a JPEG
// of the photo's own size.
TEST_F(Conversao, OTextoGuardadoEUmJpegDaFoto) {
  Criar({F(10).Antiga()});
  Pressionar();
  EsperarConclusao();
  const std::vector<TLinhaLida> linhas = Banco().LerFoto();
  ASSERT_EQ(linhas.size(), 1u);
  const std::string pnm = testes::Executar({"djpeg", "-pnm"}, testes::Executar({"base64", "-d"}, *linhas[0].Valor));
  const std::string ppm = testes::LerArquivo(PastaCorpus() + "/chelsea-inteira.ppm");
  std::istringstream a(pnm), b(ppm);
  std::string ma, mb;
  int wa = 0, ha = 0, wb = 0, hb = 0;
  a >> ma >> wa >> ha;
  b >> mb >> wb >> hb;
  EXPECT_EQ(ma, "P6");
  EXPECT_EQ(wa, wb);
  EXPECT_EQ(ha, hb);
  EXPECT_GT(wa, 0);
}

TEST_F(Conversao, TabelaVazia) {
  Criar({});
  J().Image->Mostrar(HexParaBitmap(AnsiParaTexto(F(1).Hex), F(1).Tamanho).operator*());
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EsperarConclusao();
  EXPECT_TRUE(FAmostras.empty());
  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
  EXPECT_EQ(J().cxProgressBar->Maximo(), 0);
  EXPECT_TRUE(J().Image->Vazia());
  EXPECT_TRUE(J().btnConverter->isEnabled());
}

TEST_F(Conversao, TodasJaConvertidasNadaEGravado) {
  const std::vector<TLinhaFoto> linhas = {F(1).Convertida(), {"/9j/", 4}, F(5).Convertida()};
  Criar(linhas);
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EsperarConclusao();
  EXPECT_EQ(Banco().LerFoto(), Lidas(linhas));
  ASSERT_EQ(FAmostras.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(FAmostras[i].PreviaVazia);
    EXPECT_EQ(FAmostras[i].Contador, QString::number(2 - i));
  }
}

// A row the decoder refuses stops the run at it: rows before it are stored,
// it and every later row keep their legacy payload, the counter shows the
// row before it; pressing again passes over the stored rows and stops there
// again.
TEST_F(Conversao, LinhaRuimNoMeioParaAExecucaoNela) {
  struct TCaso {
    const char* nome;
    TLinhaFoto ruim;
    QString mensagemExata;  // when the text is fixed by the message's own rule
  };
  const TCaso casos[] = {
      {"hexadecimal inválido", {"78DAzz00", 10}, QString()},
      {"fluxo comprimido ruim", {"00112233445566778899", 40}, QString()},
      {"Valor NULL", {std::nullopt, std::nullopt}, QStringLiteral("List index out of bounds (0)")},
      {"Valor vazio", {"", 0}, QStringLiteral("List index out of bounds (0)")},
      {"Tamanho NULL com hexadecimal válido", {F(1).Hex, std::nullopt}, QStringLiteral("List index out of bounds (0)")},
      {"J maiúsculo", {"/9J/" + F(1).Novo.substr(4), 900}, QString()},
      {"branco antes da barra", {" " + F(1).Novo, 900}, QString()},
      // Stored, its empty new payload would leave nothing to read: refused.
      {"imagem sem pixels", {KImagemSemPixels, 68}, QStringLiteral("A foto não tem pixels: largura ou altura 0.")},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    FObservador.Mensagens.clear();
    const std::vector<TLinhaFoto> antes = {F(0).Antiga(), F(1).Antiga(), caso.ruim, F(2).Antiga()};
    Criar(antes);
    const QString mensagem =
        caso.mensagemExata.isEmpty() ? FalhaDoDecodificador(caso.ruim.Valor, caso.ruim.Tamanho.value_or(0)) : caso.mensagemExata;

    for (size_t pressao = 0; pressao < 2; ++pressao) {
      Pressionar();
      ASSERT_EQ(FObservador.Mensagens.size(), pressao + 1);
      EsperarFalha(mensagem, pressao);
      EXPECT_EQ(Banco().LerFoto(), Lidas({F(0).Convertida(), F(1).Convertida(), caso.ruim, F(2).Antiga()}));
      EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("2"));
      EXPECT_EQ(J().cxProgressBar->Posicao(), 2);
      EXPECT_TRUE(J().btnConverter->isEnabled());
      EXPECT_TRUE(J().FDConnection->Connected());
    }
  }
}

// The rows after the current one are converted ahead, within each batch of
// 50: at its turn every row shows its own photo and is stored, in walk
// order; a row that fails stops the run there, wherever it falls in its
// batch, every row before it stored and none after it (their conversions
// made ahead are dropped).
TEST_F(Conversao, ConvertidasAdianteCadaLinhaNaSuaVez) {
  constexpr int KLinhas = 120;
  std::vector<QImage> previas;
  for (int f = 0; f < 10; ++f) previas.push_back(BitmapParaQImage(*HexParaBitmap(AnsiParaTexto(F(f).Hex), F(f).Tamanho)));
  const TLinhaFoto ruim = {"78DAzz00", 10};
  const QString mensagem = FalhaDoDecodificador(ruim.Valor, *ruim.Tamanho);
  // The bad row's place (1-based; 0: none): the first row, the second, the
  // last of a batch, the first of the next, the middle of one, the last.
  for (const int lugar : {0, 1, 2, 50, 51, 77, KLinhas}) {
    SCOPED_TRACE(lugar);
    FObservador.Mensagens.clear();
    std::vector<TLinhaFoto> antes;
    for (int i = 0; i < KLinhas; ++i) antes.push_back(i % 7 == 3 ? F(i % 10).Convertida() : F(i % 10).Antiga());
    if (lugar > 0) antes[lugar - 1] = ruim;
    Criar(antes);
    Pressionar();

    ASSERT_EQ(FObservador.Mensagens.size(), 1u);
    const int feitas = lugar > 0 ? lugar - 1 : KLinhas;
    if (lugar > 0) {
      EsperarFalha(mensagem);
    } else {
      EsperarConclusao();
    }
    std::vector<TLinhaFoto> depois = antes;
    for (int i = 0; i < feitas; ++i) depois[i] = F(i % 10).Convertida();
    EXPECT_EQ(Banco().LerFoto(), Lidas(depois));

    ASSERT_EQ(FAmostras.size(), static_cast<size_t>(feitas));
    for (int i = 0; i < feitas; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(FAmostras[i].Contador, QString::number(KLinhas - i - 1));
      EXPECT_EQ(FAmostras[i].Posicao, i + 1);
      if (i % 7 == 3) {
        EXPECT_TRUE(FAmostras[i].PreviaVazia);
      } else {
        EXPECT_TRUE(FAmostras[i].Previa == previas[i % 10]);
      }
    }
    EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(KLinhas - feitas));
    EXPECT_TRUE(J().btnConverter->isEnabled());
  }
}

TEST_F(Conversao, ReparadaALinhaRuimANovaPressaoTermina) {
  Criar({F(0).Antiga(), {"78DAzz00", 10}, F(2).Antiga()});
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("2"));
  Banco().SQL("UPDATE Foto SET Valor = '" + F(3).Hex + "', Tamanho = " + std::to_string(F(3).Tamanho) + " WHERE Id = 2;\n");
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 2u);
  EsperarConclusao(1);
  EXPECT_EQ(Banco().LerFoto(), Lidas({F(0).Convertida(), F(3).Convertida(), F(2).Convertida()}));
}

// Every press reconnects and walks the whole table from its first row: a
// second press writes nothing, and a legacy row added meanwhile is converted.
TEST_F(Conversao, NovaPressaoDepoisDoSucessoReconectaEPercorreTudo) {
  Criar({F(0).Antiga(), F(1).Convertida()});
  Pressionar();
  EsperarConclusao(0);
  const std::vector<TLinhaLida> depoisDaPrimeira = Banco().LerFoto();

  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 2u);
  EsperarConclusao(1);
  EXPECT_EQ(Banco().LerFoto(), depoisDaPrimeira);
  EXPECT_EQ(FAmostras.size(), 2u);

  Banco().SQL("INSERT INTO Foto (Id, Valor, Tamanho) VALUES (3, '" + F(5).Hex + "', " + std::to_string(F(5).Tamanho) + ");\n");
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 3u);
  EsperarConclusao(2);
  EXPECT_EQ(Banco().LerFoto(), Lidas({F(0).Convertida(), F(1).Convertida(), F(5).Convertida()}));
  EXPECT_EQ(J().cxProgressBar->Maximo(), 3);
}

TEST_F(Conversao, ColunaAusenteNomeiaOComponenteDaTabela) {
  Banco().Novo();
  Banco().SQL("CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Valor TEXT);\n"
              "INSERT INTO Foto (Id, Valor) VALUES (1, '" + F(1).Novo + "');\n"
              "INSERT INTO Foto (Id, Valor) VALUES (2, '" + F(0).Hex + "');\n");
  Apontar();
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EsperarFalha(QStringLiteral("FDTable: Field 'Tamanho' not found."));
  // The converted first row never reads Tamanho; the second stops the walk.
  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("1"));
}

TEST_F(Conversao, SemTabelaFotoAConexaoFicaAberta) {
  Banco().Novo();
  Banco().SQL("CREATE TABLE Outra (Id INTEGER PRIMARY KEY);\n");
  Apontar();
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EXPECT_TRUE(FObservador.Mensagens[0].Texto.startsWith(QStringLiteral("[Lumetra][Phys][ODBC]")))
      << FObservador.Mensagens[0].Texto.toStdString();
  EXPECT_TRUE(J().FDConnection->Connected());
  EXPECT_TRUE(J().btnConverter->isEnabled());
}

TEST_F(Conversao, ConexaoRecusadaNaoTocaEmNada) {
  J().edtHost->setText(QString::fromStdString(Banco().Host()));
#if defined(LUMETRA_TESTE_POSTGRES) || defined(LUMETRA_TESTE_TDS)
  J().edtNomeBanco->setText(QStringLiteral("banco_que_nao_existe"));
#else
  J().edtNomeBanco->setText(QStringLiteral("/pasta/que/nao/existe/fotos.db"));
#endif
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EXPECT_TRUE(FObservador.Mensagens[0].Texto.startsWith(QStringLiteral("[Lumetra][Phys][ODBC]")))
      << FObservador.Mensagens[0].Texto.toStdString();
  EXPECT_FALSE(J().FDConnection->Connected());
  EXPECT_TRUE(FAmostras.empty());
  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
}

#ifdef LUMETRA_TESTE_TDS
// A long run leaves nothing behind on the server. Over 1,000 legacy rows the
// session holds the few statements the walk repeats prepared (the count, the
// position, the UPDATE, the read from the last key), never more as the run
// goes on, and none once the table is closed, the connection still open.
TEST_F(Conversao, LongaExecucaoNaoDeixaPreparadosNoServidor) {
  constexpr std::size_t KLinhas = 1000;
  Criar(std::vector<TLinhaFoto>(KLinhas, F(1).Antiga()));
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u) << FObservador.Mensagens[0].Texto.toStdString();
  EsperarConclusao();
  EXPECT_EQ(Banco().LerFoto(), Lidas(std::vector<TLinhaFoto>(KLinhas, F(1).Convertida())));
  const auto sessoes = Banco().ServidorTDS()->Preparados();
  ASSERT_EQ(sessoes.size(), 1u);
  EXPECT_GE(sessoes.begin()->second.Maximo, 1);
  EXPECT_LE(sessoes.begin()->second.Maximo, 10);
  J().FDTable->Close();
  EXPECT_TRUE(J().FDConnection->Connected());
  EXPECT_EQ(Banco().ServidorTDS()->Preparados().begin()->second.Vivos, 0);
}
#endif

// Closing the window during a run lets the run finish and show its box; the
// window closes once the press is over.
TEST_F(Conversao, FecharDuranteAExecucaoEsperaOFim) {
  Criar({F(0).Antiga(), F(1).Antiga(), F(2).Antiga()});
  bool aindaVisivelNaCaixa = false;
  FObservador.AoExibir = [&](const TMensagem&) { aindaVisivelNaCaixa = J().isVisible(); };
  QTimer::singleShot(0, &J(), [this] { EXPECT_FALSE(J().close()); });
  Pressionar();
  ASSERT_EQ(FObservador.Mensagens.size(), 1u);
  EsperarConclusao();
  EXPECT_TRUE(aindaVisivelNaCaixa);
  EXPECT_EQ(Banco().LerFoto(), Lidas({F(0).Convertida(), F(1).Convertida(), F(2).Convertida()}));
  QTRY_VERIFY(!J().isVisible());
}

}  // namespace
