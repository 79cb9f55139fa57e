// Replays files through a fuzz target's entry, in an ordinary build: every
// input that ever failed, kept under crashers/, must now pass. Arguments are
// folders (missing or empty ones replay nothing) or files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Alvo.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> arquivos;
  for (int i = 1; i < argc; ++i) {
    const fs::path caminho(argv[i]);
    if (fs::is_directory(caminho)) {
      for (const auto& e : fs::directory_iterator(caminho))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') arquivos.push_back(e.path());
    } else if (fs::is_regular_file(caminho)) {
      arquivos.push_back(caminho);
    }
  }
  std::sort(arquivos.begin(), arquivos.end());
  for (const auto& arquivo : arquivos) {
    std::ifstream f(arquivo, std::ios::binary);
    const std::string dados{std::istreambuf_iterator<char>(f), {}};
    std::cout << arquivo.string() << std::endl;  // names the culprit should it crash
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(dados.data()), dados.size());
  }
  std::cout << arquivos.size() << " entradas repetidas" << std::endl;
  return 0;
}
