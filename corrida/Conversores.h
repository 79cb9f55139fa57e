// Threads that convert legacy rows as the run converts one (ConverterPayload)
// while the caller goes on with its own work: the run sends its statements,
// the check reads on. Answers come back in the order the rows were handed
// in. The caller bounds how many rows are out, so memory stays flat.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Grafico.h"

// One legacy row: what it holds, and once converted, what it gets.
struct TConversao {
  std::u16string Valor;  // handed in; let go once converted, unless DevolverValor
  std::int64_t Tamanho = 0;
  bool ComBitmap = false;      // keep the decoded bitmap, for a preview shown later
  bool DevolverValor = false;  // give Valor back with the answer, for the caller's further use

  std::unique_ptr<TBitmap> Bitmap;  // the decoded photo, when asked and decoded
  std::u16string Novo;              // the new payload; empty when it failed
  std::exception_ptr Falha;         // the conversion's failure, as raised
};

class TConversores {
public:
  // quantos: threads; 0 for one per core.
  explicit TConversores(unsigned quantos = 0);
  // Rows still waiting are dropped; those being converted are finished first.
  ~TConversores();
  TConversores(const TConversores&) = delete;
  TConversores& operator=(const TConversores&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(FThreads.size()); }
  // Rows handed in and not yet taken back.
  std::size_t Fora() const;

  void Entregar(TConversao conversao);
  // The oldest row out, waiting for its answer. Only while some row is out.
  TConversao Receber();
  // The same, when its answer is already there.
  std::optional<TConversao> ReceberSePronta();

private:
  void Trabalhar();

  struct TVez {
    TConversao Conversao;
    bool Pronta = false;
    bool Tomada = false;  // a converter took it
  };

  mutable std::mutex FTrava;
  std::condition_variable FMudou;  // a row handed in, an answer ready, the end
  std::deque<TVez> FVezes;         // every row out, in the order handed in
  bool FFim = false;
  std::vector<std::thread> FThreads;  // last: started once the rest is built
};
