// The run's pattern over table Foto, for the walk's tests on every driver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Conexao.h"
#include "Tabela.h"

namespace testes {

struct TPasseio {
  int Gravadas = 0;
  int Visitadas = 0;
  std::string Falha;  // the failure that ended the walk; empty: none
};

// The count, then for every row its position, the count and the position
// again; a row with a text not yet in the new form gets "/9j/" ahead of it
// (and, unless mesmoTamanho, the new length in Tamanho) and is stored at the
// move; NULL is passed over. antes runs before each edit, the table on the
// row. A failure ends the walk and goes into Falha.
inline TPasseio Passear(TConexao& conexao, const std::function<void(TTabela&)>& antes = {},
                        bool mesmoTamanho = false) {
  TPasseio r;
  try {
    TTabela t(conexao);
    t.Open();
    const int total = t.RecordCount();
    while (!t.Eof()) {
      ++r.Visitadas;
      EXPECT_EQ(t.RecNo(), r.Visitadas);
      EXPECT_EQ(t.RecordCount(), total);
      EXPECT_EQ(t.RecNo(), r.Visitadas);
      const std::u16string valor = t.LerTexto(u"Valor");
      if (!t.CampoNulo(u"Valor") && valor.rfind(u"/9j/", 0) != 0) {
        if (antes) antes(t);
        t.Edit();
        t.AtribuirTexto(u"Valor", u"/9j/" + valor);
        t.AtribuirInteiro(u"Tamanho",
                          mesmoTamanho ? t.LerInteiro(u"Tamanho") : static_cast<std::int64_t>(valor.size() + 4));
        t.Next();
        ++r.Gravadas;
      } else {
        t.Next();
      }
    }
  } catch (const EErroBD& e) {
    r.Falha = e.what();
  }
  return r;
}

}  // namespace testes
