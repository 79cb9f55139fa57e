#include "Principal_U.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "Aplicacao.h"
#include "PayloadFoto.h"
#include "PonteiroEspera.h"

TPrincipal* Principal = nullptr;

// ---------------------------------------------------------------- progress bar

TBarraProgresso::TBarraProgresso(QWidget* pai) : QProgressBar(pai) {
  setRange(0, KEscala);
  setTextVisible(true);
  Atualizar();
}

void TBarraProgresso::SetMaximo(double maximo) {
  FMaximo = maximo;
  Atualizar();
}

void TBarraProgresso::SetPosicao(double posicao) {
  FPosicao = posicao;
  Atualizar();
}

int TBarraProgresso::Percentual() const { return PercentualFeito(FPosicao, FMaximo); }

QString TBarraProgresso::text() const {
  return QString::number(Percentual()) + QLatin1Char('%');
}

void TBarraProgresso::Atualizar() {
  setValue(static_cast<int>(std::lround(ParteFeita(FPosicao, FMaximo) * KEscala)));
  update();  // the text may change while the drawn step does not
}

// --------------------------------------------------------------------- preview

QImage BitmapParaQImage(const TBitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return {};
  QImage quadro(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint32_t* origem = bitmap.ScanLine(y);
    auto* destino = reinterpret_cast<QRgb*>(quadro.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::uint32_t cor = origem[x];  // $00BBGGRR
      destino[x] = qRgb(static_cast<int>(cor & 0xFF), static_cast<int>((cor >> 8) & 0xFF),
                        static_cast<int>((cor >> 16) & 0xFF));
    }
  }
  return quadro;
}

TImagem::TImagem(QWidget* pai) : QWidget(pai) {}

void TImagem::Mostrar(const TBitmap& bitmap) {
  FQuadro = BitmapParaQImage(bitmap);
  update();
}

void TImagem::Limpar() {
  FQuadro = QImage();
  update();
}

void TImagem::paintEvent(QPaintEvent* /*evento*/) {
  if (FQuadro.isNull()) return;
  QPainter pintor(this);
  pintor.setRenderHint(QPainter::SmoothPixmapTransform, false);
  pintor.drawImage(rect(), FQuadro);
}

// ------------------------------------------------------------------------ run

// Labels size themselves to their text, never narrower than their design
// width, so no caption is cut whatever the font's exact metrics.
static void AjustarLargura(QLabel* rotulo, int larguraMinima) {
  rotulo->resize(std::max(larguraMinima, rotulo->fontMetrics().horizontalAdvance(rotulo->text())), rotulo->height());
}

// The counter's number, as a plain decimal integer.
static void EscreverContador(QLabel* contador, int restantes) {
  contador->setText(QString::number(restantes));
  AjustarLargura(contador, 6);
}

// The window's widgets as the run's display: the bar, the counter, the
// preview, and one pass of the message loop per row. The record goes to
// standard error, for a terminal the program was started from or the
// desktop session's log.
class TExibicaoJanela : public IExibicaoCorrida {
public:
  explicit TExibicaoJanela(TPrincipal& janela) : FJanela(janela) {}
  void DefinirMaximo(double maximo) override { FJanela.cxProgressBar->SetMaximo(maximo); }
  void DefinirPosicao(double posicao) override { FJanela.cxProgressBar->SetPosicao(posicao); }
  void MostrarRestantes(int restantes) override { EscreverContador(FJanela.lblFotosRestantes, restantes); }
  void MostrarFoto(const TBitmap& bitmap) override { FJanela.Image->Mostrar(bitmap); }
  void LimparFoto() override { FJanela.Image->Limpar(); }
  void Bombear() override { QCoreApplication::processEvents(); }
  void Registrar(const std::string& linha) override { RegistrarNoErroPadrao(linha); }

private:
  TPrincipal& FJanela;
};

// The button disabled for the press's whole length.
void TPrincipal::IniciarPressao() {
  btnConverter->setEnabled(false);
  FEmExecucao = true;
}

// Enabled again on every path; a close asked for meanwhile is carried out once
// the press is over.
void TPrincipal::EncerrarPressao() {
  btnConverter->setEnabled(true);
  FEmExecucao = false;
  if (FFecharPendente) {
    FFecharPendente = false;
    // Queued, so that a failure box shown after the press comes first.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TPrincipal::btnConverterClick(QObject* /*Sender*/) {
  IniciarPressao();
  struct TFimDaPressao {
    TPrincipal& Janela;
    ~TFimDaPressao() { Janela.EncerrarPressao(); }
  } fim{*this};
  TExibicaoJanela exibicao(*this);
  TCorrida corrida(*FDConnection, *FDTable, exibicao);
  if (corrida.Executar(edtHost->text().toStdU16String(), edtNomeBanco->text().toStdU16String()))
    ExibirMensagem({QString::fromUtf8(KMsgConclusao), QString::fromUtf8(KTituloConclusao),
                    QMessageBox::Information, QMessageBox::Ok});
}

// --------------------------------------------------------------------- window

TPrincipal::TPrincipal(QWidget* pai)
    : QWidget(pai, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Principal"));
  setWindowTitle(KTituloAplicacao);
  setWindowIcon(IconePrograma());
  setFont(FonteJanela());
  setAutoFillBackground(true);
  setFixedSize(457, 171);

  FRotuloHost = new QLabel(QStringLiteral("Host SQL Server"), this);
  FRotuloHost->setObjectName(QStringLiteral("edtHostRotulo"));
  FRotuloHost->setGeometry(24, 16, 79, 13);
  AjustarLargura(FRotuloHost, 79);

  edtHost = new QLineEdit(this);
  edtHost->setObjectName(QStringLiteral("edtHost"));
  edtHost->setGeometry(24, 32, 193, 21);
  edtHost->setPlaceholderText(QStringLiteral("SERVIDOR\\SQL2017"));
  FRotuloHost->setBuddy(edtHost);

  btnConverter = new QPushButton(QStringLiteral("Converter"), this);
  btnConverter->setObjectName(QStringLiteral("btnConverter"));
  btnConverter->setGeometry(24, 67, 75, 25);
  // Not the default button: Enter in a field never starts a run.
  btnConverter->setAutoDefault(false);
  btnConverter->setDefault(false);

  FRotuloNomeBanco = new QLabel(QStringLiteral("Nome Banco Dados"), this);
  FRotuloNomeBanco->setObjectName(QStringLiteral("edtNomeBancoRotulo"));
  FRotuloNomeBanco->setGeometry(240, 16, 92, 13);
  AjustarLargura(FRotuloNomeBanco, 92);

  edtNomeBanco = new QLineEdit(this);
  edtNomeBanco->setObjectName(QStringLiteral("edtNomeBanco"));
  edtNomeBanco->setGeometry(240, 32, 193, 21);
  edtNomeBanco->setPlaceholderText(QStringLiteral("Restaurante"));
  FRotuloNomeBanco->setBuddy(edtNomeBanco);

  FDConnection = std::make_unique<TConexao>();
  FDTable = std::make_unique<TTabela>(*FDConnection);
  FDTable->Name = "FDTable";
  FDTable->TableName = u"Foto";
  FDTable->UpdateTableName = u"Foto";

  cxProgressBar = new TBarraProgresso(this);
  cxProgressBar->setObjectName(QStringLiteral("cxProgressBar"));
  cxProgressBar->setFocusPolicy(Qt::NoFocus);
  cxProgressBar->setGeometry(24, 128, 409, cxProgressBar->sizeHint().height());

  lblTextoFotosRestantes = new QLabel(QStringLiteral("Fotos restantes:  "), this);
  lblTextoFotosRestantes->setObjectName(QStringLiteral("lblTextoFotosRestantes"));
  lblTextoFotosRestantes->setFont(FonteJanela(TPesoFonte::Negrito));
  lblTextoFotosRestantes->setGeometry(24, 101, 98, 13);
  AjustarLargura(lblTextoFotosRestantes, 98);

  lblFotosRestantes = new QLabel(QStringLiteral("0"), this);
  lblFotosRestantes->setObjectName(QStringLiteral("lblFotosRestantes"));
  lblFotosRestantes->setGeometry(128, 101, 6, 13);
  EscreverContador(lblFotosRestantes, 0);

  Image = new TImagem(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setGeometry(366, 70, 65, 52);

  setTabOrder(edtHost, btnConverter);
  setTabOrder(btnConverter, edtNomeBanco);
  edtHost->setFocus();

  connect(btnConverter, &QPushButton::clicked, this, [this] { TratarEvento([this] { btnConverterClick(btnConverter); }); });

  FPonteiro = std::make_unique<TPonteiroEspera>();
  DefinirOcupado(FPonteiro.get());
  Principal = this;
}

TPrincipal::~TPrincipal() {
  // The table before the connection it runs on; the pointer outlives both.
  FDTable.reset();
  FDConnection.reset();
  DefinirOcupado(nullptr);
  if (Principal == this) Principal = nullptr;
}

void TPrincipal::showEvent(QShowEvent* evento) {
  if (!FCentralizada) {
    FCentralizada = true;
    if (QScreen* tela = screen()) {
      const QRect area = tela->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QWidget::showEvent(evento);
}

void TPrincipal::closeEvent(QCloseEvent* evento) {
  if (FEmExecucao) {
    // The run goes on to its end; the window closes after it.
    FFecharPendente = true;
    evento->ignore();
    return;
  }
  QWidget::closeEvent(evento);
}
