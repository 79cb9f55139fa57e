#include "Corrida.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Conversores.h"
#include "Falha.h"
#include "PayloadFoto.h"
#include "Texto.h"

namespace {

// Legacy rows handed to the converters and not yet taken back: as many as
// the table reads in a batch (50). The rows of the next batch are handed as they
// are read, so that the converters have the whole read's time to work on
// them; memory stays within a batch's worth of photos.
constexpr std::size_t KAdiante = 50;

// The current row and the rows read after it: the legacy ones are handed to
// the converters, in walk order, as soon as they are read (those of the
// current batch, then those of the next while the table reads it), so that
// the next rows are converted while the calling thread stores this one.
// Each answer is taken back at its row's turn; answers not taken when the
// walk stops are dropped with this.
class TAdiantamento {
public:
  // valoresAntigos: each conversion gives back the old Valor it was handed,
  // for an observer told of the rows.
  TAdiantamento(TTabela& tabela, bool valoresAntigos) : FTabela(tabela), FValoresAntigos(valoresAntigos) {
    FTabela.AoLerLinha = [this](std::size_t adiante) {
      if (adiante != FFila.size()) return;  // not a row this walk counts on; looked at in its turn
      FFila.emplace_back();
      Entregar();
    };
  }
  ~TAdiantamento() { FTabela.AoLerLinha = nullptr; }
  TAdiantamento(const TAdiantamento&) = delete;
  TAdiantamento& operator=(const TAdiantamento&) = delete;

  // The current row looked at if it was not yet, its reads failing there as
  // they always have; then the rows after it handed while there is room.
  void Adiantar() {
    // The rows of the batch in memory and not yet known: those of a table
    // opened before, or read while another walk was told.
    while (FFila.size() <= FTabela.LinhasAdiante()) FFila.emplace_back();
    if (FOlhadas == 0) {
      Olhar(0);
      FOlhadas = 1;
    }
    Entregar();
  }

  bool Legada() const { return FFila.front().Legada; }

  // The current legacy row's conversion, waited for when not yet done.
  TConversao Receber() {
    TLinha& atual = FFila.front();
    atual.Recebida = true;
    if (atual.Conversao) return std::move(*std::exchange(atual.Conversao, std::nullopt));
    return FConversores.Receber();
  }

  // Legacy rows not told yet, as an observer is told them: the current row
  // if it was not (its old Valor given, the table's row already edited),
  // then the rows after it in its batch whose conversions are already back,
  // up to the first that is not, or that failed. Nothing is waited for: the
  // observer keeps them while the rows before them are stored.
  void Contar(IObservadorGravacao& observador, std::u16string valorAntigo, std::u16string_view valorNovo) {
    std::vector<TLinhaAGravar> linhas;
    std::vector<TLinha*> contadas;
    if (!FFila.front().Contada) {
      linhas.push_back({FTabela.IdentificarLinha(), std::move(valorAntigo), FFila.front().TamanhoAntigo, valorNovo});
      contadas.push_back(&FFila.front());
    }
    const std::size_t noLote = std::min(FOlhadas, FTabela.LinhasAdiante() + 1);
    for (std::size_t k = 1; k < noLote; ++k) {
      TLinha& linha = FFila[k];
      if (!linha.Legada || linha.Contada) continue;
      if (!linha.Recebida) {
        std::optional<TConversao> pronta = FConversores.ReceberSePronta();
        if (!pronta) break;
        linha.Recebida = true;
        linha.Conversao = std::move(pronta);
      }
      if (!linha.Conversao || linha.Conversao->Falha) break;
      linhas.push_back({FTabela.IdentificarLinha(k), std::move(linha.Conversao->Valor), linha.TamanhoAntigo,
                        linha.Conversao->Novo});
      contadas.push_back(&linha);
    }
    if (linhas.empty()) return;
    observador.AntesDeGravar(std::move(linhas));
    for (TLinha* linha : contadas) linha->Contada = ++FContadas;
  }

  // Of the rows told, the current one's place (from 1); 0: not told.
  std::int64_t Contada() const { return FFila.front().Contada; }

  // The walk moved past the current row.
  void Avancou() {
    FFila.pop_front();
    if (FOlhadas > 0) --FOlhadas;
  }

private:
  struct TLinha {
    bool Legada = false;
    std::optional<std::int64_t> TamanhoAntigo;  // nullopt: NULL
    bool Recebida = false;                      // its answer taken back from the converters
    std::optional<TConversao> Conversao;        // taken back before its turn
    std::int64_t Contada = 0;                   // its place among the rows told the observer; 0: not told
  };

  // Rows after the current one looked at in order, the legacy ones handed,
  // while fewer than KAdiante are out. A row ahead whose columns cannot be
  // read stops it there: its failure belongs to its turn.
  void Entregar() {
    while (FOlhadas < FFila.size() && FConversores.Fora() < KAdiante) {
      try {
        Olhar(FOlhadas);
      } catch (const std::exception&) {
        return;
      }
      ++FOlhadas;
    }
  }

  void Olhar(std::size_t adiante) {
    TLinha& linha = FFila[adiante];
    std::u16string valor = FTabela.LerTexto(u"Valor", adiante);
    linha.Legada = !FotoConvertida(valor);
    if (linha.Legada) {
      TConversao conversao;
      conversao.Tamanho = FTabela.LerInteiro(u"Tamanho", adiante);
      if (!FTabela.CampoNulo(u"Tamanho", adiante)) linha.TamanhoAntigo = conversao.Tamanho;
      conversao.Valor = std::move(valor);
      conversao.ComBitmap = true;  // for the preview, at its turn
      conversao.DevolverValor = FValoresAntigos;
      FConversores.Entregar(std::move(conversao));
    }
  }

  TTabela& FTabela;
  const bool FValoresAntigos;
  std::deque<TLinha> FFila;   // front: the current row; then every row read after it
  std::size_t FOlhadas = 0;   // rows at the front of FFila looked at (the legacy ones handed)
  std::int64_t FContadas = 0; // rows told the observer
  TConversores FConversores;  // last: its threads stop first
};

}  // namespace

bool AbrirConexao(TConexao& conexao, std::u16string_view host, std::u16string_view nomeBanco) {
  if (host.empty()) throw std::runtime_error(KMsgInformeCampos);
  if (nomeBanco.empty()) throw std::runtime_error(KMsgInformeCampos);
  conexao.SetDatabase(nomeBanco);
  conexao.SetServer(host);
  conexao.Open();
  return conexao.Connected();
}

bool FotoConvertida(std::u16string_view valor) {
  return valor.substr(0, 4) == u"/9j/";
}

double ParteFeita(double posicao, double maximo) {
  if (!(maximo > 0)) return 0;
  return std::clamp(posicao, 0.0, maximo) / maximo;
}

int PercentualFeito(double posicao, double maximo) {
  if (!(maximo > 0)) return 0;
  // Multiplied before dividing: 29 of 100 is 29 %, where 0.29 * 100 falls
  // just short of it.
  return std::min(100, static_cast<int>(std::floor(std::clamp(posicao, 0.0, maximo) * 100.0 / maximo)));
}

void RegistrarNoErroPadrao(const std::string& linha) {
  const std::string inteira = linha + '\n';
  std::fwrite(inteira.data(), 1, inteira.size(), stderr);
  std::fflush(stderr);
}

std::string DescreverTempo(std::chrono::steady_clock::duration duracao, std::int64_t linhas) {
  const double segundos = std::chrono::duration<double>(duracao).count();
  char texto[96];
  std::snprintf(texto, sizeof texto, "tempo: %.1f s (%.1f linhas/s)", segundos,
                segundos > 0 ? static_cast<double>(linhas) / segundos : 0.0);
  return texto;
}

std::string TCorrida::DescreverResumo() const {
  return "fotos convertidas: " + std::to_string(FResumo.Convertidas) +
         ", já convertidas e passadas: " + std::to_string(FResumo.Passadas) + ", " +
         DescreverTempo(FResumo.Duracao, FResumo.Convertidas + FResumo.Passadas);
}

std::string DescreverChave(const TIdentidadeLinha& linha) {
  std::string texto;
  for (std::size_t i = 0; i < linha.Chave.size(); ++i) {
    if (i > 0) texto += ", ";
    texto += TextoParaUtf8(linha.Chave[i].first) + " = " + TextoParaUtf8(linha.Chave[i].second);
  }
  return texto;
}

std::string DescreverLinha(const std::u16string& tabela, const TIdentidadeLinha& linha) {
  if (linha.Posicao <= 0) return {};
  if (linha.Chave.empty()) return TextoParaUtf8(tabela) + ", linha " + std::to_string(linha.Posicao) + " do percurso";
  return TextoParaUtf8(tabela) + " " + DescreverChave(linha);
}

std::string TCorrida::LinhaAtual() const {
  if (!FTabela.Active()) return {};
  return DescreverLinha(FTabela.TableName, FTabela.IdentificarLinha());
}

bool PercorrerBanco(TConexao& conexao, IExibicaoCorrida& exibicao, std::u16string_view host,
                    std::u16string_view nomeBanco, const TPalavrasPercurso& palavras,
                    std::chrono::steady_clock::duration& duracao, const std::function<void()>& percurso) {
  const auto inicio = std::chrono::steady_clock::now();
  const auto parar = [&] {
    duracao = std::chrono::steady_clock::now() - inicio;
    if (palavras.Antes)
      if (const std::string antes = palavras.Antes(); !antes.empty()) exibicao.Registrar(antes);
  };
  const auto linhaEmCurso = [&] { return palavras.LinhaEmCurso ? palavras.LinhaEmCurso() : std::string(); };
  exibicao.Registrar(palavras.Nome + " iniciada: servidor " + TextoParaUtf8(host) + ", banco " +
                     TextoParaUtf8(nomeBanco) + palavras.Inicio);
  try {
    if (!AbrirConexao(conexao, host, nomeBanco)) {
      exibicao.Registrar(palavras.Nome + " não realizada: a conexão não abriu");
      return false;
    }
    percurso();
  } catch (const ECorridaInterrompida& motivo) {
    parar();
    const std::string linha = linhaEmCurso();
    exibicao.Registrar(palavras.Nome + " interrompida (" + motivo.what() + ")" +
                       (linha.empty() ? "" : " em " + linha + ", não gravada") + "; até ali: " + palavras.Resumo());
    throw;
  } catch (const std::exception& falha) {
    parar();
    const std::string linha = linhaEmCurso();
    exibicao.Registrar(palavras.Nome + " " + palavras.Falha + (linha.empty() ? "" : " em " + linha) +
                       "; até ali: " + palavras.Resumo());
    exibicao.Registrar(MensagemDeFalha(falha));
    if (auto* bd = dynamic_cast<const EErroBD*>(&falha); bd && !bd->EstadoSQL().empty()) {
      exibicao.Registrar("Diagnóstico do banco: SQLSTATE " + bd->EstadoSQL() + ", código nativo " +
                         std::to_string(bd->CodigoNativo()));
      // The further records of the failing call, which the message does not quote.
      const auto& registros = bd->Diagnosticos();
      for (std::size_t i = 1; i < registros.size(); ++i)
        exibicao.Registrar("Diagnóstico do banco, registro " + std::to_string(i + 1) + " de " +
                           std::to_string(registros.size()) + ": SQLSTATE " + registros[i].FEstado +
                           ", código nativo " + std::to_string(registros[i].FNativo) + ": " + registros[i].FTexto);
    }
    throw;
  }
  parar();
  exibicao.Registrar(palavras.Nome + " concluída: " + palavras.Resumo());
  return true;
}

bool TCorrida::Executar(std::u16string_view host, std::u16string_view nomeBanco) {
  FResumo = {};
  FLinhaEmCurso = false;
  TPalavrasPercurso palavras;
  palavras.Nome = "Conversão";
  palavras.Resumo = [this] { return DescreverResumo(); };
  palavras.LinhaEmCurso = [this] { return FLinhaEmCurso ? LinhaAtual() : std::string(); };
  return PercorrerBanco(FConexao, FExibicao, host, nomeBanco, palavras, FResumo.Duracao, [this] { ConverterFotos(); });
}

void TCorrida::ConverterFotos() {
  FTabela.Open();
  if (FObservador) FObservador->AntesDoPercurso(FConexao, FTabela);
  FExibicao.DefinirMaximo(FTabela.RecordCount());
  FExibicao.MostrarRestantes(FTabela.RecordCount());
  TAdiantamento adiantamento(FTabela, FObservador != nullptr);
  while (!FTabela.Eof()) {
    FLinhaEmCurso = true;
    adiantamento.Adiantar();
    const bool legada = adiantamento.Legada();
    // The observer is told a row once, with the rows after it ready by then.
    const bool contar = legada && FObservador && adiantamento.Contada() == 0;
    std::u16string valorAntigo;  // for the observer
    std::u16string novoValor;
    if (legada) {
      TConversao conversao = adiantamento.Receber();
      // Shown at its turn, as if converted now: also when encoding failed.
      if (conversao.Bitmap) FExibicao.MostrarFoto(*conversao.Bitmap);
      if (conversao.Falha) std::rethrow_exception(conversao.Falha);
      novoValor = std::move(conversao.Novo);
      const auto novoTamanho = static_cast<std::int64_t>(novoValor.size());
      if (contar) valorAntigo = std::move(conversao.Valor);
      FTabela.Edit();
      // Copied only when an observer is to be shown it too.
      FTabela.AtribuirTexto(u"Valor", contar ? novoValor : std::move(novoValor));
      FTabela.AtribuirInteiro(u"Tamanho", novoTamanho);
    } else {
      FExibicao.LimparFoto();
    }
    FExibicao.DefinirPosicao(FTabela.RecNo());
    const int total = FTabela.RecordCount();
    const int registro = FTabela.RecNo();
    // 32-bit subtraction, wrapping as the counter's integer does.
    FExibicao.MostrarRestantes(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(total) - static_cast<std::uint32_t>(registro)));
    FExibicao.Bombear();
    if (legada && FObservador) {
      adiantamento.Contar(*FObservador, std::move(valorAntigo), novoValor);
      FObservador->AntesDaGravacao(adiantamento.Contada());
    }
    FTabela.Next();
    adiantamento.Avancou();
    FLinhaEmCurso = false;
    ++(legada ? FResumo.Convertidas : FResumo.Passadas);
  }
  FExibicao.LimparFoto();
}
