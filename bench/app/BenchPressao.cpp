// One press of "Converter" on the real window (offscreen) over a SQLite table
// through ODBC: rows per second of the whole run, for legacy rows (decode,
// preview, encode, store) and for rows already converted (the walk alone:
// three count statements and one pump per row).
//
//   LUMETRA_CORPUS=var/corpus build/bench/app/bench_app
#include <benchmark/benchmark.h>

#include <QTest>

#include "Aplicacao.h"
#include "Fotos.h"
#include "Principal_U.h"

namespace {

testes::TPastaTemporaria& Pasta() {
  static testes::TPastaTemporaria pasta("lumetra-bench-app");
  return pasta;
}

std::vector<testes::TLinhaFoto> Linhas(int n, bool convertidas) {
  static const std::vector<TFotoCorpus> fotos =
      CarregarFotos({"astronaut-media", "camera-inteira", "chelsea-mini", "coffee-recorte", "coins-media"});
  std::vector<testes::TLinhaFoto> linhas;
  for (int i = 0; i < n; ++i) {
    const TFotoCorpus& f = fotos[i % fotos.size()];
    linhas.push_back(convertidas ? f.Convertida() : f.Antiga());
  }
  return linhas;
}

void Pressao(benchmark::State& estado, bool convertidas) {
  const int n = static_cast<int>(estado.range(0));
  const std::string banco = Pasta() / "bench.db";
  const std::string sql = testes::SqlFoto(Linhas(n, convertidas));
  TPrincipal janela;
  janela.edtHost->setText(QStringLiteral("localhost"));
  janela.edtNomeBanco->setText(QString::fromStdString(banco));
  janela.show();
  int mensagens = 0;
  DefinirExibidor([&](const TMensagem&) { ++mensagens; });
  for (auto _ : estado) {
    estado.PauseTiming();
    std::remove(banco.c_str());
    testes::SQLite(banco, sql);
    estado.ResumeTiming();
    QTest::mouseClick(janela.btnConverter, Qt::LeftButton);
  }
  DefinirExibidor(nullptr);
  if (mensagens != static_cast<int>(estado.iterations())) estado.SkipWithError("a execução não terminou com sucesso");
  estado.SetItemsProcessed(estado.iterations() * n);
}

void BM_PressaoLinhasAntigas(benchmark::State& estado) { Pressao(estado, false); }
void BM_PressaoLinhasConvertidas(benchmark::State& estado) { Pressao(estado, true); }

BENCHMARK(BM_PressaoLinhasAntigas)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressaoLinhasConvertidas)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TAplicacao aplicacao(argc, argv);
  testes::ConfigurarODBC(Pasta().Caminho(), {{"SQL Server", testes::KDriverSQLite, ""}});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
