// The busy pointer while database work runs. The database layer says when an
// operation starts and ends; the pointer is put back by a 50 ms timer at its
// first tick at least 50 ms after the last operation ended, so it does not
// flicker between operations that follow each other closely.
#pragma once

#include <chrono>

#include <QObject>
#include <QTimer>

#include "Conexao.h"

class TPonteiroEspera final : public QObject, public IOcupado {
public:
  static constexpr std::chrono::milliseconds KIntervalo{50};

  TPonteiroEspera();
  ~TPonteiroEspera() override;

  void InicioOperacao() override;
  void FimOperacao() override;

  bool Ativo() const { return FPosto; }  // the busy pointer is shown

private:
  void Tique();

  QTimer FTimer;
  int FNivel = 0;
  bool FPosto = false;
  std::chrono::steady_clock::time_point FFim;
};
