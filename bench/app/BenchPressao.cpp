// One press of "Converter" on the real window (offscreen) over a SQLite table
// through ODBC: rows per second of the whole run, for legacy rows (decode,
// preview, encode, store) and for rows already converted (the walk alone:
// three count statements and one pump per row).
//
//   LUMETRA_CORPUS=var/corpus build/bench/app/bench_app
//
// With --mil, a whole press over legacy rows of the corpus's 180 x 180
// photos (1,000 by default) on SQLite or on the tests' PostgreSQL server,
// each in a process of its own, and where a row's time goes: the conversion
// (ConverterPayload without the preview it calls), the preview (Mostrar),
// the message pump (processEvents after it), each timed again on the same
// rows after the press, and the rest, the statements and the walk's
// bookkeeping, as what remains of the press.
//
//   LUMETRA_CORPUS=var/corpus build/bench/app/bench_app --mil sqlite|postgres [ROWS]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdio>

#include "Aplicacao.h"
#include "Fotos.h"
#include "PayloadFoto.h"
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

namespace {

double Segundos(std::chrono::steady_clock::time_point inicio) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

int PressaoMil(const std::string& qual, int linhas) {
  const std::vector<TFotoCorpus> fotos = CarregarFotos(
      {"astronaut-recorte", "camera-recorte", "chelsea-recorte", "coffee-recorte", "coins-recorte",
       "hubble-recorte", "ihc-recorte", "motorcycle-recorte", "retina-recorte", "rocket-recorte",
       "astronaut-inteira", "camera-inteira", "ihc-inteira", "retina-inteira"});
  std::unique_ptr<TBancoTeste> banco = qual == "postgres" ? NovoBancoPostgres() : NovoBancoSQLite(Pasta().Caminho());
  banco->ConfigurarDriver(Pasta().Caminho());
  banco->Novo();
  std::vector<testes::TLinhaFoto> tabela;
  for (int i = 0; i < linhas; ++i) tabela.push_back(fotos[std::size_t(i) % fotos.size()].Antiga());
  banco->CriarFoto(tabela);
  tabela.clear();

  TPrincipal janela;
  janela.edtHost->setText(QString::fromStdString(banco->Host()));
  janela.edtNomeBanco->setText(QString::fromStdString(banco->NomeBanco()));
  janela.show();
  QCoreApplication::processEvents();
  int mensagens = 0;
  DefinirExibidor([&](const TMensagem&) { ++mensagens; });
  const auto inicio = std::chrono::steady_clock::now();
  QTest::mouseClick(janela.btnConverter, Qt::LeftButton);
  const double pressao = Segundos(inicio);
  DefinirExibidor(nullptr);
  if (mensagens != 1) {
    std::fprintf(stderr, "a execução não terminou com sucesso\n");
    return 1;
  }

  // The same rows' parts again, each on its own.
  std::vector<std::u16string> valores;
  for (const auto& f : fotos) valores.push_back(AnsiParaTexto(f.Hex));
  double conversao = 0, preview = 0, bomba = 0;
  for (int i = 0; i < linhas; ++i) {
    const std::size_t k = std::size_t(i) % fotos.size();
    double mostrar = 0;
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ConverterPayload(valores[k], fotos[k].Tamanho, [&](const TBitmap& bitmap) {
      const auto m = std::chrono::steady_clock::now();
      janela.Image->Mostrar(bitmap);
      mostrar = Segundos(m);
    }));
    conversao += Segundos(t) - mostrar;
    preview += mostrar;
    t = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    bomba += Segundos(t);
  }
  const double resto = pressao - conversao - preview - bomba;
  auto ms = [&](double s) { return 1000.0 * s / linhas; };
  auto pct = [&](double s) { return 100.0 * s / pressao; };
  std::printf("%s: %d linhas em %.2f s, %.1f linhas/s; por linha %.3f ms\n", qual.c_str(), linhas, pressao,
              linhas / pressao, ms(pressao));
  std::printf("  conversão           %7.3f ms  %5.1f %%\n", ms(conversao), pct(conversao));
  std::printf("  preview (Mostrar)   %7.3f ms  %5.1f %%\n", ms(preview), pct(preview));
  std::printf("  bomba de mensagens  %7.3f ms  %5.1f %%\n", ms(bomba), pct(bomba));
  std::printf("  comandos e o resto  %7.3f ms  %5.1f %%\n", ms(resto), pct(resto));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TAplicacao aplicacao(argc, argv);
  if (argc >= 3 && std::string(argv[1]) == "--mil") return PressaoMil(argv[2], argc >= 4 ? std::atoi(argv[3]) : 1000);
  testes::ConfigurarODBC(Pasta().Caminho(), {{"SQL Server", testes::KDriverSQLite, ""}});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
