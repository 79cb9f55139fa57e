#include "Interrupcao.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Written by the handler, read by the walk between rows: a lock-free atomic
// is as safe there as a volatile sig_atomic_t.
std::atomic<int> GSinal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int SinalRecebido() { return GSinal.load(); }

const char* NomeSinal(int sinal) { return sinal == SIGINT ? "SIGINT" : sinal == SIGTERM ? "SIGTERM" : "sinal"; }

#ifndef _WIN32

namespace {

// Seconds the walk has, after the first signal, to reach the end of the row
// in hand; far more than a row takes with a server that answers.
constexpr unsigned KCarencia = 2;

std::atomic<bool> GTerminal{false};  // standard error is a terminal (a progress line may stand on it)

void Instalar(int sinal, void (*tratador)(int)) {
  struct sigaction acao {};
  acao.sa_handler = tratador;
  sigemptyset(&acao.sa_mask);
  // The program's own reads and writes go on where the signal found them.
  acao.sa_flags = SA_RESTART;
  sigaction(sinal, &acao, nullptr);
}

bool Ignorado(int sinal) {
  struct sigaction atual {};
  return sigaction(sinal, nullptr, &atual) == 0 && atual.sa_handler == SIG_IGN;
}

// Only async-signal-safe calls from here to the end of the handlers.
void Escrever(const char* texto) {
  std::size_t n = 0;
  while (texto[n]) ++n;
  while (n > 0) {
    const ssize_t escrito = write(2, texto, n);
    if (escrito <= 0) return;
    texto += escrito;
    n -= static_cast<std::size_t>(escrito);
  }
}

extern "C" void AoFimDaCarencia(int) {
  const int sinal = GSinal.load();
  if (GTerminal.load()) Escrever("\r\x1b[K");
  Escrever(sinal == SIGTERM ? "Interrompido (SIGTERM) sem esperar o banco, que não respondeu"
                            : "Interrompido (SIGINT) sem esperar o banco, que não respondeu");
  Escrever(": cada linha gravada está inteira; a próxima execução retoma dali\n");
  TerminarPeloSinal(sinal != 0 ? sinal : SIGINT);
}

extern "C" void AoSinal(int sinal) {
  int nenhum = 0;
  if (!GSinal.compare_exchange_strong(nenhum, sinal)) return;
  // A second signal ends the program at once.
  for (int s : {SIGINT, SIGTERM})
    if (!Ignorado(s)) Instalar(s, SIG_DFL);
  Instalar(SIGALRM, AoFimDaCarencia);
  alarm(KCarencia);
}

}  // namespace

void AdiarInterrupcao() {
  GTerminal = isatty(2) != 0;
  for (int s : {SIGINT, SIGTERM})
    if (!Ignorado(s)) Instalar(s, AoSinal);
}

void TerminarPeloSinal(int sinal) {
  Instalar(sinal, SIG_DFL);
  sigset_t conjunto;
  sigemptyset(&conjunto);
  sigaddset(&conjunto, sinal);
  sigprocmask(SIG_UNBLOCK, &conjunto, nullptr);
  raise(sinal);
  _exit(128 + sinal);
}

#else

namespace {

extern "C" void AoSinal(int sinal) {
  GSinal = sinal;
  std::signal(sinal, SIG_DFL);
}

}  // namespace

void AdiarInterrupcao() {
  std::signal(SIGINT, AoSinal);
  std::signal(SIGTERM, AoSinal);
}

void TerminarPeloSinal(int sinal) { std::_Exit(128 + sinal); }

#endif
