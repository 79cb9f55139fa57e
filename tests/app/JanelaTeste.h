// The window fixture of the app tests: a main window of its own for each
// test, shown and exposed before the test begins, gone when it ends.
#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "Principal_U.h"

class TJanelaTeste : public testing::Test {
protected:
  void SetUp() override {
    FJanela = std::make_unique<TPrincipal>();
    FJanela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FJanela.get()));
  }
  void TearDown() override { FJanela.reset(); }

  TPrincipal& J() { return *FJanela; }

  std::unique_ptr<TPrincipal> FJanela;
};
