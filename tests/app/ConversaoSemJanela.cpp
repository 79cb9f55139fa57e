// lumetra-teste-conversao HOST BANCO: the real window, offscreen, pressed
// once as the operator would. Prints "contador N" at every pump of the walk
// and "mensagem TEXTO" for every message box, then ends (0 after the press).
#include <cstdio>

#include <QTest>
#include <QTimer>

#include "Aplicacao.h"
#include "Principal_U.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s HOST BANCO\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TAplicacao aplicacao(argc, argv);
  aplicacao.setApplicationDisplayName(KTituloAplicacao);
  DefinirExibidor([](const TMensagem& m) {
    std::printf("mensagem %s\n", m.Texto.toUtf8().constData());
    std::fflush(stdout);
  });
  TPrincipal janela;
  janela.edtHost->setText(QString::fromLocal8Bit(argv[1]));
  janela.edtNomeBanco->setText(QString::fromLocal8Bit(argv[2]));
  janela.show();

  QTimer pulso;  // fires once in each of the walk's pumps
  pulso.setInterval(0);
  QObject::connect(&pulso, &QTimer::timeout, [&] {
    std::printf("contador %s\n", janela.lblFotosRestantes->text().toUtf8().constData());
    std::fflush(stdout);
  });
  QTimer::singleShot(0, &janela, [&] {
    pulso.start();
    QTest::mouseClick(janela.btnConverter, Qt::LeftButton);
    pulso.stop();
    aplicacao.quit();
  });
  return aplicacao.exec();
}
