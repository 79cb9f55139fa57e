// The check before a run: the same connection and walk as the run, nothing
// but reading. Every legacy row is converted exactly as the run would convert
// it (decoded and encoded, on every core) and forgotten; each row that would
// fail is told with the run's own message. Memory stays flat: the table is
// read batch by batch, and only a few rows wait for a converter at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Corrida.h"

// One legacy row's answer.
struct TLinhaVerificada {
  std::string Linha;       // "Foto Id = 7" or "Foto, linha 7 do percurso" (DescreverLinha)
  std::string Chave;       // "Id = 7", or "linha 7 do percurso" without key
  bool Converteria = false;
  std::string Mensagem;    // the run's message when it would fail (MensagemDeFalha)
  std::int64_t TamanhoAgora = 0;   // characters of Valor now
  std::int64_t TamanhoDepois = 0;  // after a run (unchanged when it would fail)
};

struct TResumoVerificacao {
  std::int64_t Linhas = 0;
  std::int64_t Antigas = 0;
  std::int64_t Convertidas = 0;  // already in the new form
  std::int64_t Falhariam = 0;
  std::int64_t TamanhoAgora = 0;   // characters of Valor over the table
  std::int64_t TamanhoDepois = 0;
  std::chrono::steady_clock::duration Duracao{};
};

class TVerificacao {
public:
  // conversores: threads converting rows; 0 for one per core.
  TVerificacao(TConexao& conexao, TTabela& tabela, IExibicaoCorrida& exibicao, unsigned conversores = 0)
      : FConexao(conexao), FTabela(tabela), FExibicao(exibicao), FConversores(conversores) {}

  // Told of every legacy row, in the walk's order.
  void DefinirRelatorio(std::function<void(const TLinhaVerificada&)> relatorio) { FRelatorio = std::move(relatorio); }

  // The check with the texts of the two fields. The display is used as the
  // run uses it (the bar's maximum and position, the pump between rows, the
  // record), without preview or counter. Returns false when the connection
  // did not open and nothing failed. A failure of the check itself (the
  // connection, the table) goes on to the caller after the record has it.
  bool Executar(std::u16string_view host, std::u16string_view nomeBanco);

  const TResumoVerificacao& Resumo() const { return FResumo; }
  std::string DescreverResumo() const;
  // What the walk talked to, for the record: the driver (name and library),
  // the server's product and version as the driver reports them, the key the
  // walk uses or that the table has none, and whether multiple active result
  // sets were asked for. Empty before the table opened.
  const std::string& DescricaoConexao() const { return FDescricaoConexao; }

private:
  void Verificar();

  TConexao& FConexao;
  TTabela& FTabela;
  IExibicaoCorrida& FExibicao;
  unsigned FConversores;
  std::function<void(const TLinhaVerificada&)> FRelatorio;
  TResumoVerificacao FResumo;
  std::string FDescricaoConexao;
};

// The record's line of what a walk talks to (DescricaoConexao), from the open
// connection and table: "driver SQL Native Client (biblioteca
// /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so, arquivo libtdsodbc.so);
// servidor Microsoft SQL Server 16.00.1000; chave: Id; várias consultas ativas
// (MARS_Connection=yes): pedidas".
std::string DescreverConexao(const TConexao::TDescricao& conexao, const std::vector<std::u16string>& chave);
