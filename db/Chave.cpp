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

TColunasChave ChavePrimaria(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  using namespace primarias;
  const auto& f = odbc::Funcoes();
  TColunasChave colunas;
  odbc::THandle h(SQL_HANDLE_STMT, conexao);
  auto v = [&](SQLRETURN rc) { return odbc::Verificar(rc, h, conexao); };
  v(f.PrimaryKeysW(h.Get(), nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS));
  std::optional<TValor> esquema;
  while (v(f.Fetch(h.Get())) != SQL_NO_DATA) {
    TValor sch = leitor.LerValor(h, conexao, KEsquema, TClasse::Texto);
    TValor col = leitor.LerValor(h, conexao, KColuna, TClasse::Texto);
    TValor seq = leitor.LerValor(h, conexao, KSequencia, TClasse::Inteiro);
    if (!esquema) esquema = sch;
    if (sch != *esquema) continue;  // a table of the same name in another schema
    colunas.emplace_back(Inteiro(seq), ComoTexto(col));
  }
  return colunas;
}

TColunasChave PrimeiroIndiceUnico(SQLHDBC conexao, const std::u16string& nome, TLeitor& leitor) {
  using namespace estatisticas;
  const auto& f = odbc::Funcoes();
  TColunasChave colunas;
  odbc::THandle h(SQL_HANDLE_STMT, conexao);
  auto v = [&](SQLRETURN rc) { return odbc::Verificar(rc, h, conexao); };
  v(f.StatisticsW(h.Get(), nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK));
  std::optional<TValor> indice;
  while (v(f.Fetch(h.Get())) != SQL_NO_DATA) {
    TValor naoUnico = leitor.LerValor(h, conexao, KNaoUnico, TClasse::Inteiro);
    TValor nomeIndice = leitor.LerValor(h, conexao, KIndice, TClasse::Texto);
    TValor tipo = leitor.LerValor(h, conexao, KTipo, TClasse::Inteiro);
    TValor ordem = leitor.LerValor(h, conexao, KOrdem, TClasse::Inteiro);
    TValor col = leitor.LerValor(h, conexao, KColuna, TClasse::Texto);
    if (tipo == TValor{std::int64_t{SQL_TABLE_STAT}}) continue;
    if (naoUnico == TValor{std::int64_t{SQL_TRUE}}) continue;
    if (!indice) indice = nomeIndice;
    if (nomeIndice != *indice) break;  // the first index's rows come together
    colunas.emplace_back(Inteiro(ordem), ComoTexto(col));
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
