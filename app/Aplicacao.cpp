#include "Aplicacao.h"

#include <QFile>
#include <QFontDatabase>
#include <QPushButton>

#include <utility>

#include "Falha.h"

namespace {

TExibidor& ExibidorAtual() {
  static TExibidor exibidor;
  return exibidor;
}

void ExibirModal(const TMensagem& mensagem) {
  QMessageBox caixa(mensagem.Icone, mensagem.Titulo, mensagem.Texto, mensagem.Botao,
                    QApplication::activeWindow());
  caixa.exec();
}

// Debian's fonts-wine: metric-compatible with Tahoma, so the fixed layout fits.
const char* const KArquivosTahoma[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

// True when the Tahoma in use is fonts-wine's, loaded here.
bool CarregarTahoma() {
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) return false;
  bool carregada = false;
  for (const char* arquivo : KArquivosTahoma)
    carregada = QFontDatabase::addApplicationFont(QString::fromUtf8(arquivo)) >= 0 || carregada;
  return carregada;
}

}  // namespace

void ExibirMensagem(const TMensagem& mensagem) {
  if (ExibidorAtual())
    ExibidorAtual()(mensagem);
  else
    ExibirModal(mensagem);
}

TExibidor DefinirExibidor(TExibidor exibidor) {
  return std::exchange(ExibidorAtual(), std::move(exibidor));
}

void ExibirFalha(const std::exception& falha) {
  const std::string texto = MensagemDeFalha(falha);
  ExibirMensagem({QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size())),
                  QApplication::applicationDisplayName(),
                  QMessageBox::Critical, QMessageBox::Ok});
}

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  setWindowIcon(IconePrograma());
  setFont(FonteJanela());  // the message boxes speak in the window's font
}

bool TAplicacao::notify(QObject* receptor, QEvent* evento) {
  try {
    return QApplication::notify(receptor, evento);
  } catch (const std::exception& falha) {
    // The failure ended whatever the event started; the program goes on idle.
    ExibirFalha(falha);
    return false;
  }
}

QString NomeRecursoEstilo(const QString& nome) {
  QString recurso = nome.toUpper();
  recurso.remove(QLatin1Char(' '));
  return recurso;
}

bool AplicarEstilo(QApplication& aplicacao, const QString& nome) {
  QFile arquivo(QStringLiteral(":/estilos/") + NomeRecursoEstilo(nome));
  if (nome.isEmpty() || !arquivo.open(QIODevice::ReadOnly)) {
    ExibirMensagem({QStringLiteral("Style '%1' not found").arg(nome), QStringLiteral("Lumetra"),
                    QMessageBox::Critical, QMessageBox::Close});
    return false;
  }
  aplicacao.setStyleSheet(QString::fromUtf8(arquivo.readAll()));
  return true;
}

QFont FonteJanela(TPesoFonte peso) {
  static const bool tahomaWine = CarregarTahoma();
  QFont fonte(QStringLiteral("Tahoma"));
  fonte.setPixelSize(11);
  if (peso == TPesoFonte::Negrito) {
    fonte.setBold(true);
    // fonts-wine's bold face carries its weight only in its embedded bitmaps
    // (its outlines are the regular ones, wider): draw it from those.
    if (tahomaWine) fonte.setStyleStrategy(QFont::NoAntialias);
  }
  return fonte;
}

QIcon IconePrograma() {
  QIcon icone;
  for (int lado : {256, 128, 96, 72, 64, 48, 32, 24, 16})
    icone.addFile(QStringLiteral(":/icones/lumetra-%1.png").arg(lado), QSize(lado, lado));
  return icone;
}
