// The window as the operator meets it, start-up's look, the failure box and
// the busy pointer: real widgets on the offscreen platform.
#include <chrono>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "JanelaTeste.h"
#include "Aplicacao.h"
#include "Comum.h"
#include "Observador.h"
#include "PonteiroEspera.h"
#include "Principal_U.h"

namespace {

using namespace std::chrono_literals;

class Janela : public TJanelaTeste {};

TEST_F(Janela, FormaDaJanelaComoDesenhada) {
  EXPECT_EQ(J().windowTitle(), QStringLiteral("Lumetra (XPM -> Base64)"));
  EXPECT_EQ(Principal, &J());
  EXPECT_EQ(J().size(), QSize(457, 171));
  // Sizes are device-independent: on a denser screen every pixel is scaled.
  EXPECT_DOUBLE_EQ(J().devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
  EXPECT_EQ(J().grab().size(), QSize(457, 171) * J().devicePixelRatioF());
  EXPECT_EQ(J().minimumSize(), QSize(457, 171));
  EXPECT_EQ(J().maximumSize(), QSize(457, 171));
  const Qt::WindowFlags flags = J().windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  struct TCaso {
    QWidget* componente;
    QRect geometria;
  };
  const TCaso casos[] = {
      {J().RotuloHost(), QRect(24, 16, 79, 13)},
      {J().edtHost, QRect(24, 32, 193, 21)},
      {J().btnConverter, QRect(24, 67, 75, 25)},
      {J().RotuloNomeBanco(), QRect(240, 16, 92, 13)},
      {J().edtNomeBanco, QRect(240, 32, 193, 21)},
      {J().lblTextoFotosRestantes, QRect(24, 101, 98, 13)},
      {J().lblFotosRestantes, QRect(128, 101, 6, 13)},
      {J().Image, QRect(366, 70, 65, 52)},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.componente->objectName().toStdString());
    const QRect g = caso.componente->geometry();
    EXPECT_EQ(g.topLeft(), caso.geometria.topLeft());
    EXPECT_EQ(g.height(), caso.geometria.height());
    // Labels size themselves to their text, never below the design width.
    if (qobject_cast<QLabel*>(caso.componente))
      EXPECT_GE(g.width(), caso.geometria.width());
    else
      EXPECT_EQ(g.width(), caso.geometria.width());
  }
  EXPECT_EQ(J().cxProgressBar->geometry().topLeft(), QPoint(24, 128));
  EXPECT_EQ(J().cxProgressBar->width(), 409);
  EXPECT_EQ(J().cxProgressBar->height(), J().cxProgressBar->sizeHint().height());
  // Everything inside the client area, the bar's bottom included.
  for (QWidget* w : J().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(J().rect().contains(w->geometry())) << w->objectName().toStdString();
}

TEST_F(Janela, TextosEEstadoInicial) {
  EXPECT_EQ(J().RotuloHost()->text(), QStringLiteral("Host SQL Server"));
  EXPECT_EQ(J().RotuloNomeBanco()->text(), QStringLiteral("Nome Banco Dados"));
  EXPECT_EQ(J().RotuloHost()->buddy(), J().edtHost);
  EXPECT_EQ(J().RotuloNomeBanco()->buddy(), J().edtNomeBanco);
  EXPECT_EQ(J().btnConverter->text(), QStringLiteral("Converter"));
  EXPECT_EQ(J().lblTextoFotosRestantes->text(), QStringLiteral("Fotos restantes:  "));
  EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
  EXPECT_TRUE(J().edtHost->text().isEmpty());
  EXPECT_TRUE(J().edtNomeBanco->text().isEmpty());
  EXPECT_EQ(J().edtHost->placeholderText(), QStringLiteral("SERVIDOR\\SQL2017"));
  EXPECT_EQ(J().edtNomeBanco->placeholderText(), QStringLiteral("Restaurante"));
  EXPECT_TRUE(J().Image->Vazia());
  EXPECT_EQ(J().cxProgressBar->Maximo(), 100);
  EXPECT_EQ(J().cxProgressBar->Posicao(), 0);
  EXPECT_EQ(J().cxProgressBar->text(), QStringLiteral("0%"));
  EXPECT_TRUE(J().cxProgressBar->isTextVisible());
  EXPECT_EQ(J().cxProgressBar->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(J().btnConverter->isEnabled());
  EXPECT_FALSE(J().btnConverter->isDefault());
  EXPECT_FALSE(J().btnConverter->autoDefault());
  EXPECT_FALSE(J().FDConnection->Connected());
  EXPECT_EQ(J().FDTable->Name, "FDTable");
  EXPECT_TRUE(J().FDTable->TableName == u"Foto");
  EXPECT_TRUE(J().FDTable->UpdateTableName == u"Foto");

  EXPECT_EQ(QFontInfo(J().font()).family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(J().font().pixelSize(), 11);
  EXPECT_TRUE(J().lblTextoFotosRestantes->font().bold());
  EXPECT_FALSE(J().lblFotosRestantes->font().bold());
  EXPECT_EQ(J().lblTextoFotosRestantes->font().pixelSize(), 11);

  const QList<QSize> tamanhos = J().windowIcon().availableSizes();
  for (int lado : {256, 128, 96, 72, 64, 48, 32, 24, 16}) EXPECT_TRUE(tamanhos.contains(QSize(lado, lado))) << lado;
}

TEST_F(Janela, CentralizadaAoAbrir) {
  const QRect area = J().screen()->availableGeometry();
  const QPoint centro = J().geometry().center();
  EXPECT_LE(std::abs(centro.x() - area.center().x()), 2);
  EXPECT_LE(std::abs(centro.y() - area.center().y()), 2);
}

TEST_F(Janela, FocoComecaNoHostETabSegueHostBotaoBanco) {
  J().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&J()));
  EXPECT_EQ(QApplication::focusWidget(), J().edtHost);
  QWidget* esperados[] = {J().btnConverter, J().edtNomeBanco, J().edtHost, J().btnConverter};
  for (QWidget* esperado : esperados) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), esperado) << esperado->objectName().toStdString();
  }
}

TEST_F(Janela, EnterNumCampoNaoComecaUmaExecucao) {
  TObservadorMensagens observador;
  J().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&J()));
  QTest::keyClicks(J().edtHost, QStringLiteral("localhost"));
  QTest::keyClick(J().edtHost, Qt::Key_Return);
  J().edtNomeBanco->setFocus();
  QTest::keyClicks(J().edtNomeBanco, QStringLiteral("banco"));
  QTest::keyClick(J().edtNomeBanco, Qt::Key_Enter);
  QCoreApplication::processEvents();
  EXPECT_TRUE(observador.Mensagens.empty());
  EXPECT_FALSE(J().FDConnection->Connected());
}

// An empty field stops the press before the connection is touched; only a
// field of length 0 counts as empty.
TEST_F(Janela, CamposVaziosDaoUmaMensagemEReabilitamOBotao) {
  const std::pair<QString, QString> casos[] = {{"", ""}, {"", "Restaurante"}, {"localhost", ""}, {"", "   "}};
  for (const auto& [host, banco] : casos) {
    SCOPED_TRACE((host + "|" + banco).toStdString());
    TObservadorMensagens observador;
    bool desabilitadoDuranteACaixa = false;
    observador.AoExibir = [&](const TMensagem&) { desabilitadoDuranteACaixa = !J().btnConverter->isEnabled(); };
    J().edtHost->setText(host);
    J().edtNomeBanco->setText(banco);
    QTest::mouseClick(J().btnConverter, Qt::LeftButton);
    ASSERT_EQ(observador.Mensagens.size(), 1u);
    const TMensagem& m = observador.Mensagens[0];
    EXPECT_EQ(m.Texto, QStringLiteral("Informe o Host do SQL Server e o nome do Banco de Dados!"));
    EXPECT_EQ(m.Titulo, KTituloAplicacao);
    EXPECT_EQ(m.Icone, QMessageBox::Critical);
    EXPECT_EQ(m.Botao, QMessageBox::Ok);
    // The button's clean-up runs before the failure box is shown.
    EXPECT_FALSE(desabilitadoDuranteACaixa);
    EXPECT_TRUE(J().btnConverter->isEnabled());
    EXPECT_FALSE(J().FDConnection->Connected());
    EXPECT_TRUE(J().FDConnection->Params().end() ==
                std::find_if(J().FDConnection->Params().begin(), J().FDConnection->Params().end(),
                             [](const auto& p) { return p.first == u"Server"; }));
  }
}

TEST_F(Janela, CamposEmBrancoPassamPelaVerificacao) {
  // No driver of the SQL Server list registered: the connection is refused
  // at once by the driver manager, whatever the machine has installed.
  testes::TPastaTemporaria pasta("lumetra-app-sem-driver");
  testes::ConfigurarODBC(pasta.Caminho(), {});
  TObservadorMensagens observador;
  J().edtHost->setText(QStringLiteral("   "));
  J().edtNomeBanco->setText(QStringLiteral("   "));
  QTest::mouseClick(J().btnConverter, Qt::LeftButton);
  // The blanks went to the connection as typed: the host untrimmed, the
  // database removed; the connection's own failure is what the operator sees.
  bool temServidor = false, temBanco = false;
  for (const auto& [nome, valor] : J().FDConnection->Params()) {
    if (nome == u"Server") temServidor = valor == u"   ";
    if (nome == u"Database") temBanco = true;
  }
  EXPECT_TRUE(temServidor);
  EXPECT_FALSE(temBanco);
  ASSERT_EQ(observador.Mensagens.size(), 1u);
  EXPECT_NE(observador.Mensagens[0].Texto, QStringLiteral("Informe o Host do SQL Server e o nome do Banco de Dados!"));
  EXPECT_TRUE(observador.Mensagens[0].Texto.startsWith(QStringLiteral("[Lumetra][Phys][ODBC]")))
      << observador.Mensagens[0].Texto.toStdString();
  EXPECT_TRUE(J().btnConverter->isEnabled());
}

TEST_F(Janela, FecharComAJanelaOciosaFechaDeUmaVez) {
  EXPECT_TRUE(J().close());
  EXPECT_FALSE(J().isVisible());
}

// --------------------------------------------------------------- the preview

TBitmap Quadrantes() {
  TBitmap b;
  b.SetSize(2, 2);
  b.SetPixel(0, 0, 0x0000FF);  // red ($00BBGGRR)
  b.SetPixel(1, 0, 0x00FF00);  // green
  b.SetPixel(0, 1, 0xFF0000);  // blue
  b.SetPixel(1, 1, 0x102030);
  b.Transparent = true;        // the preview draws it opaque all the same
  return b;
}

TEST_F(Janela, PreviaEsticaSemProporcaoEDesenhaCadaPixelComoGuardado) {
  TBitmap b = Quadrantes();
  J().Image->Mostrar(b);
  b.SetPixel(0, 0, 0xFFFFFF);  // its own copy: later changes do not show
  const QImage quadro = J().Image->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(quadro.size(), QSize(65, 52) * J().Image->devicePixelRatioF());
  const QRgb vermelho = qRgb(255, 0, 0), verde = qRgb(0, 255, 0), azul = qRgb(0, 0, 255), outra = qRgb(0x30, 0x20, 0x10);
  const int w = quadro.width(), h = quadro.height();
  EXPECT_EQ(quadro.pixel(0, 0), vermelho);
  EXPECT_EQ(quadro.pixel(w - 1, 0), verde);
  EXPECT_EQ(quadro.pixel(0, h - 1), azul);
  EXPECT_EQ(quadro.pixel(w - 1, h - 1), outra);
  // Nearest pixel only: every drawn pixel is one of the four, no blends.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = quadro.pixel(x, y);
      ASSERT_TRUE(p == vermelho || p == verde || p == azul || p == outra) << x << "," << y;
    }
  J().Image->Limpar();
  EXPECT_TRUE(J().Image->Vazia());
}

TEST(Previa, ConversaoDeCoresBGRParaRGB) {
  const TBitmap b = Quadrantes();
  const QImage q = BitmapParaQImage(b);
  EXPECT_EQ(q.format(), QImage::Format_RGB32);
  EXPECT_EQ(q.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(q.pixel(1, 1), qRgb(0x30, 0x20, 0x10));
  EXPECT_TRUE(BitmapParaQImage(TBitmap()).isNull());
}

// ----------------------------------------------------------- progress bar

TEST(BarraProgresso, PercentualEPosicaoForaDaFaixa) {
  struct TCaso {
    double maximo, posicao;
    int percentual;
  };
  const TCaso casos[] = {
      {100, 0, 0}, {10, 5, 50},   {3, 1, 33}, {3, 2, 66}, {3, 3, 100},
      {10, 15, 100}, {10, -3, 0}, {0, 0, 0},  {0, 1, 0},  {100, 29, 29},
  };
  TBarraProgresso barra(nullptr);
  for (const TCaso& c : casos) {
    barra.SetMaximo(c.maximo);
    barra.SetPosicao(c.posicao);
    EXPECT_EQ(barra.Percentual(), c.percentual) << c.maximo << " " << c.posicao;
    EXPECT_EQ(barra.text(), QString::number(c.percentual) + "%");
    EXPECT_EQ(barra.Posicao(), c.posicao);
    EXPECT_GE(barra.value(), barra.minimum());
    EXPECT_LE(barra.value(), barra.maximum());
  }
}

// ----------------------------------------------------- start-up's look

TEST(Estilo, IcebergClassicoVemDoRecursoDoPrograma) {
  EXPECT_EQ(NomeRecursoEstilo(QStringLiteral("Iceberg Classico")), QStringLiteral("ICEBERGCLASSICO"));
  TObservadorMensagens observador;
  qApp->setStyleSheet(QString());
  EXPECT_TRUE(AplicarEstilo(*qApp, KEstiloPadrao));
  EXPECT_TRUE(observador.Mensagens.empty());
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  qApp->setStyleSheet(QString());
}

TEST(Estilo, EstiloAusenteAvisaComFecharESegueSemEstilo) {
  TObservadorMensagens observador;
  qApp->setStyleSheet(QString());
  EXPECT_FALSE(AplicarEstilo(*qApp, QStringLiteral("Outono Moderno")));
  ASSERT_EQ(observador.Mensagens.size(), 1u);
  EXPECT_EQ(observador.Mensagens[0].Texto, QStringLiteral("Style 'Outono Moderno' not found"));
  EXPECT_EQ(observador.Mensagens[0].Botao, QMessageBox::Close);
  EXPECT_EQ(observador.Mensagens[0].Icone, QMessageBox::Critical);
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// -------------------------------------------------- the top-level handler

// An object whose event handling fails with a given failure, as a click
// handler does; the application's notify() is what shows it.
class TFalhaNoEvento : public QObject {
public:
  std::function<void()> Falhar;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) Falhar();
    return QObject::event(e);
  }
};

TEST(TratadorDeFalhas, RegraDoPontoFinalEMensagemMaisInterna) {
  struct TCaso {
    std::function<void()> falhar;
    QString esperado;
  };
  const TCaso casos[] = {
      {[] { throw std::runtime_error("Caracter inválido para conversão G0"); }, "Caracter inválido para conversão G0."},
      {[] { throw std::runtime_error("Informe o Host!"); }, "Informe o Host!"},
      {[] { throw std::runtime_error("fim."); }, "fim."},
      {[] { throw std::runtime_error("List index out of bounds (0)"); }, "List index out of bounds (0)"},
      {[] { throw std::runtime_error("[Lumetra][Phys][ODBC][driver]recusado]"); }, "[Lumetra][Phys][ODBC][driver]recusado]."},
      {[] { throw std::runtime_error("JPEG error #42"); }, "JPEG error #42."},
      {[] { throw std::runtime_error("Por quê?"); }, "Por quê?."},
      {[] { throw std::runtime_error("vírgula,"); }, "vírgula,"},
      {[] { throw std::runtime_error("ação"); }, "ação."},
      {[] { throw std::runtime_error(""); }, ""},
      // A NUL is a character of the message like any other: the last one,
      // below the full stop, gets none; one before the end is kept.
      {[] { throw EFalha(std::string("Caracter inválido para conversão A\0", 37)); },
       QString::fromUtf8("Caracter inválido para conversão A\0", 37)},
      {[] { throw EFalha(std::string("Caracter inválido para conversão \0A", 37)); },
       QString::fromUtf8("Caracter inválido para conversão \0A.", 38)},
      {[] {
         try {
           throw std::runtime_error("data error");
         } catch (...) {
           std::throw_with_nested(std::runtime_error("FDTable: de fora"));
         }
       },
       "data error."},
      {[] {
         try {
           throw std::runtime_error("");
         } catch (...) {
           std::throw_with_nested(std::runtime_error("de fora"));
         }
       },
       "de fora."},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.esperado.toStdString());
    TObservadorMensagens observador;
    TFalhaNoEvento objeto;
    objeto.Falhar = caso.falhar;
    QEvent evento(QEvent::User);
    QCoreApplication::sendEvent(&objeto, &evento);
    ASSERT_EQ(observador.Mensagens.size(), 1u);
    EXPECT_EQ(observador.Mensagens[0].Texto, caso.esperado);
    EXPECT_EQ(observador.Mensagens[0].Titulo, QStringLiteral("Lumetra (XPM -> Base64)"));
    EXPECT_EQ(observador.Mensagens[0].Icone, QMessageBox::Critical);
    EXPECT_EQ(observador.Mensagens[0].Botao, QMessageBox::Ok);
  }
}

// -------------------------------------------------------------- busy pointer

bool PonteiroDeEspera() {
  return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

TEST(PonteiroEspera, MostradoDuranteOperacoesERestauradoDepoisDe50ms) {
  TPonteiroEspera ponteiro;
  ASSERT_FALSE(PonteiroDeEspera());
  // Nested operations close together keep the pointer without flicker.
  ponteiro.InicioOperacao();
  ponteiro.InicioOperacao();
  EXPECT_TRUE(PonteiroDeEspera());
  ponteiro.FimOperacao();
  std::this_thread::sleep_for(80ms);
  QCoreApplication::processEvents();
  EXPECT_TRUE(PonteiroDeEspera()) << "an operation is still running";
  ponteiro.FimOperacao();
  const auto fim = std::chrono::steady_clock::now();
  QCoreApplication::processEvents();
  if (std::chrono::steady_clock::now() - fim < 40ms) {
    EXPECT_TRUE(PonteiroDeEspera());
  }
  while (PonteiroDeEspera() && std::chrono::steady_clock::now() - fim < 5s) QTest::qWait(5);
  EXPECT_FALSE(PonteiroDeEspera());
  EXPECT_GE(std::chrono::steady_clock::now() - fim, 50ms);
  EXPECT_FALSE(ponteiro.Ativo());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
