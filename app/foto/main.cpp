// lumetra-foto: look at, or repair, one stored photo from the command line;
// or run the whole conversion from a terminal.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>

#include "Comandos.h"
#include "Falha.h"
#include "Interrupcao.h"

namespace {

const char* const KUso =
    "uso: lumetra-foto ler-xpm [--desabilitado] < imagem.xpm > imagem.ppm\n"
    "     lumetra-foto salvar-xpm < imagem.ppm > imagem.xpm\n"
    "     lumetra-foto decodificar TAMANHO < valor.txt > foto.ppm\n"
    "     lumetra-foto converter TAMANHO < valor.txt > novo.txt\n"
    "     lumetra-foto converter-banco HOST BANCO [--copia ARQUIVO]\n"
    "     lumetra-foto verificar-banco HOST BANCO [--relatorio ARQUIVO]\n"
    "     lumetra-foto restaurar-banco HOST BANCO ARQUIVO\n"
    "     lumetra-foto --help | --version\n";

}  // namespace

TPalavras SepararOpcao(const TArgumentos& args, const std::string& opcao) {
  TPalavras palavras;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != opcao) {
      palavras.Posicionais.push_back(args[i]);
      continue;
    }
    if (palavras.Opcao || i + 1 == args.size()) throw EErroUso(opcao + ": dada uma vez, seguida do ARQUIVO");
    palavras.Opcao = args[++i];
  }
  return palavras;
}

std::string LerEntradaInteira() {
  std::ios::sync_with_stdio(false);
  std::freopen(nullptr, "rb", stdin);
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

void EscreverSaida(const std::string& dados) {
  std::freopen(nullptr, "wb", stdout);
  std::fwrite(dados.data(), 1, dados.size(), stdout);
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  const std::map<std::string, void (*)(const TArgumentos&)> comandos = {
      {"ler-xpm", ComandoLerXpm},
      {"salvar-xpm", ComandoSalvarXpm},
      {"decodificar", ComandoDecodificar},
      {"converter", ComandoConverter},
      {"converter-banco", ComandoConverterBanco},
      {"verificar-banco", ComandoVerificarBanco},
      {"restaurar-banco", ComandoRestaurarBanco},
  };
  // Asked for, the usage goes to standard output and is no failure.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << KUso << '\n';
    for (const std::string& linha : DescreverDriversODBC()) std::cout << linha << '\n';
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "lumetra-foto " << LUMETRA_VERSAO << '\n';
    return 0;
  }
  auto comando = argc >= 2 ? comandos.find(argv[1]) : comandos.end();
  if (comando == comandos.end()) {
    std::cerr << KUso;
    return 2;
  }
  try {
    comando->second(TArgumentos(argv + 2, argv + argc));
    return 0;
  } catch (const EInterrompido& e) {
    std::fflush(nullptr);
    TerminarPeloSinal(e.Sinal);
  } catch (const EFalhaRelatada& e) {
    return e.Codigo;
  } catch (const EErroUso& e) {
    std::cerr << e.what() << '\n' << KUso;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << MensagemDeFalha(e) << '\n';
    return 1;
  }
}
