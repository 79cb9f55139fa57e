/*
 * Worker threads convert legacy rows with ConverterPayload while the caller goes on. Entregar
 * appends a row to a shared deque under one mutex and wakes the threads. A worker claims the first
 * row not yet taken, converts it with the lock released, then writes the answer into that same
 * element and marks it ready. Receber and ReceberSePronta only ever take the deque's front, so
 * answers leave in the order rows came in. One condition variable carries hand-ins, ready answers
 * and the end.
 */
#include "Conversores.h"

#include <algorithm>
#include <utility>

#include "PayloadFoto.h"

TConversores::TConversores(unsigned quantos) {
  // hardware_concurrency may return 0 when the count is unknown; max keeps at least one thread.
  if (quantos == 0) quantos = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < quantos; ++i) FThreads.emplace_back([this] { Trabalhar(); });
}

TConversores::~TConversores() {
  {
    std::lock_guard<std::mutex> trava(FTrava);
    // Set under the lock, so a thread between testing its wait predicate and sleeping cannot miss
    // it.
    FFim = true;
  }
  FMudou.notify_all();
  for (std::thread& t : FThreads) t.join();
}

std::size_t TConversores::Fora() const {
  std::lock_guard<std::mutex> trava(FTrava);
  return FVezes.size();
}

void TConversores::Entregar(TConversao conversao) {
  {
    std::lock_guard<std::mutex> trava(FTrava);
    FVezes.push_back({std::move(conversao)});
  }
  FMudou.notify_all();
}

TConversao TConversores::Receber() {
  std::unique_lock<std::mutex> trava(FTrava);
  // Only the front is waited on: a later row finished first stays in the deque until every row
  // before it is taken.
  FMudou.wait(trava, [this] { return FVezes.front().Pronta; });
  TConversao conversao = std::move(FVezes.front().Conversao);
  FVezes.pop_front();
  return conversao;
}

std::optional<TConversao> TConversores::ReceberSePronta() {
  std::lock_guard<std::mutex> trava(FTrava);
  if (FVezes.empty() || !FVezes.front().Pronta) return std::nullopt;
  TConversao conversao = std::move(FVezes.front().Conversao);
  FVezes.pop_front();
  return conversao;
}

void TConversores::Trabalhar() {
  for (;;) {
    TVez* vez = nullptr;
    std::u16string valor;
    std::int64_t tamanho = 0;
    bool comBitmap = false, devolverValor = false;
    {
      std::unique_lock<std::mutex> trava(FTrava);
      const auto livre = [this] {
        return std::find_if(FVezes.begin(), FVezes.end(), [](const TVez& v) { return !v.Tomada; });
      };
      FMudou.wait(trava, [&] { return FFim || livre() != FVezes.end(); });
      // Checked before claiming, so at the end a worker returns even while unclaimed rows remain.
      if (FFim) return;
      // The element stays where it is until its answer is taken back: a
      // deque keeps its elements in place as others come and go at its ends.
      vez = &*livre();
      vez->Tomada = true;
      // Moved out under the lock so the conversion itself runs unlocked, and rows can be handed in
      // and answers taken meanwhile.
      valor = std::move(vez->Conversao.Valor);
      tamanho = vez->Conversao.Tamanho;
      comBitmap = vez->Conversao.ComBitmap;
      devolverValor = vez->Conversao.DevolverValor;
    }
    std::unique_ptr<TBitmap> bitmap;
    std::u16string novo;
    std::exception_ptr falha;
    try {
      novo = ConverterPayload(valor, tamanho, [&](const TBitmap& b) {
        if (comBitmap) bitmap = std::make_unique<TBitmap>(b);
      });
    } catch (...) {
      // The failure is kept and handed back in Falha; the thread goes on with the next row.
      falha = std::current_exception();
    }
    // Dropped here unless asked back, so its memory goes before the answer is stored.
    if (!devolverValor) valor = {};
    {
      std::lock_guard<std::mutex> trava(FTrava);
      vez->Conversao.Valor = std::move(valor);
      vez->Conversao.Bitmap = std::move(bitmap);
      vez->Conversao.Novo = std::move(novo);
      vez->Conversao.Falha = std::move(falha);
      vez->Pronta = true;
    }
    // notify_all: Receber and idle workers wait on this same variable.
    FMudou.notify_all();
  }
}
