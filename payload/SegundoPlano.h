// One piece of work at a time on a second thread.
//
// The thread is made once and kept for the process's life, so a job costs a
// wake-up rather than a thread's creation. Its owner can take a job back as
// long as the thread has not begun it, and never waits on a thread the
// machine has not scheduled: a job taken back simply did not run.
#pragma once

#include <exception>
#include <functional>

class TTarefaEmSegundoPlano {
public:
  // Offers trabalho to the thread. It runs at most once, on that thread.
  explicit TTarefaEmSegundoPlano(std::function<void()> trabalho);
  // Takes the job back or waits for its end: it never outlives its owner.
  ~TTarefaEmSegundoPlano();
  TTarefaEmSegundoPlano(const TTarefaEmSegundoPlano&) = delete;
  TTarefaEmSegundoPlano& operator=(const TTarefaEmSegundoPlano&) = delete;

  // True when the job ran to its end (its failure, if any, thrown here);
  // false when it was taken back before it began, or never offered (the
  // thread busy or not to be had).
  bool Concluir();
  // Waits for the job to run to its end, even one not begun yet (its
  // failure thrown here). False only for a job never offered.
  bool Aguardar();

private:
  bool Terminar(bool retomar);

  std::function<void()> FTrabalho;
  std::exception_ptr FFalha;
  bool FOferecida = false;
  bool FFeita = false;
  bool FConcluida = false;

  friend class TExecutorSegundoPlano;
};
