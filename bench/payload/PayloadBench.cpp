// One photo's conversion on every photo of the corpus, beside the floor of
// the libraries it stands on, measured in the same process and interleaved:
//
//   conversion  ConverterPayload(Valor, Tamanho): the program's own
//   floor       zlib inflating the payload's bytes into Tamanho bytes (its
//               own check value included), libjpeg compressing the photo's
//               RGB pixels at quality 50 with the float DCT, Base64 of the
//               file
//
// Each round times every photo's conversion and floor back to back (their
// order reversed from round to round), then its stages; a photo's figure is
// its median over the rounds; a group's ratio is the sum of its figures over
// the sum of its floors. Groups are the characters per pixel.
//
//   build/bench/payload/bench_payload [ROUNDS]      (LUMETRA_CORPUS: another folder)
//   build/bench/payload/bench_payload --memoria     peak memory of one conversion
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ControleXPM_U.h"
#include "PayloadFoto.h"

namespace {

struct TFoto {
  std::string Nome;
  std::u16string Valor;
  std::int64_t Tamanho = 0;
  int Cpp = 0;
  // Each stage's input, made once by the stages before it.
  std::string Bytes, Texto;
  std::unique_ptr<TBitmap> Imagem;
  std::string Jpeg;
  std::vector<unsigned char> Rgb;
};

std::string Ler(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::filesystem::path PastaCorpus() {
  const char* env = std::getenv("LUMETRA_CORPUS");
  return env && *env ? env : LUMETRA_CORPUS_PADRAO;
}

TFoto CarregarFoto(std::filesystem::path p) {
  TFoto f;
  f.Nome = p.stem().string();
  f.Tamanho = std::stoll(Ler(p));
  f.Valor = Utf8ParaTexto(Ler(p.replace_extension(".hex")));
  return f;
}

std::vector<TFoto> CarregarCorpus() {
  std::vector<std::filesystem::path> nomes;
  if (std::filesystem::is_directory(PastaCorpus()))
    for (const auto& e : std::filesystem::directory_iterator(PastaCorpus()))
      if (e.path().extension() == ".tamanho") nomes.push_back(e.path());
  std::sort(nomes.begin(), nomes.end());
  std::vector<TFoto> v;
  for (const auto& p : nomes) {
    TFoto f = CarregarFoto(p);
    f.Bytes = HexParaBinario(TextoParaAnsi(f.Valor));
    f.Texto = DescompactarPayload(f.Bytes, f.Tamanho);
    TControleXPM codec;
    f.Imagem = codec.AbrirXPM(f.Texto, TAparencia::Habilitada);
    f.Cpp = codec.CPP();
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
    std::cerr << "no corpus at " << PastaCorpus() << " (run the test \"corpus\" first)\n";
    std::exit(1);
  }
  return v;
}

// ------------------------------------------------------------- the floor

struct TErro {
  jpeg_error_mgr Publico;
  std::jmp_buf Retorno;
};
extern "C" void SairBench(j_common_ptr info) { std::longjmp(reinterpret_cast<TErro*>(info->err)->Retorno, 1); }

std::string InflarZlib(const TFoto& f) {
  std::string saida(static_cast<std::size_t>(f.Tamanho), '\0');
  z_stream s{};
  inflateInit2(&s, 15);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.Bytes.data()));
  s.avail_in = static_cast<uInt>(f.Bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(saida.data());
  s.avail_out = static_cast<uInt>(saida.size());
  if (inflate(&s, Z_NO_FLUSH) != Z_STREAM_END) std::abort();
  inflateEnd(&s);
  return saida;
}

// libjpeg alone, the same settings, from a ready RGB buffer.
std::string SoLibjpeg(const TFoto& f) {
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
    JSAMPROW linha = const_cast<unsigned char*>(f.Rgb.data()) +
                     static_cast<std::size_t>(info.next_scanline) * info.image_width * 3;
    jpeg_write_scanlines(&info, &linha, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(saida), tamanho);
  std::free(saida);
  return jpeg;
}

std::string Base64(const std::string& bytes) {
  static const char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string t;
  t.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
    t += alfabeto[g >> 18];
    t += alfabeto[(g >> 12) & 63];
    t += alfabeto[(g >> 6) & 63];
    t += alfabeto[g & 63];
  }
  if (i < bytes.size()) {
    const std::uint32_t g = std::uint32_t{p[i]} << 16 | (i + 1 < bytes.size() ? std::uint32_t{p[i + 1]} << 8 : 0);
    t += alfabeto[g >> 18];
    t += alfabeto[(g >> 12) & 63];
    t += i + 1 < bytes.size() ? alfabeto[(g >> 6) & 63] : '=';
    t += '=';
  }
  return t;
}

// ------------------------------------------------------------ measuring

template <typename F>
double Micros(F f) {
  const auto inicio = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - inicio).count();
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// What a round measures of a photo as a whole.
enum { KConversao, KPiso, KNumMedidas };

// The stages of the conversion, each on its own input.
const char* const KEtapas[] = {"pares", "inflate", "XPM", "JPEG", "Base64"};
constexpr int KNumEtapas = sizeof KEtapas / sizeof KEtapas[0];

double Etapa(int e, TFoto& f) {
  switch (e) {
    case 0: return Micros([&] { return HexParaBinario(f.Valor); });
    case 2: return Micros([&] { return TControleXPM().AbrirXPM(f.Texto, TAparencia::Habilitada); });
    case 1: return Micros([&] { return DescompactarPayload(f.Bytes, f.Tamanho); });
    case 3: return Micros([&] { return BitmapParaJpeg(*f.Imagem); });
    case 4: return Micros([&] { return BinarioParaBase64(f.Jpeg); });
    default: std::abort();
  }
}

int Medir(int rodadas) {
  std::vector<TFoto> fotos = CarregarCorpus();
  const std::size_t n = fotos.size();
  std::vector<std::vector<double>> medidas(n * KNumMedidas), etapas(n * KNumEtapas);
  for (int r = 0; r < rodadas; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      TFoto& f = fotos[i];
      auto medida = [&](int m) -> std::vector<double>& { return medidas[i * KNumMedidas + m]; };
      auto converter = [&] {
        medida(KConversao).push_back(Micros([&] { return ConverterPayload(f.Valor, f.Tamanho); }));
      };
      auto piso = [&] {
        medida(KPiso).push_back(Micros([&] { return InflarZlib(f); }) + Micros([&] { return SoLibjpeg(f); }) +
                                Micros([&] { return Base64(f.Jpeg); }));
      };
      if (r % 2) {
        converter();
        piso();
      } else {
        piso();
        converter();
      }
      for (int e = 0; e < KNumEtapas; ++e) etapas[i * KNumEtapas + e].push_back(Etapa(e, f));
    }
  }

  struct TGrupo {
    int fotos = 0;
    double medidas[KNumMedidas] = {};
    double etapas[KNumEtapas] = {};
  };
  std::map<std::string, TGrupo> grupos;
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::string& nome : {std::to_string(fotos[i].Cpp) + " car./pixel", std::string("todas")}) {
      TGrupo& g = grupos[nome];
      ++g.fotos;
      for (int m = 0; m < KNumMedidas; ++m) g.medidas[m] += Mediana(medidas[i * KNumMedidas + m]);
      for (int e = 0; e < KNumEtapas; ++e) g.etapas[e] += Mediana(etapas[i * KNumEtapas + e]);
    }
  }
  std::printf("%d rodadas; us por foto (soma das medianas / fotos); razao: sobre o piso\n\n", rodadas);
  std::printf("%-14s %5s %9s %9s %7s", "grupo", "fotos", "piso", "conversao", "razao");
  for (const char* e : KEtapas) std::printf(" %10s", e);
  std::printf("\n");
  for (const auto& [nome, g] : grupos) {
    const double piso = g.medidas[KPiso];
    std::printf("%-14s %5d %9.1f", nome.c_str(), g.fotos, piso / g.fotos);
    std::printf(" %9.1f %7.3f", g.medidas[KConversao] / g.fotos, g.medidas[KConversao] / piso);
    for (double e : g.etapas) std::printf(" %10.1f", e / g.fotos);
    std::printf("\n");
  }
  return 0;
}

// ------------------------------------------------------- peak memory

long KiB(const char* campo) {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind(campo, 0) == 0) return std::stol(linha.substr(std::string(campo).size()));
  return -1;
}

// In a process of its own: one 180 x 180 photo of three characters a pixel
// loaded, the peak resident set reset, one conversion; the growth of the
// peak over the resident set before it.
int Memoria(const std::string& nome) {
  const TFoto f = CarregarFoto(PastaCorpus() / (nome + ".tamanho"));
  std::ofstream("/proc/self/clear_refs") << "5";
  const long antes = KiB("VmRSS:");
  const std::u16string novo = ConverterPayload(f.Valor, f.Tamanho);
  const long pico = KiB("VmHWM:");
  std::printf("%s: pico de uma conversão %ld KiB acima dos %ld KiB de antes (texto XPM %lld bytes, payload novo %zu)\n",
              nome.c_str(), pico - antes, antes, static_cast<long long>(f.Tamanho), novo.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--memoria") return Memoria(argc >= 3 ? argv[2] : "motorcycle-recorte");
  return Medir(argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15);
}
