// AbrirXPM and SalvarXPM on 180 x 180 images, the largest the writer takes,
// at 1, 2 and 3 characters per pixel (64, 4096 and 32400 colours).
#include <benchmark/benchmark.h>

#include <random>

#include "ControleXPM_U.h"

namespace {

// The first `cores` pixels take each index once, so every colour is present; the rest draw from a
// generator seeded with the colour count, so each size yields the same image on every run.
TBitmap Imagem(int cores) {
  std::mt19937 g(static_cast<unsigned>(cores));
  TBitmap b;
  b.SetSize(180, 180);
  for (int i = 0; i < 180 * 180; ++i) {
    const unsigned indice = i < cores ? unsigned(i) : g() % unsigned(cores);
    b.SetPixel(i % 180, i / 180, TColor((indice * 2654435761u) & 0xFFFFFF));
  }
  return b;
}

// 32400 is 180 x 180: at 3 characters a pixel, each pixel has its own colour.
int CoresPara(int cpp) { return cpp == 1 ? 64 : cpp == 2 ? 4096 : 32400; }

void BM_SalvarXPM(benchmark::State& estado) {
  const TBitmap b = Imagem(CoresPara(int(estado.range(0))));
  TControleXPM c;
  for (auto _ : estado) benchmark::DoNotOptimize(c.SalvarXPM(b));
}

void BM_AbrirXPM(benchmark::State& estado) {
  TControleXPM escritor;
  TStringList linhas;
  // The XPM text is written once, outside the loop, so only reading is timed.
  linhas.SetText(escritor.SalvarXPM(Imagem(CoresPara(int(estado.range(0))))));
  for (auto _ : estado) {
    TControleXPM c;
    benchmark::DoNotOptimize(c.AbrirXPM(linhas, TAparencia::Habilitada));
  }
}

}  // namespace

BENCHMARK(BM_SalvarXPM)->ArgName("cpp")->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AbrirXPM)->ArgName("cpp")->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
