// A row of the walk named for a person, without the table: whoever only
// names rows (a display, a copy of what a run replaces) needs no more.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Its key columns in key order, each with its value as SQL would write it
// (5, 'abc', NULL), none in a walk without key; and its 1-based position
// among the rows read, 0 when no row is current.
struct TIdentidadeLinha {
  std::vector<std::pair<std::u16string, std::u16string>> Chave;
  std::int64_t Posicao = 0;
};
