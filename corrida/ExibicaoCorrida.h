// What a walk over the database tells those who watch it: the display that
// shows it (the window, the terminal) and the observer told of the rows about
// to be stored (the copy). Implementing them needs neither the table nor the
// connection.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Grafico.h"
#include "IdentidadeLinha.h"

class TConexao;
class TTabela;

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

// A run ended by its display between two rows (see Bombear).
class ECorridaInterrompida : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A legacy row the walk is about to store: named, with what it holds and
// what it gets.
struct TLinhaAGravar {
  TIdentidadeLinha Identidade;
  std::u16string ValorAntigo;  // the observer's to keep: a photo is not copied again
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
  // After the display's pump of a legacy row, before the move that stores
  // it: legacy rows not told yet, in walk order, each told once: the row in
  // turn if it was not, then rows after it in its batch whose conversions
  // are already done, up to the first that failed to convert. So rows are
  // told some rows ahead of their stores; a row told may still go unstored,
  // if the run stops before it. The observer may keep them on its own time.
  // A failure raised here ends the run as any other, the row in turn
  // unstored.
  virtual void AntesDeGravar(std::vector<TLinhaAGravar> linhas) = 0;
  // Just before the move that stores a row told, the contadas-th told: once
  // this returns, that row and those told before it are kept. A failure
  // raised here (keeping them failed) ends the run, that row unstored.
  virtual void AntesDaGravacao(std::int64_t contadas) = 0;
};
