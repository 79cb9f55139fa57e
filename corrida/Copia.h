// The copy of what a run replaces: before each legacy row is stored, its key,
// its old Valor and Tamanho and a digest of its new Valor go into a local
// SQLite file, committed and synced, so that a run killed at any point leaves
// every converted row in the copy. Restoring puts a row back only while its
// Valor is still the one the run wrote (the digest tells).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corrida.h"

// The digest kept of a new Valor: SHA-256 of its UTF-8 bytes, 64 hexadecimal
// digits. Kept with the text's length, which is compared first.
std::string ResumoValor(std::u16string_view valor);

// A table without key cannot name its rows in a copy.
inline const char* const KMsgCopiaSemChave =
    "A tabela Foto não tem chave primária nem índice único: sem chave as linhas da cópia não poderiam ser "
    "encontradas depois. Nada foi gravado";

// One row kept in the copy.
struct TLinhaGuardada {
  std::string Chave;            // "Id = 7", as DescreverChave writes it
  std::u16string Valor;         // the Valor the run replaced
  std::optional<std::int64_t> Tamanho;  // the Tamanho it replaced; nullopt: NULL
  std::int64_t TamanhoNovo = 0; // characters of the Valor the run wrote
  std::string ResumoNovo;       // ResumoValor of it
};

// Whether a missing file is made (a run's copy) or refused (a restore's).
enum class TAberturaCopia { CriarSeFaltar, SoExistente };

// The copy's file; a resumed run adds to it. Fails with a message that names
// the file.
class TCopia {
public:
  TCopia(const std::string& arquivo, TAberturaCopia abertura);
  ~TCopia();
  TCopia(const TCopia&) = delete;
  TCopia& operator=(const TCopia&) = delete;

  // Kept and synced before it returns; a row kept before (a run stopped
  // before storing it) is replaced.
  void Guardar(const TLinhaGuardada& linha);
  std::optional<TLinhaGuardada> Procurar(std::string_view chave);
  std::vector<std::string> Chaves();  // in the order kept
  std::int64_t Quantidade();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The run's observer that keeps each row in the copy before it is stored.
class TGuardaCopia : public IObservadorGravacao {
public:
  explicit TGuardaCopia(TCopia& copia) : FCopia(copia) {}
  void AntesDeGravar(const TLinhaAGravar& linha) override;
  std::int64_t Guardadas() const { return FGuardadas; }

private:
  TCopia& FCopia;
  std::int64_t FGuardadas = 0;
};
