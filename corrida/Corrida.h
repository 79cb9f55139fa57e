// The conversion run without any window: one press of "Converter" (check
// the two fields, point the connection at them, open it, walk table Foto
// converting every legacy row) written once, for the window and for the
// terminal. What the operator sees of it goes through a small display; what
// happened is written as a record, a few lines of plain text. While one row's
// statements go, the next rows of its batch are converted on every core
// (Conversores.h); what is shown and stored still comes row by row, in walk
// order, on the calling thread.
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
#include "Grafico.h"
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

// What a run shows while it walks. The walk calls these in a fixed order for
// every row (preview, bar position, counter, pump), so a display sees exactly
// what the window shows.
class IExibicaoCorrida {
public:
  virtual ~IExibicaoCorrida() = default;
  virtual void DefinirMaximo(double maximo) = 0;    // the bar's maximum: the row count
  virtual void DefinirPosicao(double posicao) = 0;  // the bar's position: the record number
  virtual void MostrarRestantes(int restantes) = 0; // the counter's number
  virtual void MostrarFoto(const TBitmap& bitmap) = 0;
  virtual void LimparFoto() = 0;
  // Once per row, after the row's display and before the move that stores
  // it. A display may end the run here by raising: the row just worked on is
  // then left unstored (its edit goes when the table closes).
  virtual void Bombear() = 0;
  // One line of the run's record (no line break at its end).
  virtual void Registrar(const std::string& linha) = 0;
};

// A row's key as SQL would write it: "Id = 7", every key column in key order
// ("A = 1, B = 'x'"); empty in a walk without key.
std::string DescreverChave(const TTabela::TIdentidade& linha);
// The row for a person: "Foto Id = 7", or in a walk without key "Foto, linha
// 7 do percurso"; empty when no row is current.
std::string DescreverLinha(const std::u16string& tabela, const TTabela::TIdentidade& linha);

// A legacy row the walk is about to store: named, with what it holds and
// what it gets.
struct TLinhaAGravar {
  TTabela::TIdentidade Identidade;
  std::u16string_view ValorAntigo;
  std::optional<std::int64_t> TamanhoAntigo;  // nullopt: NULL
  std::u16string_view ValorNovo;
};

// Told of the legacy rows about to be stored, before the first of them is.
class IObservadorGravacao {
public:
  virtual ~IObservadorGravacao() = default;
  // Once the table is open, before its first row: a failure raised here ends
  // the run before anything is written.
  virtual void AntesDoPercurso(const TConexao& conexao, const TTabela& tabela) {
    (void)conexao;
    (void)tabela;
  }
  // Just before the move that stores a legacy row not told yet, after the
  // display's pump: that row, then the legacy rows after it in its batch
  // that the run converted ahead (up to 16 legacy rows in all), in walk
  // order, up to the first that failed to convert. So a batch's rows are
  // told a few at a time, each once, before any of them is stored; a row
  // told may still go unstored, if the run stops before it. A failure
  // raised here ends the run as any other, the first row unstored.
  virtual void AntesDeGravar(const std::vector<TLinhaAGravar>& linhas) = 0;
};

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

// A run ended by its display between two rows (see Bombear).
class ECorridaInterrompida : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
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
