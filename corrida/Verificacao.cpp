#include "Verificacao.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Falha.h"
#include "PayloadFoto.h"
#include "Texto.h"

namespace {

struct TTrabalho {
  std::uint64_t Ordem = 0;
  TLinhaVerificada Linha;  // named and measured; the answer is the converter's
  std::u16string Valor;
  std::int64_t Tamanho = 0;
};

using TResposta = std::function<void(TLinhaVerificada&&)>;

// Threads that convert the rows handed to them, as the run converts a row,
// and keep only the answer. Answers are taken back in the order the rows
// were handed in; at most a few rows are out at a time (waiting, or being
// converted, or answered but not yet taken back), so memory does not grow
// with the table.
class TConversores {
public:
  explicit TConversores(unsigned quantos) : FLimite(2 * quantos) {
    for (unsigned i = 0; i < quantos; ++i) FThreads.emplace_back([this] { Trabalhar(); });
  }
  // Rows still waiting are dropped; those being converted are finished first.
  ~TConversores() {
    {
      std::lock_guard<std::mutex> trava(FTrava);
      FFim = true;
    }
    FMudou.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  TConversores(const TConversores&) = delete;
  TConversores& operator=(const TConversores&) = delete;

  // Hands a row in, first taking answers back (to resposta) while too many
  // rows are out.
  void Entregar(TTrabalho trabalho, const TResposta& resposta) {
    std::unique_lock<std::mutex> trava(FTrava);
    for (;;) {
      Colher(trava, resposta);
      if (FEntregues - FProxima < FLimite) break;
      FMudou.wait(trava);
    }
    trabalho.Ordem = FEntregues++;
    FFila.push_back(std::move(trabalho));
    FMudou.notify_all();
  }

  // Takes back every answer still out.
  void Terminar(const TResposta& resposta) {
    std::unique_lock<std::mutex> trava(FTrava);
    for (;;) {
      Colher(trava, resposta);
      if (FProxima == FEntregues) return;
      FMudou.wait(trava);
    }
  }

private:
  // The answers ready in order, given out with the lock let go.
  void Colher(std::unique_lock<std::mutex>& trava, const TResposta& resposta) {
    for (auto it = FProntas.find(FProxima); it != FProntas.end(); it = FProntas.find(FProxima)) {
      TLinhaVerificada linha = std::move(it->second);
      FProntas.erase(it);
      ++FProxima;
      trava.unlock();
      resposta(std::move(linha));
      trava.lock();
    }
  }

  void Trabalhar() {
    for (;;) {
      TTrabalho trabalho;
      {
        std::unique_lock<std::mutex> trava(FTrava);
        FMudou.wait(trava, [this] { return FFim || !FFila.empty(); });
        if (FFim) return;
        trabalho = std::move(FFila.front());
        FFila.pop_front();
      }
      TLinhaVerificada& linha = trabalho.Linha;
      try {
        linha.TamanhoDepois = static_cast<std::int64_t>(ConverterPayload(trabalho.Valor, trabalho.Tamanho).size());
        linha.Converteria = true;
      } catch (const std::exception& falha) {
        linha.Mensagem = MensagemDeFalha(falha);
      } catch (...) {
        linha.Mensagem = "Falha desconhecida.";
      }
      if (!linha.Converteria) linha.TamanhoDepois = linha.TamanhoAgora;
      {
        std::lock_guard<std::mutex> trava(FTrava);
        FProntas.emplace(trabalho.Ordem, std::move(linha));
      }
      FMudou.notify_all();
    }
  }

  const std::uint64_t FLimite;
  std::mutex FTrava;
  std::condition_variable FMudou;  // a row handed in or taken, an answer ready, the end
  std::deque<TTrabalho> FFila;
  std::map<std::uint64_t, TLinhaVerificada> FProntas;
  std::uint64_t FEntregues = 0;  // rows handed in
  std::uint64_t FProxima = 0;    // the next answer to take back
  bool FFim = false;
  std::vector<std::thread> FThreads;  // last: started once the rest is built
};

}  // namespace

std::string TVerificacao::DescreverResumo() const {
  return "linhas: " + std::to_string(FResumo.Linhas) + ", antigas: " + std::to_string(FResumo.Antigas) +
         ", já convertidas: " + std::to_string(FResumo.Convertidas) + ", falhariam: " + std::to_string(FResumo.Falhariam) +
         "; caracteres em Valor: " + std::to_string(FResumo.TamanhoAgora) + " agora, " + std::to_string(FResumo.TamanhoDepois) +
         " depois da conversão; " + DescreverTempo(FResumo.Duracao, FResumo.Linhas);
}

std::string DescreverConexao(const TConexao::TDescricao& conexao, const std::vector<std::u16string>& chave) {
  // A value the driver did not give is said so, not left out: the line keeps
  // its shape for a reader who compares two sites.
  const auto ou = [](const std::u16string& texto) {
    return texto.empty() ? std::string("(não informado)") : TextoParaUtf8(texto);
  };
  std::string texto = "driver " + ou(conexao.Driver) + " (biblioteca " + ou(conexao.Biblioteca);
  if (!conexao.Arquivo.empty() && conexao.Arquivo != conexao.Biblioteca) texto += ", arquivo " + TextoParaUtf8(conexao.Arquivo);
  texto += "); servidor " + ou(conexao.Produto) + " " + ou(conexao.Versao) + "; ";
  if (chave.empty()) {
    texto += "sem chave: a tabela não tem chave primária nem índice único, lida como um único resultado";
  } else {
    texto += "chave: ";
    for (std::size_t i = 0; i < chave.size(); ++i) texto += (i > 0 ? ", " : "") + TextoParaUtf8(chave[i]);
  }
  texto += std::string("; várias consultas ativas (MARS_Connection=yes): ") + (conexao.Mars ? "pedidas" : "não pedidas");
  return texto;
}

bool TVerificacao::Executar(std::u16string_view host, std::u16string_view nomeBanco) {
  FResumo = {};
  FDescricaoConexao.clear();
  TPalavrasPercurso palavras;
  palavras.Nome = "Verificação";
  palavras.Falha = "não concluída por falha";
  palavras.Resumo = [this] { return DescreverResumo(); };
  palavras.Antes = [this] { return FDescricaoConexao.empty() ? std::string() : "Conexão: " + FDescricaoConexao; };
  return PercorrerBanco(FConexao, FExibicao, host, nomeBanco, palavras, FResumo.Duracao, [this] { Verificar(); });
}

void TVerificacao::Verificar() {
  FTabela.Open();
  FDescricaoConexao = DescreverConexao(FConexao.Descrever(), FTabela.ColunasChave());
  // The count once, for the progress; the walk itself asks nothing per row,
  // so its one result stays open from batch to batch.
  FExibicao.DefinirMaximo(FTabela.RecordCount());
  const TResposta responder = [this](TLinhaVerificada&& linha) {
    FResumo.TamanhoDepois += linha.TamanhoDepois;
    if (!linha.Converteria) {
      ++FResumo.Falhariam;
      FExibicao.Registrar(linha.Linha + ": " + linha.Mensagem);
    }
    if (FRelatorio) FRelatorio(linha);
  };
  TConversores conversores(FConversores > 0 ? FConversores : std::max(1u, std::thread::hardware_concurrency()));
  while (!FTabela.Eof()) {
    std::u16string valor = FTabela.LerTexto(u"Valor");
    const TTabela::TIdentidade identidade = FTabela.IdentificarLinha();
    const auto tamanho = static_cast<std::int64_t>(valor.size());
    ++FResumo.Linhas;
    FResumo.TamanhoAgora += tamanho;
    if (FotoConvertida(valor)) {
      ++FResumo.Convertidas;
      FResumo.TamanhoDepois += tamanho;
    } else {
      ++FResumo.Antigas;
      TTrabalho trabalho;
      trabalho.Linha.Linha = DescreverLinha(FTabela.TableName, identidade);
      trabalho.Linha.Chave = identidade.Chave.empty()
                                 ? "linha " + std::to_string(identidade.Posicao) + " do percurso"
                                 : DescreverChave(identidade);
      trabalho.Linha.TamanhoAgora = tamanho;
      trabalho.Tamanho = FTabela.LerInteiro(u"Tamanho");
      trabalho.Valor = std::move(valor);
      conversores.Entregar(std::move(trabalho), responder);
    }
    FExibicao.DefinirPosicao(static_cast<double>(identidade.Posicao));
    FExibicao.Bombear();
    FTabela.Next();
  }
  conversores.Terminar(responder);
}
