// The conversion run's pattern over an SQLite table of Foto: per row, read
// Valor and Tamanho, write both, ask position, count and position again,
// move on (one UPDATE per row). Each size runs in a fresh process, so that
// its peak memory (VmHWM) is its own: rows per second, the peak, and the
// growth of the resident set from before connecting to the end of the walk.
//
// The tables live under /dev/shm: the figures are the layer's and the
// driver's, not the disk's flush latency.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Comum.h"
#include "Conexao.h"
#include "ODBC.h"
#include "Tabela.h"

namespace {

long KiB(const char* campo) {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind(campo, 0) == 0) return std::stol(linha.substr(std::string(campo).size()));
  return 0;
}

// The child: makes the table, walks it once, prints "seconds peak growth".
int Filho(int linhas, int bytes) {
  testes::TPastaTemporaria pasta("lumetra-bench-db", "/dev/shm");
  testes::ConfigurarODBC(pasta.Caminho(), {{"SQL Server", testes::KDriverSQLite}});
  std::string arquivo = pasta / "fotos.db";
  std::vector<testes::TLinhaFoto> l;
  const std::string payload(static_cast<std::size_t>(bytes), 'a');
  for (int i = 0; i < linhas; ++i) l.push_back({payload + std::to_string(i), bytes});
  testes::SQLite(arquivo, testes::SqlFoto(l));

  const long base = KiB("VmRSS:");
  auto inicio = std::chrono::steady_clock::now();
  TConexao conexao;
  conexao.SetDatabase(Utf8ParaTexto(arquivo));
  conexao.SetServer(u"local");
  conexao.Open();
  TTabela t(conexao);
  t.Open();
  int total = t.RecordCount();
  int visitadas = 0;
  while (!t.Eof()) {
    std::u16string valor = t.LerTexto(u"Valor");
    t.LerInteiro(u"Tamanho");
    std::u16string novo = u"/9j/" + valor;
    t.Edit();
    t.AtribuirTexto(u"Valor", novo);
    t.AtribuirInteiro(u"Tamanho", static_cast<std::int64_t>(novo.size()));
    int pos = t.RecNo();
    benchmark::DoNotOptimize(t.RecordCount() - t.RecNo() + pos);
    ++visitadas;
    t.Next();
  }
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  if (visitadas != total || total != linhas) return 1;
  std::printf("%.6f %ld %ld\n", segundos, KiB("VmHWM:"), KiB("VmRSS:") - base);
  return 0;
}

void BM_PasseioDaConversao(benchmark::State& estado) {
  const int linhas = static_cast<int>(estado.range(0));
  const int bytes = static_cast<int>(estado.range(1));
  const std::string eu = std::filesystem::read_symlink("/proc/self/exe");
  double pico = 0, crescimento = 0;
  for (auto _ : estado) {
    std::istringstream saida(testes::Executar({eu, "--filho", std::to_string(linhas), std::to_string(bytes)}));
    double segundos = 0;
    saida >> segundos >> pico >> crescimento;
    if (!saida) {
      estado.SkipWithError("o processo filho falhou");
      return;
    }
    estado.SetIterationTime(segundos);
  }
  estado.SetItemsProcessed(estado.iterations() * linhas);
  estado.counters["VmHWM_KiB"] = pico;
  estado.counters["RSS_crescimento_KiB"] = crescimento;
}

// Valor of 1 KiB, about a small legacy photo's text, and of 16 characters:
// the SQLite driver holds a whole result in memory (the rest of the table at
// every re-read), so the small rows show the layer's own share.
BENCHMARK(BM_PasseioDaConversao)
    ->ArgNames({"linhas", "bytes"})
    ->Args({1000, 16})
    ->Args({10000, 16})
    ->Args({1000, 1024})
    ->Args({10000, 1024})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--filho") return Filho(std::stoi(argv[2]), std::stoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
