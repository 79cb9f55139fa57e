#include "CacheInstrucoes.h"

namespace tabela {

TInstrucao& TInstrucoes::Executar(const std::u16string& sql, TParametros&& p, TMensagens* mensagens) {
  // Statements of a closed connection run no more: they make room first.
  std::erase_if(FPorTexto, [](const auto& par) { return !par.second->Viva(); });
  if (FPorTexto.size() >= KMaximo && !FPorTexto.count(sql))
    std::erase_if(FPorTexto, [](const auto& par) { return !par.second->ResultadoAberto(); });
  auto& i = FPorTexto[sql];
  if (!i) {
    try {
      i = std::make_unique<TInstrucao>(FConexao, sql, 0);
    } catch (...) {
      FPorTexto.erase(sql);
      throw;
    }
  }
  try {
    TMensagens m = i->Executar(std::move(p));
    if (mensagens) *mensagens = std::move(m);
  } catch (...) {
    FPorTexto.erase(sql);
    throw;
  }
  return *i;
}

}  // namespace tabela
