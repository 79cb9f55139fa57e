// One photo's conversion, stage by stage, on every photo of the corpus:
// hexadecimal to bytes, inflate, lines, XPM, JPEG, Base64; then the whole
// conversion, and libjpeg's compression alone on the same pixels (the floor).
// Each benchmark runs over all photos per iteration; "por_foto" is the time
// per photo.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ControleXPM_U.h"
#include "PayloadFoto.h"

namespace {

struct TFoto {
  std::u16string Valor;
  std::int64_t Tamanho = 0;
  // Each stage's input, made once by the stages before it.
  std::string Ansi, Bytes, Texto;
  TStringList Linhas;
  std::unique_ptr<TBitmap> Imagem;
  std::string Jpeg;
  std::vector<unsigned char> Rgb;
};

std::string Ler(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<TFoto>& Corpus() {
  static std::vector<TFoto> fotos = [] {
    const char* env = std::getenv("LUMETRA_CORPUS");
    const std::filesystem::path pasta = env && *env ? env : LUMETRA_CORPUS_PADRAO;
    std::vector<std::filesystem::path> nomes;
    if (std::filesystem::is_directory(pasta))
      for (const auto& e : std::filesystem::directory_iterator(pasta))
        if (e.path().extension() == ".tamanho") nomes.push_back(e.path());
    std::sort(nomes.begin(), nomes.end());
    std::vector<TFoto> v;
    for (auto p : nomes) {
      TFoto f;
      f.Tamanho = std::stoll(Ler(p));
      const std::string hex = Ler(p.replace_extension(".hex"));
      f.Valor = Utf8ParaTexto(hex);
      f.Ansi = TextoParaAnsi(f.Valor);
      f.Bytes = HexParaBinario(f.Ansi);
      f.Texto = DescompactarPayload(f.Bytes, f.Tamanho);
      f.Linhas = TextoParaLinhas(f.Texto);
      f.Imagem = TControleXPM().AbrirXPM(f.Linhas, true);
      f.Jpeg = BitmapParaJpeg(*f.Imagem);
      for (int y = 0; y < f.Imagem->Height(); ++y)
        for (int x = 0; x < f.Imagem->Width(); ++x) {
          const std::uint32_t c = f.Imagem->ScanLine(y)[x];
          f.Rgb.insert(f.Rgb.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                     static_cast<unsigned char>(c >> 16)});
        }
      v.push_back(std::move(f));
    }
    if (v.empty()) {
      std::cerr << "no corpus at " << pasta << " (run the test \"corpus\" first)\n";
      std::exit(1);
    }
    return v;
  }();
  return fotos;
}

void PorFoto(benchmark::State& state) {
  const auto n = static_cast<double>(Corpus().size());
  state.counters["fotos"] = n;
  state.counters["por_foto"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

template <typename F>
void Etapa(benchmark::State& state, F etapa) {
  auto& fotos = Corpus();
  for (auto _ : state)
    for (auto& f : fotos) etapa(f);
  PorFoto(state);
}

void BM_1_HexParaBytes(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(HexParaBinario(TextoParaAnsi(f.Valor))); });
}
void BM_2_Inflar(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(DescompactarPayload(f.Bytes, f.Tamanho)); });
}
void BM_3_Linhas(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(TextoParaLinhas(f.Texto)); });
}
void BM_4_Xpm(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(TControleXPM().AbrirXPM(f.Linhas, true)); });
}
void BM_5_Jpeg(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(BitmapParaJpeg(*f.Imagem)); });
}
void BM_6_Base64(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(BinarioParaBase64(f.Jpeg)); });
}
void BM_7_ConversaoInteira(benchmark::State& s) {
  Etapa(s, [](TFoto& f) { benchmark::DoNotOptimize(BitmapParaBase64(*HexParaBitmap(f.Valor, f.Tamanho))); });
}

// libjpeg alone, the same settings, from a ready RGB buffer: no bitmap rows to
// convert, no error handler, no copy of the result.
struct TErro {
  jpeg_error_mgr Publico;
  std::jmp_buf Retorno;
};
extern "C" void SairBench(j_common_ptr info) { std::longjmp(reinterpret_cast<TErro*>(info->err)->Retorno, 1); }

void BM_8_SoLibjpeg(benchmark::State& s) {
  Etapa(s, [](TFoto& f) {
    jpeg_compress_struct info;
    TErro erro;
    unsigned char* saida = nullptr;
    unsigned long tamanho = 0;
    info.err = jpeg_std_error(&erro.Publico);
    erro.Publico.error_exit = SairBench;
    if (setjmp(erro.Retorno)) std::abort();
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &saida, &tamanho);
    info.image_width = static_cast<JDIMENSION>(f.Imagem->Width());
    info.image_height = static_cast<JDIMENSION>(f.Imagem->Height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 50, TRUE);
    info.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW linha = f.Rgb.data() + static_cast<std::size_t>(info.next_scanline) * info.image_width * 3;
      jpeg_write_scanlines(&info, &linha, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(saida);
    std::free(saida);
  });
}

}  // namespace

BENCHMARK(BM_1_HexParaBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_2_Inflar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3_Linhas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_4_Xpm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_5_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_6_Base64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_7_ConversaoInteira)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_8_SoLibjpeg)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
