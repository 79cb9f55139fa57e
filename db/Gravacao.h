// Storing an edited row: one UPDATE that sets the changed columns of the row
// found by its key (or, in a walk without key, by every column that can be
// compared), and the check that it changed exactly that one row.
//
// Internal to db/.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Instrucao.h"
#include "TextoSQL.h"

namespace tabela {

struct TEdicao {
  std::u16string FSql;
  TParametros FParametros{0};
};

// The UPDATE of table tabela for linha; none when no updatable column
// changed. Fails with EErroBD when no column can find the row. chave: the
// key's column indices, empty in a walk without key.
std::optional<TEdicao> MontarEdicao(const TTextoSQL& texto, std::u16string_view tabela,
                                    const std::vector<TColuna>& colunas, const std::vector<std::size_t>& chave,
                                    const TLinha& linha);

// Checks the UPDATE just executed as instrucao, mensagens the server's
// messages of its execution: fails with EErroBD when the UPDATE itself (not
// a trigger it fired) did not change one row, giving as the reason the
// first message the server gave for it, if any.
void ConferirGravacao(TInstrucao& instrucao, TMensagens mensagens);

}  // namespace tabela
