// Watches the message boxes of the program instead of leaving them modal.
#pragma once

#include <vector>

#include "Aplicacao.h"

class TObservadorMensagens {
public:
  TObservadorMensagens()
      : FAnterior(DefinirExibidor([this](const TMensagem& m) {
          Mensagens.push_back(m);
          if (AoExibir) AoExibir(m);
        })) {}
  ~TObservadorMensagens() { DefinirExibidor(std::move(FAnterior)); }
  TObservadorMensagens(const TObservadorMensagens&) = delete;
  TObservadorMensagens& operator=(const TObservadorMensagens&) = delete;

  std::vector<TMensagem> Mensagens;
  std::function<void(const TMensagem&)> AoExibir;  // runs inside the "modal" box

private:
  TExibidor FAnterior;
};
