// lumetra: the window that moves the photos of table Foto to their new form.
#include <cstdio>
#include <cstring>

#include "Aplicacao.h"
#include "Principal_U.h"

int main(int argc, char** argv) {
  // Answered before any window machinery starts, so it works without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lumetra %s\n", LUMETRA_VERSAO);
    return 0;
  }
  TAplicacao aplicacao(argc, argv);
  AplicarEstilo(aplicacao, KEstiloPadrao);
  aplicacao.setApplicationDisplayName(KTituloAplicacao);
  TPrincipal janela;
  janela.show();
  return aplicacao.exec();
}
