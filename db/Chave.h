// The key a walk orders by and finds rows with, as the catalog gives it: the
// primary key, else the first unique index.
//
// Internal to db/.
#pragma once

#include <string>
#include <vector>

#include "Leitura.h"

namespace tabela {

// The key's column names in key order, asked of the catalog for the table
// named nome (in the case the driver stores names); empty when it has none.
std::vector<std::u16string> ProcurarChave(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor);

}  // namespace tabela
