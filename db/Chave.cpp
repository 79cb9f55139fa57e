#include "Chave.h"

#include <algorithm>
#include <utility>

namespace tabela {

namespace {

// Column numbers of the catalog's answers, as ODBC defines them.
namespace primarias {
constexpr SQLUSMALLINT KEsquema = 2, KColuna = 4, KSequencia = 5;
}
namespace estatisticas {
constexpr SQLUSMALLINT KEsquema = 2, KNaoUnico = 4, KIndice = 6, KTipo = 7, KOrdem = 8, KColuna = 9;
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

// The statements name the table bare, and the catalog is asked for it with
// no schema, which every driver here answers for the table the bare name
// reads: SQL Server's catalog procedures (sp_pkeys, sp_statistics, which
// both its drivers call) resolve an unqualified name as the statements' is
// resolved, the user's default schema first, then dbo; psqlODBC asks for
// the current schema (current_schema(), the first of the search path);
// SQLite has no schemas. ODBC itself cannot tell a session's default schema
// (SQL_USER_NAME is the user, not the schema), so a driver that lists the
// name in several schemas has its answer narrowed to one of them: the first
// in ODBC's order of catalog answers, the least schema name, chosen here
// whatever order the rows came in, and never a key made of two tables'
// columns.
template <class TLinhaCatalogo>
std::vector<TLinhaCatalogo> DoPrimeiroEsquema(std::vector<TLinhaCatalogo> linhas) {
  if (linhas.empty()) return linhas;
  const TValor primeiro =
      std::min_element(linhas.begin(), linhas.end(), [](auto& a, auto& b) { return a.FEsquema < b.FEsquema; })->FEsquema;
  std::erase_if(linhas, [&](auto& l) { return l.FEsquema != primeiro; });
  return linhas;
}

TColunasChave ChavePrimaria(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  using namespace primarias;
  struct TLinhaChave {
    TValor FEsquema;
    std::int64_t FSequencia;
    std::u16string FColuna;
  };
  std::vector<TLinhaChave> linhas;
  PercorrerCatalogo(
      conexao,
      [&](const auto& f, SQLHSTMT h) { return f.PrimaryKeysW(h, nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS); },
      [&](const odbc::THandle& h) {
        TValor sch = leitor.LerValor(h, conexao, KEsquema, TClasse::Texto);
        TValor col = leitor.LerValor(h, conexao, KColuna, TClasse::Texto);
        TValor seq = leitor.LerValor(h, conexao, KSequencia, TClasse::Inteiro);
        linhas.push_back({std::move(sch), Inteiro(seq), ComoTexto(col)});
        return true;
      });
  TColunasChave colunas;
  for (auto& l : DoPrimeiroEsquema(std::move(linhas))) colunas.emplace_back(l.FSequencia, std::move(l.FColuna));
  return colunas;
}

TColunasChave PrimeiroIndiceUnico(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  using namespace estatisticas;
  struct TLinhaIndice {
    TValor FEsquema;
    TValor FIndice;
    std::int64_t FOrdem;
    std::u16string FColuna;
  };
  std::vector<TLinhaIndice> linhas;
  PercorrerCatalogo(
      conexao,
      [&](const auto& f, SQLHSTMT h) {
        return f.StatisticsW(h, nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK);
      },
      [&](const odbc::THandle& h) {
        TValor sch = leitor.LerValor(h, conexao, KEsquema, TClasse::Texto);
        TValor naoUnico = leitor.LerValor(h, conexao, KNaoUnico, TClasse::Inteiro);
        TValor nomeIndice = leitor.LerValor(h, conexao, KIndice, TClasse::Texto);
        TValor tipo = leitor.LerValor(h, conexao, KTipo, TClasse::Inteiro);
        TValor ordem = leitor.LerValor(h, conexao, KOrdem, TClasse::Inteiro);
        TValor col = leitor.LerValor(h, conexao, KColuna, TClasse::Texto);
        if (tipo == TValor{std::int64_t{SQL_TABLE_STAT}}) return true;
        if (naoUnico == TValor{std::int64_t{SQL_TRUE}}) return true;
        linhas.push_back({std::move(sch), std::move(nomeIndice), Inteiro(ordem), ComoTexto(col)});
        return true;
      });
  // The first index of that schema: its rows come together.
  linhas = DoPrimeiroEsquema(std::move(linhas));
  TColunasChave colunas;
  for (auto& l : linhas) {
    if (l.FIndice != linhas.front().FIndice) break;
    colunas.emplace_back(l.FOrdem, std::move(l.FColuna));
  }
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
