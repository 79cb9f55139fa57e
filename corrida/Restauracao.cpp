#include "Restauracao.h"

#include <unordered_set>

#include "Falha.h"
#include "FalhaComTexto.h"
#include "Texto.h"

std::string TRestauracao::DescreverResumo() const {
  return "restauradas: " + std::to_string(FResumo.Restauradas) +
         ", com o Valor de antes (nunca convertidas, ou já restauradas): " + std::to_string(FResumo.ComValorAntigo) +
         ", alteradas depois da conversão (deixadas): " + std::to_string(FResumo.Alteradas) +
         ", ausentes da tabela: " + std::to_string(FResumo.Ausentes) + ", linhas percorridas: " +
         std::to_string(FResumo.Linhas) + ", " + DescreverTempo(FResumo.Duracao, FResumo.Linhas);
}

bool TRestauracao::Executar(std::u16string_view host, std::u16string_view nomeBanco) {
  FResumo = {};
  TPalavrasPercurso palavras;
  palavras.Nome = "Restauração";
  palavras.Inicio = ", " + std::to_string(FCopia.Quantidade()) + " linhas na cópia";
  palavras.Resumo = [this] { return DescreverResumo(); };
  return PercorrerBanco(FConexao, FExibicao, host, nomeBanco, palavras, FResumo.Duracao, [this] { Restaurar(); });
}

void TRestauracao::Restaurar() {
  FTabela.Open();
  if (FTabela.ColunasChave().empty()) throw EFalha(KMsgRestaurarSemChave);
  // The same key names another row in another table: a copy of another is
  // refused before the walk.
  const TOrigemCopia origem = OrigemDaTabela(FConexao, FTabela);
  if (const std::optional<TOrigemCopia>& daCopia = FCopia.Origem()) {
    if (!(*daCopia == origem))
      throw EFalha(MensagemOutraOrigem(FCopia.Arquivo(), *daCopia, origem, "esta restauração", "Nada foi alterado"));
  } else {
    FExibicao.Registrar("Cópia " + FCopia.Arquivo() +
                        ": feita antes de as cópias registrarem de onde são; suas linhas são achadas só pela chave");
  }
  FExibicao.DefinirMaximo(FTabela.RecordCount());
  std::unordered_set<std::string> vistas;  // keys of the copy met in the walk
  while (!FTabela.Eof()) {
    const TTabela::TIdentidade identidade = FTabela.IdentificarLinha();
    if (identidade.Chave.empty()) throw EFalha(KMsgRestaurarSemChave);
    ++FResumo.Linhas;
    bool restaurar = false;
    const std::string chave = DescreverChave(identidade);
    if (const std::optional<TLinhaGuardada> guardada = FCopia.Procurar(chave)) {
      vistas.insert(chave);
      const std::u16string valor = FTabela.LerTexto(u"Valor");
      const bool tamanhoNulo = FTabela.CampoNulo(u"Tamanho");
      const std::int64_t tamanho = FTabela.LerInteiro(u"Tamanho");
      const bool mesmoTamanho = guardada->Tamanho ? !tamanhoNulo && tamanho == *guardada->Tamanho : tamanhoNulo;
      const std::string linha = DescreverLinha(FTabela.TableName, identidade);
      if (valor == guardada->Valor && mesmoTamanho) {
        // Kept by a run that stopped before storing it, or put back by an
        // earlier restore: nothing to undo either way.
        ++FResumo.ComValorAntigo;
      } else if (static_cast<std::int64_t>(valor.size()) != guardada->TamanhoNovo ||
                 ResumoValor(valor) != guardada->ResumoNovo) {
        ++FResumo.Alteradas;
        FExibicao.Registrar(linha + ": Valor mudou depois da conversão; deixada como está");
      } else if (!guardada->Tamanho) {
        // The table layer cannot store a NULL; a run never converts a row
        // without Tamanho (its size 0 decodes to nothing), so no copy has one.
        ++FResumo.Alteradas;
        FExibicao.Registrar(linha + ": Tamanho era NULL, que não se pode repor; deixada como está");
      } else {
        FTabela.Edit();
        FTabela.AtribuirTexto(u"Valor", guardada->Valor);
        FTabela.AtribuirInteiro(u"Tamanho", *guardada->Tamanho);
        restaurar = true;
      }
    }
    FExibicao.DefinirPosicao(static_cast<double>(identidade.Posicao));
    FExibicao.Bombear();
    FTabela.Next();  // stores the row put back, with one UPDATE
    if (restaurar) ++FResumo.Restauradas;
  }
  for (const std::string& chave : FCopia.Chaves()) {
    if (vistas.count(chave) != 0) continue;
    ++FResumo.Ausentes;
    FExibicao.Registrar(TextoParaUtf8(FTabela.TableName) + " " + chave + ": não está mais na tabela; deixada de lado");
  }
}
