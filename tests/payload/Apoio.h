// Helpers shared by the payload tests: files, the corpus, outside programs.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Comum.h"
#include "Grafico.h"

namespace apoio {

using testes::LerArquivo;

inline void GravarArquivo(const std::filesystem::path& caminho, const std::string& dados) {
  std::ofstream f(caminho, std::ios::binary);
  f.write(dados.data(), static_cast<std::streamsize>(dados.size()));
}

// A fresh folder of its own for each test process, removed when it ends.
inline std::filesystem::path PastaTemporaria() {
  static const testes::TPastaTemporaria pasta("lumetra-payload");
  return pasta.Caminho();
}

using TResultado = testes::TResultadoProcesso;
using testes::Rodar;

// lumetra-foto: LUMETRA_FOTO names another one than the build's own.
inline std::string CaminhoFoto() {
  const char* v = std::getenv("LUMETRA_FOTO");
  if (v && *v) return v;
#ifdef LUMETRA_FOTO_PADRAO
  return LUMETRA_FOTO_PADRAO;
#else
  return "lumetra-foto";
#endif
}

// lumetra-foto with these arguments and this standard input.
inline TResultado RodarFoto(std::vector<std::string> argumentos, const std::string& entrada = {}) {
  argumentos.insert(argumentos.begin(), CaminhoFoto());
  return Rodar(argumentos, entrada);
}

// What cjpeg makes of a PPM file at the quality the tool writes, in Base64.
inline TResultado Base64DoCjpeg(const std::string& ppm) {
  const TResultado jpeg = Rodar({"cjpeg", "-quality", "50", "-dct", "float", ppm});
  return jpeg.Codigo == 0 ? Rodar({"base64", "-w0"}, jpeg.Saida) : jpeg;
}

// Arguments as one line, for a failure's note.
inline std::string Juntar(const std::vector<std::string>& argumentos) {
  std::string r;
  for (const auto& a : argumentos) r += (r.empty() ? "" : " ") + ("'" + a + "'");
  return r;
}

// Binary PPM (P6, maxval 255, no comments) to a bitmap; an independent reader,
// not the program's own.
inline TBitmap LerPpm(const std::string& dados) {
  std::istringstream cabecalho(dados);
  std::string magica;
  int largura = 0, altura = 0, maximo = 0;
  cabecalho >> magica >> largura >> altura >> maximo;
  if (magica != "P6" || maximo != 255) throw std::runtime_error("not a P6 PPM of maxval 255");
  const std::size_t inicio = static_cast<std::size_t>(cabecalho.tellg()) + 1;
  if (dados.size() < inicio + 3u * largura * altura) throw std::runtime_error("short PPM");
  TBitmap b;
  b.SetSize(largura, altura);
  const auto* p = reinterpret_cast<const unsigned char*>(dados.data() + inicio);
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x, p += 3) b.ScanLine(y)[x] = p[0] | (p[1] << 8) | (p[2] << 16);
  return b;
}

inline bool MesmosPixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// The corpus folder and the names of its photos, sorted.
inline std::filesystem::path PastaCorpus() {
  const char* v = std::getenv("LUMETRA_CORPUS");
  return v ? v : "";
}

inline std::vector<std::string> NomesCorpus() {
  std::vector<std::string> nomes;
  const auto pasta = PastaCorpus();
  if (pasta.empty() || !std::filesystem::is_directory(pasta)) return nomes;
  for (const auto& e : std::filesystem::directory_iterator(pasta))
    if (e.path().extension() == ".tamanho") nomes.push_back(e.path().stem().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

struct TFotoCorpus {
  std::string Nome;
  std::string Ppm;
  std::string Hex;
  std::int64_t Tamanho = 0;
};

inline TFotoCorpus LerFotoCorpus(const std::string& nome) {
  const auto base = PastaCorpus() / nome;
  TFotoCorpus f;
  f.Nome = nome;
  f.Ppm = LerArquivo(base.string() + ".ppm");
  f.Hex = LerArquivo(base.string() + ".hex");
  f.Tamanho = std::stoll(LerArquivo(base.string() + ".tamanho"));
  return f;
}

// The message of the failure a call raises, or "(no failure)".
inline std::string Mensagem(auto&& chamada) {
  try {
    chamada();
  } catch (const std::exception& e) {
    return TextoDaFalha(e);
  }
  return "(no failure)";
}

}  // namespace apoio
