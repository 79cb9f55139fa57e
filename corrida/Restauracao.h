// Putting back what a run replaced, from its copy (Copia.h): the table is
// walked in key order and every row found in the copy whose Valor is still
// the one the run wrote gets its old Valor and Tamanho back, one row per
// statement (the walk's own store as it moves on). Rows changed since, and
// rows of the copy no longer in the table, are told and left alone. Rows
// still holding the old Valor kept are left as they are: a run kept them and
// stopped before storing them, or a restore put them back already (so a
// second restore changes nothing). A copy made on
// another table is refused before the walk; one that names none (made before
// copies recorded it) is matched by key alone, as the record says.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Copia.h"
#include "Corrida.h"

struct TResumoRestauracao {
  std::int64_t Linhas = 0;          // rows walked
  std::int64_t Restauradas = 0;     // stored with their old Valor and Tamanho
  // Already held them: rows the run kept but never stored (it stopped
  // before them), and rows restored before; the table cannot tell which.
  std::int64_t ComValorAntigo = 0;
  std::int64_t Alteradas = 0;       // changed since the run: left alone
  std::int64_t Ausentes = 0;        // in the copy, not in the table
  std::chrono::steady_clock::duration Duracao{};
};

// A table without key cannot be matched with a copy.
inline const char* const KMsgRestaurarSemChave =
    "A tabela Foto não tem chave primária nem índice único: as linhas da cópia não podem ser encontradas nela";

class TRestauracao {
public:
  TRestauracao(TConexao& conexao, TTabela& tabela, IExibicaoCorrida& exibicao, TCopia& copia)
      : FConexao(conexao), FTabela(tabela), FExibicao(exibicao), FCopia(copia) {}

  // Returns false when the connection did not open and nothing failed.
  // Failures go on to the caller after the record has them.
  bool Executar(std::u16string_view host, std::u16string_view nomeBanco);

  const TResumoRestauracao& Resumo() const { return FResumo; }
  std::string DescreverResumo() const;

private:
  void Restaurar();

  TConexao& FConexao;
  TTabela& FTabela;
  IExibicaoCorrida& FExibicao;
  TCopia& FCopia;
  TResumoRestauracao FResumo;
};
