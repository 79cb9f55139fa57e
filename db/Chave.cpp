#include "Chave.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tabela {

namespace {

// Column numbers of the catalog's answers, as ODBC defines them.
namespace primarias {
constexpr SQLUSMALLINT KEsquema = 2, KColuna = 4, KSequencia = 5;
}
namespace estatisticas {
constexpr SQLUSMALLINT KNaoUnico = 4, KIndice = 6, KTipo = 7, KOrdem = 8, KColuna = 9;
}

using TColunasChave = std::vector<std::pair<std::int64_t, std::u16string>>;  // (position, name)

std::int64_t Inteiro(const TValor& v) {
  auto* i = std::get_if<std::int64_t>(&v);
  return i ? *i : 0;
}

// Runs one catalog function on a statement of its own and hands each row of
// its answer to porLinha, which returns false to stop there.
template <class TChamada, class TPorLinha>
void PercorrerCatalogo(SQLHDBC conexao, TChamada chamada, TPorLinha porLinha) {
  odbc::THandle h(SQL_HANDLE_STMT, conexao);
  auto v = [&](SQLRETURN rc) { return odbc::Verificar(rc, h, conexao); };
  v(chamada(odbc::Funcoes(), h.Get()));
  while (v(odbc::Funcoes().Fetch(h.Get())) != SQL_NO_DATA)
    if (!porLinha(h)) break;
}

TColunasChave ChavePrimaria(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  using namespace primarias;
  TColunasChave colunas;
  std::optional<TValor> esquema;
  PercorrerCatalogo(
      conexao,
      [&](const auto& f, SQLHSTMT h) { return f.PrimaryKeysW(h, nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS); },
      [&](const odbc::THandle& h) {
        TValor sch = leitor.LerValor(h, conexao, KEsquema, TClasse::Texto);
        TValor col = leitor.LerValor(h, conexao, KColuna, TClasse::Texto);
        TValor seq = leitor.LerValor(h, conexao, KSequencia, TClasse::Inteiro);
        if (!esquema) esquema = sch;
        // A table of the same name in another schema is passed over.
        if (sch == *esquema) colunas.emplace_back(Inteiro(seq), ComoTexto(col));
        return true;
      });
  return colunas;
}

TColunasChave PrimeiroIndiceUnico(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  using namespace estatisticas;
  TColunasChave colunas;
  std::optional<TValor> indice;
  PercorrerCatalogo(
      conexao,
      [&](const auto& f, SQLHSTMT h) {
        return f.StatisticsW(h, nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK);
      },
      [&](const odbc::THandle& h) {
        TValor naoUnico = leitor.LerValor(h, conexao, KNaoUnico, TClasse::Inteiro);
        TValor nomeIndice = leitor.LerValor(h, conexao, KIndice, TClasse::Texto);
        TValor tipo = leitor.LerValor(h, conexao, KTipo, TClasse::Inteiro);
        TValor ordem = leitor.LerValor(h, conexao, KOrdem, TClasse::Inteiro);
        TValor col = leitor.LerValor(h, conexao, KColuna, TClasse::Texto);
        if (tipo == TValor{std::int64_t{SQL_TABLE_STAT}}) return true;
        if (naoUnico == TValor{std::int64_t{SQL_TRUE}}) return true;
        if (!indice) indice = nomeIndice;
        if (nomeIndice != *indice) return false;  // the first index's rows come together
        colunas.emplace_back(Inteiro(ordem), ComoTexto(col));
        return true;
      });
  return colunas;
}

}  // namespace

std::vector<std::u16string> ProcurarChave(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  TColunasChave colunas = ChavePrimaria(conexao, nome, leitor);
  if (colunas.empty()) colunas = PrimeiroIndiceUnico(conexao, nome, leitor);
  std::stable_sort(colunas.begin(), colunas.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::u16string> nomes;
  for (auto& c : colunas) nomes.push_back(std::move(c.second));
  return nomes;
}

}  // namespace tabela
