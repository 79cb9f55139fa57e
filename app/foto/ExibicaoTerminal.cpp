#include "ExibicaoTerminal.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "Comandos.h"
#include "Corrida.h"
#include "Interrupcao.h"

namespace {

std::string Duracao(double segundos) {
  if (!(segundos >= 0) || segundos > 359999) return "--:--:--";
  const long total = static_cast<long>(segundos + 0.5);
  char texto[48];
  std::snprintf(texto, sizeof texto, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return texto;
}

void Escrever(const std::string& texto) {
  std::fwrite(texto.data(), 1, texto.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

TExibicaoTerminal::TExibicaoTerminal() : FTerminal(isatty(2) != 0) {}

void TExibicaoTerminal::DefinirMaximo(double maximo) {
  AdiarInterrupcao();
  FMaximo = maximo;
  FAmostras.assign(1, {TRelogio::now(), 0.0});
  FUltimoDesenho = {};
}

void TExibicaoTerminal::Bombear() {
  if (const int sinal = SinalRecebido()) throw ECorridaInterrompida(NomeSinal(sinal));
  const TRelogio::time_point agora = TRelogio::now();
  if (FUltimoDesenho != TRelogio::time_point{} && agora - FUltimoDesenho < Intervalo()) return;
  FUltimoDesenho = agora;
  const std::string linha = Andamento(agora);
  if (FTerminal) {
    Escrever("\r" + linha + "\x1b[K");
    FLinhaNaTela = true;
  } else {
    Escrever(linha + "\n");
  }
}

void TExibicaoTerminal::Registrar(const std::string& linha) {
  if (FLinhaNaTela) Escrever("\r\x1b[K");
  FLinhaNaTela = false;
  Escrever(linha + "\n");
}

// A few redraws a second on a terminal; into a file or a pipe, a line every
// few seconds is plenty.
TExibicaoTerminal::TRelogio::duration TExibicaoTerminal::Intervalo() const {
  return FTerminal ? TRelogio::duration(std::chrono::milliseconds(250)) : TRelogio::duration(std::chrono::seconds(5));
}

// "120 de 3000 linhas (4%), 35.2 linhas/s, faltam 0:01:21": the pace over the
// last ten seconds or so, since rows passed over at the start of a resumed
// run go by far faster than rows converted.
std::string TExibicaoTerminal::Andamento(TRelogio::time_point agora) {
  FAmostras.push_back({agora, FPosicao});
  while (FAmostras.size() > 2 && agora - FAmostras[1].Momento >= std::chrono::seconds(10)) FAmostras.pop_front();
  const double segundos = std::chrono::duration<double>(agora - FAmostras.front().Momento).count();
  const double taxa = segundos > 0 ? (FPosicao - FAmostras.front().Posicao) / segundos : 0;
  const double restantes = std::max(0.0, FMaximo - FPosicao);
  char texto[160];
  std::snprintf(texto, sizeof texto, "%.0f de %.0f linhas (%d%%), %.1f linhas/s, faltam %s", FPosicao, FMaximo,
                PercentualFeito(FPosicao, FMaximo), taxa,
                Duracao(taxa > 0 ? restantes / taxa : restantes > 0 ? -1 : 0).c_str());
  return texto;
}

void PercorrerNoTerminal(const std::function<bool()>& percurso) {
  try {
    // A connection that did not open without a failure: recorded, nothing done.
    if (!percurso()) throw EFalhaRelatada("a conexão não abriu", 1);
  } catch (const EFalhaRelatada&) {
    throw;
  } catch (const ECorridaInterrompida&) {
    // A row in hand edited but not stored: its edit goes with the table.
    throw EInterrompido(SinalRecebido());
  } catch (const std::exception& e) {
    // Refused for want of a driver under a name the program looks for: the
    // record says which SQL Server drivers are there under other names.
    if (dynamic_cast<const EErroBD*>(&e) && SemDriverEscolhido())
      for (const std::string& linha : DescreverDriversODBC()) RegistrarNoErroPadrao(linha);
    throw EFalhaRelatada(e.what(), 1);
  }
  // A signal after the last row's check: the walk is whole, and the program
  // still ends as asked.
  if (const int sinal = SinalRecebido()) throw EInterrompido(sinal);
}
