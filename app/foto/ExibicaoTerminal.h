// The terminal's display of a walk over the database (converter-banco,
// verificar-banco, restaurar-banco): a progress line on standard error,
// redrawn in place on a terminal, a plain line now and then otherwise; the
// walk's record there too; and the pump between rows, where a SIGINT or
// SIGTERM noted ends the walk (Interrupcao.h).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "ExibicaoCorrida.h"

class TExibicaoTerminal : public IExibicaoCorrida {
public:
  TExibicaoTerminal();

  // The table is open and counted: the walk begins, and from here a signal
  // is only noted.
  void DefinirMaximo(double maximo) override;
  void DefinirPosicao(double posicao) override { FPosicao = posicao; }
  void MostrarRestantes(int) override {}
  void MostrarFoto(const TBitmap&) override {}
  void LimparFoto() override {}
  void Bombear() override;
  void Registrar(const std::string& linha) override;

private:
  using TRelogio = std::chrono::steady_clock;
  struct TAmostra {
    TRelogio::time_point Momento;
    double Posicao;
  };

  TRelogio::duration Intervalo() const;
  std::string Andamento(TRelogio::time_point agora);

  bool FTerminal;
  bool FLinhaNaTela = false;
  double FMaximo = 0;
  double FPosicao = 0;
  std::deque<TAmostra> FAmostras;
  TRelogio::time_point FUltimoDesenho{};
};

// Runs a walk (its Executar) from the terminal and turns its end into the
// program's: a connection that did not open, or a failure (already in the
// record), exits 1; a signal, noted between rows or after the last one, ends
// the program by that signal once the walk's objects are gone. A connection
// refused for want of a listed driver adds the drivers there under other
// names to the record (DescreverDriversODBC).
void PercorrerNoTerminal(const std::function<bool()>& percurso);
