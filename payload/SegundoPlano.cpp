#include "SegundoPlano.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#if !defined(_WIN32) && __has_include(<pthread.h>)
#include <pthread.h>
#include <signal.h>
#define LUMETRA_SINAIS_POSIX 1
#endif

// The thread and its one slot. Every change of a job's state happens under
// the one mutex, so the owner's take-back and the thread's start cannot both
// succeed, and the thread has let go of a job before its owner sees it done.
class TExecutorSegundoPlano {
public:
  // Made on first use and never destroyed: the thread waits on these to the
  // process's end, and no exit path has to stop it.
  static TExecutorSegundoPlano* Unico() {
    static TExecutorSegundoPlano* const executor = Criar();
    return executor;
  }

  bool Oferecer(TTarefaEmSegundoPlano& tarefa) {
    {
      std::lock_guard<std::mutex> trava(FMutex);
      if (FSemThread || FVaga || FOcupada) return false;
      FVaga = &tarefa;
    }
    // Woken with the mutex free, the thread does not wait for it at once.
    FHaTrabalho.notify_one();
    return true;
  }

  // Takes the job back when still in the slot (when `retomar`); otherwise
  // waits for its end. True when it ran.
  bool Retirar(TTarefaEmSegundoPlano& tarefa, bool retomar) {
    std::unique_lock<std::mutex> trava(FMutex);
    if (retomar && FVaga == &tarefa) {
      FVaga = nullptr;
      return false;
    }
    FFimDeTrabalho.wait(trava, [&] { return tarefa.FFeita; });
    return true;
  }

private:
  static TExecutorSegundoPlano* Criar() {
    auto* executor = new TExecutorSegundoPlano;
#ifdef LUMETRA_SINAIS_POSIX
    // Signals stay the main thread's: the new thread inherits a mask that
    // blocks them all.
    sigset_t todos, antes;
    sigfillset(&todos);
    pthread_sigmask(SIG_SETMASK, &todos, &antes);
#endif
    try {
      std::thread([executor] { executor->Laco(); }).detach();
    } catch (const std::system_error&) {
      executor->FSemThread = true;  // no job is offered: owners do the work themselves
    }
#ifdef LUMETRA_SINAIS_POSIX
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
#endif
    return executor;
  }

  [[noreturn]] void Laco() {
    for (;;) {
      TTarefaEmSegundoPlano* tarefa;
      {
        std::unique_lock<std::mutex> trava(FMutex);
        FHaTrabalho.wait(trava, [&] { return FVaga != nullptr; });
        tarefa = FVaga;
        FVaga = nullptr;
        FOcupada = true;
      }
      try {
        tarefa->FTrabalho();
      } catch (...) {
        tarefa->FFalha = std::current_exception();
      }
      std::lock_guard<std::mutex> trava(FMutex);
      tarefa->FFeita = true;
      FOcupada = false;
      FFimDeTrabalho.notify_all();
    }
  }

  std::mutex FMutex;
  std::condition_variable FHaTrabalho, FFimDeTrabalho;
  TTarefaEmSegundoPlano* FVaga = nullptr;
  bool FOcupada = false;
  bool FSemThread = false;

  friend class TTarefaEmSegundoPlano;
};

TTarefaEmSegundoPlano::TTarefaEmSegundoPlano(std::function<void()> trabalho) : FTrabalho(std::move(trabalho)) {
  FOferecida = TExecutorSegundoPlano::Unico()->Oferecer(*this);
}

TTarefaEmSegundoPlano::~TTarefaEmSegundoPlano() {
  if (FOferecida && !FConcluida) TExecutorSegundoPlano::Unico()->Retirar(*this, true);
}

bool TTarefaEmSegundoPlano::Terminar(bool retomar) {
  if (!FOferecida || FConcluida) return false;
  FConcluida = true;
  if (!TExecutorSegundoPlano::Unico()->Retirar(*this, retomar)) return false;
  if (FFalha) std::rethrow_exception(FFalha);
  return true;
}

bool TTarefaEmSegundoPlano::Concluir() { return Terminar(true); }

bool TTarefaEmSegundoPlano::Aguardar() { return Terminar(false); }
