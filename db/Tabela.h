// Row-by-row access to one table: open, count, position, end flag, read,
// edit, assign and move on, which stores an edited row with one UPDATE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Conexao.h"
#include "IdentidadeLinha.h"

// A table on a connection that outlives it. When the connection closes (a
// change of its definition), the table is closed with it: an unstored edit
// is dropped, and the next Open starts again at the first row.
class TTabela {
public:
  explicit TTabela(TConexao& conexao);
  ~TTabela();
  TTabela(const TTabela&) = delete;
  TTabela& operator=(const TTabela&) = delete;

  std::string Name = "FDTable";  // heads the field messages: "FDTable: Field 'x' not found"
  std::u16string TableName = u"Foto";
  std::u16string UpdateTableName = u"Foto";

  void Open();  // nothing when already open
  void Close();
  bool Active() const;

  int RecordCount();
  int RecNo();
  bool Eof() const;

  // The current row's columns, found by name without regard to case; with
  // adiante, those of a row of the current batch that many rows after it
  // (see LinhasAdiante).
  bool CampoNulo(std::u16string_view campo, std::size_t adiante = 0) const;
  std::u16string LerTexto(std::u16string_view campo, std::size_t adiante = 0) const;  // NULL reads as empty
  std::int64_t LerInteiro(std::u16string_view campo, std::size_t adiante = 0) const;  // NULL reads as 0
  // The rows of the current batch after the current one, already in memory:
  // a walk may read them (and name them) before it reaches them, with no
  // statement. The next batch is read only by moving past the last.
  std::size_t LinhasAdiante() const;
  // Told, in Next, of each row of the next batch as soon as it is read, by
  // its distance from the current row: while the call lasts, the field reads
  // above reach it with that distance. A walk can start on a row's work
  // while the rest of its batch is read. The call must not move the walk,
  // and what it throws fails the Next.
  std::function<void(std::size_t adiante)> AoLerLinha;

  void Edit();
  void AtribuirTexto(std::u16string_view campo, std::u16string valor);
  void AtribuirInteiro(std::u16string_view campo, std::int64_t valor);
  void Next();  // stores an edited row first

  // The current row (or one of the rows after it in the batch) named for a
  // person, from memory (no statement).
  using TIdentidade = TIdentidadeLinha;
  TIdentidade IdentificarLinha(std::size_t adiante = 0) const;
  // The key the open walk orders by and finds rows with, its column names in
  // key order; empty in a walk without key, and while closed.
  std::vector<std::u16string> ColunasChave() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
