// The check before a run (TVerificacao, as verificar-banco runs it) with a
// given number of converter threads, on a table that it only reads: the
// same walk with one converter and with one per core tells what the
// converters add over the walk alone.
//
//   bench_verificacao HOST BANCO CONVERSORES
//
// CONVERSORES: 0 for one per core. Prints one line: rows, seconds, rows per
// second, converter threads.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "Texto.h"
#include "Verificacao.h"

namespace {

// Nothing shown: the walk's own pace.
class TExibicaoMuda : public IExibicaoCorrida {
public:
  void DefinirMaximo(double) override {}
  void DefinirPosicao(double) override {}
  void MostrarRestantes(int) override {}
  void MostrarFoto(const TBitmap&) override {}
  void LimparFoto() override {}
  void Bombear() override {}
  void Registrar(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 4) {
    std::fprintf(stderr, "uso: bench_verificacao HOST BANCO CONVERSORES\n");
    return 2;
  }
  const unsigned conversores = static_cast<unsigned>(std::stoul(argv[3]));
  TExibicaoMuda exibicao;
  TConexao conexao;
  TTabela tabela(conexao);
  TVerificacao verificacao(conexao, tabela, exibicao, conversores);
  const auto inicio = std::chrono::steady_clock::now();
  verificacao.Executar(Utf8ParaTexto(argv[1]), Utf8ParaTexto(argv[2]));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const auto linhas = verificacao.Resumo().Linhas;
  std::printf("linhas %lld segundos %.3f linhas_s %.1f conversores %u\n", static_cast<long long>(linhas), s,
              static_cast<double>(linhas) / s, conversores ? conversores : std::thread::hardware_concurrency());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
