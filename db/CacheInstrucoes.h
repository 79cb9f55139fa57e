// The prepared statements of one open table, kept by their text: the run
// repeats a few texts (the count, the position, the UPDATE in its two
// forms) for every row, prepared once each.
//
// Internal to db/.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Instrucao.h"

namespace tabela {

// Each statement kept until the table closes; one of a closed connection is
// let go of by its own destructor.
class TInstrucoes {
public:
  explicit TInstrucoes(TConexao& conexao) : FConexao(conexao) {}
  // The statement of text sql executed with p; mensagens receives the
  // server's messages of this execution. A statement whose execution failed
  // is freed: a driver may hold locks for it until then (SQLite's does).
  TInstrucao& Executar(const std::u16string& sql, TParametros&& p, TMensagens* mensagens = nullptr);
  void Liberar() noexcept { FPorTexto.clear(); }

private:
  // Texts are few in the run; a table whose rows hold NULL in many columns
  // could make many UPDATE texts, so past this many the idle ones go.
  static constexpr std::size_t KMaximo = 32;

  TConexao& FConexao;
  std::unordered_map<std::u16string, std::unique_ptr<TInstrucao>> FPorTexto;
};

}  // namespace tabela
