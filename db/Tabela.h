// Row-by-row access to one table: open, count, position, end flag, read,
// edit, assign and move on, which stores an edited row with one UPDATE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Conexao.h"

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

  // The current row's columns, found by name without regard to case.
  bool CampoNulo(std::u16string_view campo) const;
  std::u16string LerTexto(std::u16string_view campo) const;  // NULL reads as empty
  std::int64_t LerInteiro(std::u16string_view campo) const;  // NULL reads as 0

  void Edit();
  void AtribuirTexto(std::u16string_view campo, std::u16string valor);
  void AtribuirInteiro(std::u16string_view campo, std::int64_t valor);
  void Next();  // stores an edited row first

  // The current row named for a person, from memory (no statement): its key
  // columns in key order, each with its value as SQL would write it (5,
  // 'abc', NULL), none in a walk without key; and its 1-based position among
  // the rows read, 0 when no row is current.
  struct TIdentidade {
    std::vector<std::pair<std::u16string, std::u16string>> Chave;
    std::int64_t Posicao = 0;
  };
  TIdentidade IdentificarLinha() const;
  // The columns the walk orders and finds rows by, in key order; empty in a
  // walk without key or while closed.
  std::vector<std::u16string> ColunasChave() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
