// Triggers on Foto, the same cases on every driver. Sites keep audit
// triggers, and a trigger without SET NOCOUNT ON reports the rows each of its
// statements changed ahead of the UPDATE's own count: the store must judge
// the UPDATE's. Audit triggers writing FotoHistorico (one row per UPDATE, two
// rows in one statement, two in two statements); a trigger that refuses one
// row, whose message stops the walk there; and the store's own failures (no
// row changed, two rows changed) with an audit trigger in place.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Conexao.h"
#include "Passeio.h"
#include "Tabela.h"

namespace gatilhos {

// What the cases need of one driver's database.
struct TBanco {
  // A fresh database holding what sql makes; the connection is pointed at
  // it and opened.
  std::function<void(const std::string& sql)> Criar;
  // Runs sql in it by another client; its rows, one a line, columns "|".
  std::function<std::string(const std::string& sql)> SQL;
  // Foto's columns: Id (a primary key when comChave), Valor, Tamanho, in the
  // database's own types.
  std::function<std::string(bool comChave)> DefinicaoFoto;
  // An AFTER UPDATE trigger of Foto named nome, running corpo (statements
  // that may use NEW.Id) for every row changed.
  std::function<std::string(const std::string& nome, const std::string& corpo)> Gatilho;
  // A statement of a trigger's body that fails with texto for row id.
  std::function<std::string(int id, const std::string& texto)> Recusa;
  // Drops the trigger nome.
  std::function<std::string(const std::string& nome)> Remover;
};

// SQLite's trigger syntax, which the TDS test server serves too.
inline void GatilhosSQLite(TBanco& b) {
  b.Gatilho = [](const std::string& nome, const std::string& corpo) {
    return "CREATE TRIGGER " + nome + " AFTER UPDATE ON Foto BEGIN\n" + corpo + "\nEND;\n";
  };
  b.Recusa = [](int id, const std::string& texto) {
    return "SELECT RAISE(ABORT, '" + texto + "') WHERE NEW.Id = " + std::to_string(id) + ";";
  };
  b.Remover = [](const std::string& nome) { return "DROP TRIGGER " + nome + ";\n"; };
}

const char* const KNenhumaLinha =
    "[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: update table does not "
    "have PK or row identifier, record has been changed/deleted by another user";
const char* const KDuasLinhas =
    "[Lumetra][DApt]-400. Update command updated [2] instead of [1] record. Possible reasons: update table does not "
    "have PK or row identifier, record has been changed/deleted by another user";

using testes::Passear;
using testes::TPasseio;

// 60 rows (two batches) "v1".."v60", FotoHistorico empty, and more SQL.
inline std::string Tabelas(const TBanco& b, bool comChave, int linhas, const std::string& mais) {
  std::string sql = "CREATE TABLE Foto (" + b.DefinicaoFoto(comChave) + ");\nCREATE TABLE FotoHistorico (FotoId int);\n";
  for (int i = 1; i <= linhas; ++i)
    sql += "INSERT INTO Foto (Id, Valor, Tamanho) VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "', " +
           std::to_string(i) + ");\n";
  return sql + mais;
}

// Rows of Foto stored in the new form, whole; and FotoHistorico's entries
// as "rows with history|entries|fewest per row|most per row".
inline std::string Convertidas(const TBanco& b) {
  return b.SQL("SELECT COUNT(*) FROM Foto WHERE Valor = '/9j/v' || CAST(Id AS varchar(10)) AND Tamanho = "
               "LENGTH(Valor);");
}
inline std::string Historico(const TBanco& b) {
  return b.SQL("SELECT COUNT(*), COALESCE(SUM(n), 0), COALESCE(MIN(n), 0), COALESCE(MAX(n), 0) FROM "
               "(SELECT FotoId, COUNT(*) AS n FROM FotoHistorico GROUP BY FotoId) h;");
}

inline void ConferirGatilhos(TBanco& b, TConexao& conexao) {
  constexpr int KLinhas = 60;
  const std::string umaLinha = "INSERT INTO FotoHistorico (FotoId) VALUES (NEW.Id);";
  struct TAuditoria {
    const char* Nome;
    std::string Corpo;
    int PorLinha;
  };
  const TAuditoria auditorias[] = {
      {"uma linha por UPDATE", umaLinha, 1},
      {"duas linhas numa instrução", "INSERT INTO FotoHistorico (FotoId) VALUES (NEW.Id), (NEW.Id);", 2},
      {"duas linhas em duas instruções", umaLinha + "\n" + umaLinha, 2},
  };
  for (const TAuditoria& a : auditorias) {
    SCOPED_TRACE(a.Nome);
    b.Criar(Tabelas(b, true, KLinhas, b.Gatilho("Auditar", a.Corpo)));
    const TPasseio primeira = Passear(conexao);
    EXPECT_EQ(primeira.Falha, "");
    EXPECT_EQ(primeira.Gravadas, KLinhas);
    EXPECT_EQ(Convertidas(b), std::to_string(KLinhas) + "\n");
    const std::string porLinha = std::to_string(a.PorLinha);
    const std::string historico =
        std::to_string(KLinhas) + "|" + std::to_string(KLinhas * a.PorLinha) + "|" + porLinha + "|" + porLinha + "\n";
    EXPECT_EQ(Historico(b), historico);
    // Once converted, passed over: nothing more is stored nor audited.
    const TPasseio segunda = Passear(conexao);
    EXPECT_EQ(segunda.Falha, "");
    EXPECT_EQ(segunda.Gravadas, 0);
    EXPECT_EQ(Historico(b), historico);
  }

  {
    SCOPED_TRACE("gatilho que recusa a linha 7");
    const std::string texto = "linha 7 recusada pela auditoria";
    b.Criar(Tabelas(b, true, KLinhas, b.Gatilho("Auditar", umaLinha) + b.Gatilho("Recusar", b.Recusa(7, texto))));
    for (int vez = 0; vez < 2; ++vez) {
      const TPasseio p = Passear(conexao);
      EXPECT_EQ(p.Falha.rfind("[Lumetra][Phys][ODBC]", 0), 0u) << p.Falha;
      EXPECT_NE(p.Falha.find(texto), std::string::npos) << p.Falha;
      EXPECT_EQ(p.Gravadas, vez == 0 ? 6 : 0);
      EXPECT_EQ(Convertidas(b), "6\n");
      EXPECT_EQ(b.SQL("SELECT Valor, Tamanho FROM Foto WHERE Id = 7;"), "v7|7\n");
      EXPECT_EQ(Historico(b), "6|6|1|1\n");
    }
    b.SQL(b.Remover("Recusar"));
    const TPasseio p = Passear(conexao);
    EXPECT_EQ(p.Falha, "");
    EXPECT_EQ(p.Gravadas, KLinhas - 6);
    EXPECT_EQ(Convertidas(b), std::to_string(KLinhas) + "\n");
    EXPECT_EQ(Historico(b), std::to_string(KLinhas) + "|" + std::to_string(KLinhas) + "|1|1\n");
  }

  {
    SCOPED_TRACE("linha apagada por outro cliente: nenhuma linha gravada");
    b.Criar(Tabelas(b, true, KLinhas, b.Gatilho("Auditar", umaLinha)));
    const TPasseio p = Passear(conexao, [&](TTabela& t) {
      if (t.LerInteiro(u"Id") == 52) b.SQL("DELETE FROM Foto WHERE Id = 52;");
    });
    EXPECT_EQ(p.Falha, KNenhumaLinha);
    EXPECT_EQ(p.Gravadas, 51);
    EXPECT_EQ(Historico(b), "51|51|1|1\n");
  }

  {
    SCOPED_TRACE("sem chave, duas linhas iguais: duas linhas gravadas");
    b.Criar(Tabelas(b, false, 3,
                    "UPDATE Foto SET Id = 1, Valor = 'v1', Tamanho = 1 WHERE Id = 2;\n" + b.Gatilho("Auditar", umaLinha)));
    const TPasseio p = Passear(conexao);
    EXPECT_EQ(p.Falha, KDuasLinhas);
    EXPECT_EQ(p.Gravadas, 0);  // the failed store is not counted: both rows were changed all the same
    EXPECT_EQ(b.SQL("SELECT COUNT(*) FROM Foto WHERE Valor = '/9j/v1';"), "2\n");
    EXPECT_EQ(Historico(b), "1|2|2|2\n");
  }
}

}  // namespace gatilhos
