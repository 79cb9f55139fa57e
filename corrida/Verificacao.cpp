#include "Verificacao.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "Conversores.h"
#include "Falha.h"
#include "Texto.h"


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
  // The rows out, named and measured, in the order handed in; the answers
  // come back in the same order.
  std::deque<TLinhaVerificada> fora;
  TConversores conversores(FConversores);
  // Rows out at most: a batch's worth (the table reads 50 rows at a time), so
  // that the converters have work for the whole read of the next batch,
  // which the walk does at once; memory stays within a batch's photos,
  // whatever the table's size.
  const std::size_t limite = std::max<std::size_t>(50, 2 * static_cast<std::size_t>(conversores.Threads()));
  const auto responder = [&](TConversao conversao) {
    TLinhaVerificada linha = std::move(fora.front());
    fora.pop_front();
    if (conversao.Falha) {
      try {
        std::rethrow_exception(conversao.Falha);
      } catch (const std::exception& falha) {
        linha.Mensagem = MensagemDeFalha(falha);
      } catch (...) {
        linha.Mensagem = "Falha desconhecida.";
      }
      linha.TamanhoDepois = linha.TamanhoAgora;
      ++FResumo.Falhariam;
      FExibicao.Registrar(linha.Linha + ": " + linha.Mensagem);
    } else {
      linha.Converteria = true;
      linha.TamanhoDepois = static_cast<std::int64_t>(conversao.Novo.size());
    }
    FResumo.TamanhoDepois += linha.TamanhoDepois;
    if (FRelatorio) FRelatorio(linha);
  };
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
      TLinhaVerificada linha;
      linha.Linha = DescreverLinha(FTabela.TableName, identidade);
      linha.Chave = identidade.Chave.empty() ? "linha " + std::to_string(identidade.Posicao) + " do percurso"
                                             : DescreverChave(identidade);
      linha.TamanhoAgora = tamanho;
      TConversao conversao;
      conversao.Tamanho = FTabela.LerInteiro(u"Tamanho");
      conversao.Valor = std::move(valor);
      // Answers already there are told at once; more wait while too many are out.
      while (std::optional<TConversao> pronta = conversores.ReceberSePronta()) responder(std::move(*pronta));
      while (fora.size() >= limite) responder(conversores.Receber());
      fora.push_back(std::move(linha));
      conversores.Entregar(std::move(conversao));
    }
    FExibicao.DefinirPosicao(static_cast<double>(identidade.Posicao));
    FExibicao.Bombear();
    FTabela.Next();
  }
  while (!fora.empty()) responder(conversores.Receber());
}
