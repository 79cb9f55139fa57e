// The conversion run without any window: one press of "Converter" (check
// the two fields, point the connection at them, open it, walk table Foto
// converting every legacy row) written once, for the window and for the
// terminal. What the operator sees of it goes through a small display; what
// happened is written as a record, a few lines of plain text. While one row's
// statements go, the rows after it are converted on every core
// (Conversores.h), those of the next batch as the table reads them; what is
// shown and stored still comes row by row, in walk order, on the calling
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Conexao.h"
#include "ExibicaoCorrida.h"
#include "Tabela.h"

inline const char* const KMsgInformeCampos = "Informe o Host do SQL Server e o nome do Banco de Dados!";

// The press's first steps, shared by every walk over the database: both
// texts required (host first), the database name and the host put into the
// connection, the connection opened. Returns whether it is open.
bool AbrirConexao(TConexao& conexao, std::u16string_view host, std::u16string_view nomeBanco);

// True when Valor already holds the new payload: it begins with "/9j/".
bool FotoConvertida(std::u16string_view valor);

// The share of a walk done, as the window's bar and the terminal's line show
// it: the position against the row count, a position outside 0..maximo taken
// at the nearer end, 0 while the count is not above 0. From 0 to 1 ...
double ParteFeita(double posicao, double maximo);
// ... and as a whole percentage, rounded down (so 100 only at the end).
int PercentualFeito(double posicao, double maximo);

// A row's key as SQL would write it: "Id = 7", every key column in key order
// ("A = 1, B = 'x'"); empty in a walk without key.
std::string DescreverChave(const TIdentidadeLinha& linha);
// The row for a person: "Foto Id = 7", or in a walk without key "Foto, linha
// 7 do percurso"; empty when no row is current.
std::string DescreverLinha(const std::u16string& tabela, const TIdentidadeLinha& linha);

// Writes a record line to standard error, whole, at once.
void RegistrarNoErroPadrao(const std::string& linha);

// A record's time and pace: "tempo: 4.2 s (3.6 linhas/s)".
std::string DescreverTempo(std::chrono::steady_clock::duration duracao, std::int64_t linhas);

// What a run did so far.
struct TResumoCorrida {
  int Convertidas = 0;  // legacy rows converted and stored
  int Passadas = 0;     // rows already converted, passed over
  std::chrono::steady_clock::duration Duracao{};
};

// The frame every walk over the database shares (the run, the check, the
// restore): the start line, the connection, the end line, and for an
// interruption or a failure the line that says so with the figures so far,
// the message and the database's diagnostic. Each walk gives its own words.
struct TPalavrasPercurso {
  std::string Nome;                            // "Conversão": "Conversão iniciada", "... concluída"
  std::string Falha = "interrompida por falha";  // "Conversão interrompida por falha"
  std::string Inicio;                          // more words for the start line (", 12 linhas na cópia")
  std::function<std::string()> Resumo;         // the figures so far
  // The row in hand, when the walk stands between reading a row and moving
  // past it ("Foto Id = 7"); none by default.
  std::function<std::string()> LinhaEmCurso;
  // A line said before the end or failure line ("Conexão: ..."); none by default.
  std::function<std::string()> Antes;
};

// Writes the start line, opens the connection and runs percurso. Returns true
// when it ran to its end, false when the connection did not open (said in the
// record). duracao gets the time from the start to the end, whichever end.
// Every failure and interruption goes on to the caller after the record has
// its lines.
bool PercorrerBanco(TConexao& conexao, IExibicaoCorrida& exibicao, std::u16string_view host,
                    std::u16string_view nomeBanco, const TPalavrasPercurso& palavras,
                    std::chrono::steady_clock::duration& duracao, const std::function<void()>& percurso);

class TCorrida {
public:
  TCorrida(TConexao& conexao, TTabela& tabela, IExibicaoCorrida& exibicao)
      : FConexao(conexao), FTabela(tabela), FExibicao(exibicao) {}

  // One press with the texts of the two fields. Returns true when the walk ran
  // to its end (the caller reports the completion), false when the connection
  // did not open and nothing failed. Every failure goes on to the caller after
  // the record has its lines: the row it stopped at, and the message.
  bool Executar(std::u16string_view host, std::u16string_view nomeBanco);

  // Told before each store; none by default (the window has none).
  void DefinirObservador(IObservadorGravacao* observador) { FObservador = observador; }

  const TResumoCorrida& Resumo() const { return FResumo; }
  // "Foto Id = 7" (every key column, in key order), or in a walk without key
  // "Foto, linha 7 do percurso"; empty when the walk stands at no row.
  std::string LinhaAtual() const;
  // The record's line of figures: "12 fotos convertidas, 3 já convertidas
  // passadas, em 4.2 s (3.6 linhas/s)".
  std::string DescreverResumo() const;

private:
  void ConverterFotos();

  TConexao& FConexao;
  TTabela& FTabela;
  IExibicaoCorrida& FExibicao;
  IObservadorGravacao* FObservador = nullptr;
  TResumoCorrida FResumo;
  bool FLinhaEmCurso = false;  // between reading a row and moving past it
};
