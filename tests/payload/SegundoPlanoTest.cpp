// The second thread: a job runs there at most once, its owner knows whether
// it ran, and no job outlives its owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "SegundoPlano.h"

namespace {

using namespace std::chrono_literals;

// Waits until the thread has begun a job (and fails the test after 10 s).
void EsperarComecar(const std::atomic<bool>& comecou) {
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while (!comecou && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(comecou) << "the thread never began the job";
}

TEST(SegundoPlano, RunsOnAnotherThreadAndHandsBackItsFailure) {
  std::thread::id onde;
  TTarefaEmSegundoPlano tarefa([&] { onde = std::this_thread::get_id(); });
  EXPECT_TRUE(tarefa.Aguardar());
  EXPECT_NE(onde, std::this_thread::get_id());

  TTarefaEmSegundoPlano falha([&] { throw std::runtime_error("falhou no outro"); });
  try {
    falha.Aguardar();
    ADD_FAILURE() << "the job's failure was not handed back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "falhou no outro");
  }
}

// Taken back or run, never both and never after: on every turn the owner's
// answer says whether the job ran, and a job taken back stays unrun.
TEST(SegundoPlano, ATakenBackJobNeverRuns) {
  int rodaram = 0, retiradas = 0;
  for (int i = 0; i < 2000; ++i) {
    std::atomic<int> vezes{0};
    {
      TTarefaEmSegundoPlano tarefa([&] { ++vezes; });
      if (i % 2) std::this_thread::yield();
      const bool rodou = tarefa.Concluir();
      ASSERT_EQ(vezes.load(), rodou ? 1 : 0) << "turn " << i;
      rodou ? ++rodaram : ++retiradas;
    }
    std::this_thread::sleep_for(i % 100 == 0 ? 2ms : 0ms);
    ASSERT_EQ(vezes.load() > 0, vezes.load() == 1) << "turn " << i;
  }
  EXPECT_GT(rodaram, 0);
  EXPECT_EQ(rodaram + retiradas, 2000);
}

// While the thread holds a job, begun or not, a second one is not offered:
// its owner does the work itself at once, instead of waiting behind the first.
TEST(SegundoPlano, ABusyThreadTakesNoSecondJob) {
  std::atomic<bool> soltar{false};
  TTarefaEmSegundoPlano primeira([&] {
    while (!soltar) std::this_thread::sleep_for(1ms);
  });

  bool rodou = false;
  TTarefaEmSegundoPlano segunda([&] { rodou = true; });
  EXPECT_FALSE(segunda.Concluir());
  EXPECT_FALSE(rodou);
  soltar = true;
  EXPECT_TRUE(primeira.Aguardar());
}

// An owner that leaves without asking (a failure on its own thread) still
// waits for a job under way: the job's data is never freed under it.
TEST(SegundoPlano, AnOwnerLeavingWaitsForTheJobUnderWay) {
  std::atomic<bool> comecou{false};
  int resultado = 0;
  {
    TTarefaEmSegundoPlano tarefa([&] {
      comecou = true;
      std::this_thread::sleep_for(50ms);
      resultado = 42;
    });
    EsperarComecar(comecou);
  }
  EXPECT_EQ(resultado, 42);
}

}  // namespace
