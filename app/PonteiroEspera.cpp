#include "PonteiroEspera.h"

#include <QCursor>
#include <QGuiApplication>

TPonteiroEspera::TPonteiroEspera() {
  FTimer.setInterval(KIntervalo);
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Tique(); });
}

TPonteiroEspera::~TPonteiroEspera() {
  if (FPosto) QGuiApplication::restoreOverrideCursor();
}

void TPonteiroEspera::InicioOperacao() {
  ++FNivel;
  if (!FPosto) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FPosto = true;
  }
  if (!FTimer.isActive()) FTimer.start();
}

void TPonteiroEspera::FimOperacao() {
  if (FNivel > 0) --FNivel;
  FFim = std::chrono::steady_clock::now();
}

void TPonteiroEspera::Tique() {
  if (FNivel > 0 || std::chrono::steady_clock::now() - FFim < KIntervalo) return;
  FTimer.stop();
  if (FPosto) {
    QGuiApplication::restoreOverrideCursor();
    FPosto = false;
  }
}
