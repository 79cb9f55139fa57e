// Test entry for the window's tests: the real application object on Qt's
// offscreen platform (unless a display was chosen), then GoogleTest.
#include <cstdlib>

#include <gtest/gtest.h>

#include "Aplicacao.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  TAplicacao aplicacao(argc, argv);
  aplicacao.setApplicationDisplayName(KTituloAplicacao);
  return RUN_ALL_TESTS();
}
