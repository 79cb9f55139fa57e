#include "Leitura.h"

#include <algorithm>
#include <cstring>

namespace tabela {

namespace {

// Bytes asked of SQLGetData per piece of a long text or binary value.
constexpr SQLLEN KPeca = 64 * 1024;

// Room asked for a column's name.
constexpr std::size_t KTamanhoNome = 512;

// SQL Server compares its old long types text, ntext and image only with
// LIKE, whatever a driver describes (FreeTDS calls every named column
// searchable): "=" on them is refused (error 402).
bool SoComLike(const odbc::THandle& h, SQLUSMALLINT coluna) {
  std::u16string tipo(64, u'\0');
  SQLSMALLINT bytes = 0;
  if (!SQL_SUCCEEDED(odbc::Funcoes().ColAttributeW(h.Get(), coluna, SQL_DESC_TYPE_NAME, tipo.data(),
                                                   static_cast<SQLSMALLINT>(tipo.size() * sizeof(char16_t)), &bytes,
                                                   nullptr)))
    return false;
  tipo.resize(std::min<std::size_t>(std::max<SQLSMALLINT>(bytes, 0) / sizeof(char16_t), tipo.size() - 1));
  return odbc::IguaisSemCaixa(tipo, u"text") || odbc::IguaisSemCaixa(tipo, u"ntext") ||
         odbc::IguaisSemCaixa(tipo, u"image");
}

}  // namespace

std::vector<TColuna> TLeitor::Descrever(const odbc::THandle& h, SQLHDBC conexao) const {
  const auto& f = odbc::Funcoes();
  auto v = [&](SQLRETURN rc) { return odbc::Verificar(rc, h, conexao); };
  SQLSMALLINT n = 0;
  v(f.NumResultCols(h.Get(), &n));
  const bool sqlServer = odbc::InfoTexto(conexao, SQL_DBMS_NAME) == u"Microsoft SQL Server";
  std::vector<TColuna> colunas;
  for (SQLUSMALLINT i = 1; i <= n; ++i) {
    std::u16string nome(KTamanhoNome, u'\0');
    SQLSMALLINT tamNome = 0, tipo = 0, decimais = 0, anulavel = 0;
    SQLULEN tamanho = 0;
    // Described before its attributes are asked: psqlODBC answers the first
    // attribute question on a fresh result before it has read the columns.
    v(f.DescribeColW(h.Get(), i, odbc::W(nome.data()), static_cast<SQLSMALLINT>(nome.size()), &tamNome, &tipo,
                     &tamanho, &decimais, &anulavel));
    nome.resize(std::clamp<std::size_t>(tamNome, 0, nome.size() - 1));
    TColuna c;
    c.FNome = std::move(nome);
    c.FClasse = Classe(tipo);
    c.FAnulavel = anulavel != SQL_NO_NULLS;
    SQLLEN atualizavel = SQL_ATTR_READWRITE_UNKNOWN, automatico = SQL_FALSE, pesquisavel = SQL_PRED_SEARCHABLE;
    v(f.ColAttributeW(h.Get(), i, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &atualizavel));
    v(f.ColAttributeW(h.Get(), i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &automatico));
    v(f.ColAttributeW(h.Get(), i, SQL_DESC_SEARCHABLE, nullptr, 0, nullptr, &pesquisavel));
    c.FAtualizavel = atualizavel != SQL_ATTR_READONLY && automatico != SQL_TRUE;
    // Only columns that take "=" can identify a row.
    c.FPesquisavel = (pesquisavel == SQL_PRED_SEARCHABLE || pesquisavel == SQL_PRED_BASIC) &&
                    !(sqlServer && SoComLike(h, i));
    colunas.push_back(std::move(c));
  }
  return colunas;
}

TValor TLeitor::LerValor(const odbc::THandle& h, SQLHDBC conexao, SQLUSMALLINT coluna, TClasse classe) {
  const auto& f = odbc::Funcoes();
  auto v = [&](SQLRETURN rc) { return odbc::Verificar(rc, h, conexao); };
  SQLLEN ind = 0;
  if (classe == TClasse::Inteiro) {
    std::int64_t i = 0;
    v(f.GetData(h.Get(), coluna, SQL_C_SBIGINT, &i, sizeof i, &ind));
    return ind == SQL_NULL_DATA ? TValor{} : TValor{i};
  }
  if (classe == TClasse::Real) {
    double d = 0;
    v(f.GetData(h.Get(), coluna, SQL_C_DOUBLE, &d, sizeof d, &ind));
    return ind == SQL_NULL_DATA ? TValor{} : TValor{d};
  }
  const bool texto = classe == TClasse::Texto;
  return texto ? LerLongo<std::u16string>(h, conexao, coluna) : LerLongo<std::string>(h, conexao, coluna);
}

// A long value comes in pieces, each written where it belongs: the first
// (KPeca) into the kept buffer, and when the driver then tells how much is
// left, the rest in one piece straight into the value's own memory. One
// piece for the rest, because a driver may convert the whole remaining value
// at every call (SQLite's does), so that small pieces of a long text cost
// many times its conversion; straight into the value, because a photo is
// long and every copy of it costs the walk its time.
template <class TDestino>
TValor TLeitor::LerLongo(const odbc::THandle& h, SQLHDBC conexao, SQLUSMALLINT coluna) {
  using TUnidade = typename TDestino::value_type;
  constexpr bool KTexto = sizeof(TUnidade) == sizeof(char16_t);
  constexpr SQLLEN KTerminador = KTexto ? sizeof(char16_t) : 0;
  const auto& f = odbc::Funcoes();
  auto v = [&](SQLRETURN rc) { return odbc::Verificar(rc, h, conexao); };
  if (FPeca.size() < static_cast<std::size_t>(KPeca)) FPeca.resize(static_cast<std::size_t>(KPeca));
  TDestino valor;
  std::size_t bytes = 0;  // of the value, read so far
  SQLLEN peca = KPeca;
  char* onde = FPeca.data();
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = v(f.GetData(h.Get(), coluna, KTexto ? SQL_C_WCHAR : SQL_C_BINARY, onde, peca, &ind));
    if (rc == SQL_NO_DATA) break;  // the previous piece was the last
    if (ind == SQL_NULL_DATA) return TValor{};
    const bool cortado = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > peca - KTerminador);
    SQLLEN n = cortado ? peca - KTerminador : std::min(ind, peca - KTerminador);
    if (KTexto) n -= n % static_cast<SQLLEN>(sizeof(char16_t));
    if (onde == FPeca.data()) {
      valor.resize((bytes + static_cast<std::size_t>(n)) / sizeof(TUnidade));
      std::memcpy(reinterpret_cast<char*>(valor.data()) + bytes, FPeca.data(), static_cast<std::size_t>(n));
    }
    bytes += static_cast<std::size_t>(n);
    if (!cortado) break;
    if (ind == SQL_NO_TOTAL) {
      peca = KPeca;
      onde = FPeca.data();
    } else {
      // Room for the rest and its terminator, after what was read.
      peca = std::max(ind - n + KTerminador, KPeca);
      valor.resize((bytes + static_cast<std::size_t>(peca)) / sizeof(TUnidade));
      onde = reinterpret_cast<char*>(valor.data()) + bytes;
    }
  }
  valor.resize(bytes / sizeof(TUnidade));
  return TValor{std::move(valor)};
}

TLinha TLeitor::LerLinha(const odbc::THandle& h, SQLHDBC conexao, const std::vector<TColuna>& colunas) {
  TLinha linha;
  linha.FAntigo.reserve(colunas.size());
  // In column order: drivers refuse to go back to an earlier column.
  for (std::size_t i = 0; i < colunas.size(); ++i)
    linha.FAntigo.push_back(LerValor(h, conexao, static_cast<SQLUSMALLINT>(i + 1), colunas[i].FClasse));
  return linha;
}

}  // namespace tabela
