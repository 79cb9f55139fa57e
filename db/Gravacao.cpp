#include "Gravacao.h"

#include <algorithm>

namespace tabela {

std::optional<TEdicao> MontarEdicao(const TTextoSQL& texto, std::u16string_view tabela,
                                    const std::vector<TColuna>& colunas, const std::vector<std::size_t>& chave,
                                    const TLinha& linha) {
  std::vector<std::size_t> set, where;
  for (std::size_t i = 0; i < colunas.size(); ++i)
    if (colunas[i].FAtualizavel && linha.Atual(i) != linha.FAntigo[i]) set.push_back(i);
  if (set.empty()) return std::nullopt;
  for (std::size_t i = 0; i < colunas.size(); ++i) {
    bool naChave = std::find(chave.begin(), chave.end(), i) != chave.end();
    if (chave.empty() ? colunas[i].FPesquisavel : naChave) where.push_back(i);
  }
  if (where.empty()) throw EErroBD("[Lumetra][Phys]-329. Cannot generate update query. WHERE condition is empty");

  TEdicao e{{}, TParametros(set.size() + where.size())};
  std::u16string& sql = e.FSql;
  sql = u"UPDATE " + texto.Tabela(tabela) + u" SET ";
  for (std::size_t k = 0; k < set.size(); ++k) {
    sql += (k ? u", " : u"") + texto.Coluna(colunas[set[k]].FNome) + u" = ?";
    e.FParametros.IncluirGravado(linha.Atual(set[k]));
  }
  sql += u" WHERE ";
  for (std::size_t k = 0; k < where.size(); ++k) {
    sql += (k ? u" AND " : u"") + texto.Coluna(colunas[where[k]].FNome);
    const TValor& antigo = linha.FAntigo[where[k]];
    if (Nulo(antigo)) {
      sql += u" IS NULL";
    } else {
      sql += u" = ?";
      e.FParametros.IncluirComparado(antigo);
    }
  }
  return e;
}

void ConferirGravacao(TInstrucao& instrucao, TMensagens mensagens) {
  const SQLLEN n = instrucao.LinhasAfetadas(mensagens);
  if (n == 1) return;
  // A reason is what the server said about this UPDATE (a trigger's
  // message), never the login's messages (SQL Server's "Changed database
  // context to ...") nor those of earlier statements.
  std::string motivo =
      mensagens.empty()
          ? "update table does not have PK or row identifier, record has been changed/deleted by another user"
          : TextoParaUtf8(mensagens.front());
  throw EErroBD("[Lumetra][DApt]-400. Update command updated [" + std::to_string(n) +
                "] instead of [1] record. Possible reasons: " + motivo);
}

}  // namespace tabela
