// lumetra: the window that moves the photos of table Foto to their new form.
#include "Aplicacao.h"
#include "Principal_U.h"

int main(int argc, char** argv) {
  TAplicacao aplicacao(argc, argv);
  AplicarEstilo(aplicacao, ESTILO_PADRAO);
  aplicacao.setApplicationDisplayName(TITULO_APLICACAO);
  TPrincipal janela;
  janela.show();
  return aplicacao.exec();
}
