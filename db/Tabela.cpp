#include "Tabela.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <cstdio>
#include <variant>
#include <vector>

#include "ConexaoImpl.h"
#include "ODBC.h"

namespace {

// Rows read by one fetch. The walk keeps only the batch it stands in, so
// memory does not grow with the table.
constexpr std::size_t KLote = 50;

// Bytes asked of SQLGetData per piece of a long text or binary value.
constexpr SQLLEN KPeca = 64 * 1024;

// A column's value as read: NULL, integer, floating point, text or bytes.
using TValor = std::variant<std::monostate, std::int64_t, double, std::u16string, std::string>;

enum class TClasse { Inteiro, Real, Texto, Binario };

struct TColuna {
  std::u16string FNome;
  TClasse FClasse = TClasse::Texto;
  bool FAtualizavel = true;
  bool FPesquisavel = true;
  bool FAnulavel = true;
};

struct TLinha {
  std::vector<TValor> FAntigo;  // as read from the server
  std::vector<TValor> FAtual;   // as assigned since
};

TClasse Classe(SQLSMALLINT tipo) {
  switch (tipo) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return TClasse::Inteiro;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return TClasse::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TClasse::Binario;
    default:  // characters, and decimals, dates and the rest in their text form
      return TClasse::Texto;
  }
}

bool Regular(std::u16string_view nome) {
  if (nome.empty()) return false;
  auto letra = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (!letra(nome[0])) return false;
  return std::all_of(nome.begin(), nome.end(), [&](char16_t c) { return letra(c) || (c >= u'0' && c <= u'9'); });
}

// Words that cannot stand bare as a column name on the servers in use.
bool Reservada(std::u16string_view nome) {
  static constexpr std::u16string_view KPalavras[] = {
      u"ADD",     u"ALL",      u"ALTER",   u"AND",     u"ANY",     u"AS",        u"ASC",      u"BETWEEN",
      u"BY",      u"CASE",     u"CHECK",   u"COLUMN",  u"CONSTRAINT", u"CREATE", u"CROSS",    u"CURRENT",
      u"DEFAULT", u"DELETE",   u"DESC",    u"DISTINCT", u"DROP",   u"ELSE",      u"END",      u"EXISTS",
      u"FOR",     u"FOREIGN",  u"FROM",    u"FULL",    u"GRANT",   u"GROUP",     u"HAVING",   u"IN",
      u"INDEX",   u"INNER",    u"INSERT",  u"INTO",    u"IS",      u"JOIN",      u"KEY",      u"LEFT",
      u"LIKE",    u"NOT",      u"NULL",    u"OF",      u"ON",      u"OR",        u"ORDER",    u"OUTER",
      u"PRIMARY", u"REFERENCES", u"RIGHT", u"SELECT",  u"SET",     u"TABLE",     u"THEN",     u"TO",
      u"UNION",   u"UNIQUE",   u"UPDATE",  u"USER",    u"VALUES",  u"WHEN",      u"WHERE",    u"WITH",
  };
  return std::any_of(std::begin(KPalavras), std::end(KPalavras),
                     [&](std::u16string_view p) { return odbc::IguaisSemCaixa(p, nome); });
}

std::string Formatar(const char* formato, std::initializer_list<std::string> partes) {
  std::string r;
  auto it = partes.begin();
  for (const char* p = formato; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && it != partes.end()) {
      r += *it++;
      ++p;
    } else {
      r += *p;
    }
  }
  return r;
}

std::u16string ComoTexto(const TValor& v) {
  if (auto* t = std::get_if<std::u16string>(&v)) return *t;
  if (auto* i = std::get_if<std::int64_t>(&v)) return odbc::Utf16(std::to_string(*i));
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return odbc::Utf16(buf);
  }
  if (auto* b = std::get_if<std::string>(&v)) return std::u16string(b->begin(), b->end());
  return {};
}

// Parameters kept alive, at fixed addresses, from binding to execution.
class TParametros {
public:
  explicit TParametros(std::size_t capacidade) { FValores.reserve(capacidade); FIndicadores.reserve(capacidade); }
  // longo: a value being written, so text goes as unlimited long text;
  // compared values go as plain text, which every server can compare.
  void Incluir(TValor v, bool longo) {
    FValores.push_back(std::move(v));
    FLongo.push_back(longo);
  }
  bool Vazio() const { return FValores.empty(); }

  void Vincular(SQLHSTMT h, SQLHDBC conexao) {
    const auto& f = odbc::Funcoes();
    FIndicadores.assign(FValores.size(), 0);
    for (std::size_t i = 0; i < FValores.size(); ++i) {
      auto n = static_cast<SQLUSMALLINT>(i + 1);
      SQLLEN& ind = FIndicadores[i];
      TValor& v = FValores[i];
      SQLRETURN rc;
      if (auto* inteiro = std::get_if<std::int64_t>(&v)) {
        rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, inteiro, 0, &ind);
      } else if (auto* real = std::get_if<double>(&v)) {
        rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, real, 0, &ind);
      } else if (auto* texto = std::get_if<std::u16string>(&v)) {
        ind = static_cast<SQLLEN>(texto->size() * sizeof(char16_t));
        SQLULEN tamanho = texto->size();
        SQLSMALLINT tipo = FLongo[i] ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        if (!FLongo[i] && tamanho == 0) tamanho = 1;
        rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, tipo, tamanho, 0, texto->data(), ind, &ind);
      } else if (auto* bytes = std::get_if<std::string>(&v)) {
        ind = static_cast<SQLLEN>(bytes->size());
        SQLSMALLINT tipo = FLongo[i] ? SQL_LONGVARBINARY : SQL_VARBINARY;
        rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BINARY, tipo, std::max<SQLULEN>(bytes->size(), 1), 0,
                             bytes->data(), ind, &ind);
      } else {
        ind = SQL_NULL_DATA;
        rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &ind);
      }
      odbc::Verificar(rc, SQL_HANDLE_STMT, h, conexao);
    }
  }

private:
  std::vector<TValor> FValores;
  std::vector<bool> FLongo;
  std::vector<SQLLEN> FIndicadores;
};

}  // namespace

struct TTabela::TImpl {
  TTabela& FDono;
  TConexao* FConexao;
  bool FAtiva = false;
  bool FEof = false;
  bool FEditando = false;

  std::vector<TColuna> FColunas;
  std::vector<std::size_t> FChave;  // column indices, in key order; empty: plain walk
  odbc::THandle FCursor;            // the walk's open result
  bool FCursorAberto = false;
  std::vector<TLinha> FLote;        // the batch the current row belongs to
  std::size_t FAtual = 0;
  std::int64_t FAntesDoLote = 0;    // rows read before the current batch

  std::u16string FAspas;
  SQLUSMALLINT FCaixa = SQL_IC_MIXED;
  bool FNulosPrimeiro = true;  // where the server sorts NULL in ascending order
  mutable std::vector<char> FPeca;  // one piece of a long value, kept between reads

  TImpl(TTabela& dono, TConexao& conexao) : FDono(dono), FConexao(&conexao) {}

  SQLHDBC Hdbc() const { return FConexao ? FConexao->FImpl->Hdbc() : SQL_NULL_HDBC; }
  SQLRETURN V(SQLRETURN rc, const odbc::THandle& h) const { return odbc::Verificar(rc, h, Hdbc()); }
  odbc::THandle Instrucao() const { return odbc::THandle(SQL_HANDLE_STMT, Hdbc()); }

  bool PassoChave() const { return !FChave.empty(); }

  EErroBD ErroCampo(const std::string& formato, std::u16string_view campo) const {
    return EErroBD(Formatar("%s: %s", {FDono.Name, Formatar(formato.c_str(), {odbc::Utf8(campo)})}));
  }

  // A name as the server must read it: bare when it can stand bare, else in
  // the driver's quotes. Names the driver reported keep their stored case,
  // so a folding server needs them quoted when they hold the other case.
  std::u16string Nome(std::u16string_view nome, bool doDriver) const {
    bool citar = !Regular(nome) || Reservada(nome);
    if (doDriver && FCaixa == SQL_IC_LOWER)
      citar = citar || std::any_of(nome.begin(), nome.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
    if (doDriver && FCaixa == SQL_IC_UPPER)
      citar = citar || std::any_of(nome.begin(), nome.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
    if (!citar || FAspas.empty()) return std::u16string(nome);
    std::u16string r = FAspas;
    for (char16_t c : nome) {
      r += c;
      if (FAspas.size() == 1 && c == FAspas[0]) r += c;
    }
    return r + FAspas;
  }

  // The table's name in the case the driver stores names, for catalog calls.
  std::u16string NomeCatalogo(std::u16string_view nome) const {
    std::u16string r(nome);
    for (auto& c : r) {
      if (FCaixa == SQL_IC_UPPER && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (FCaixa == SQL_IC_LOWER && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return r;
  }

  void LerIdentificadores() {
    FAspas = odbc::InfoTexto(Hdbc(), SQL_IDENTIFIER_QUOTE_CHAR);
    if (FAspas == u" ") FAspas.clear();  // the driver's way of saying it has none
    SQLUSMALLINT caixa = SQL_IC_MIXED;
    if (SQL_SUCCEEDED(odbc::Funcoes().GetInfoW(Hdbc(), SQL_IDENTIFIER_CASE, &caixa, sizeof caixa, nullptr)))
      FCaixa = caixa;
    SQLUSMALLINT nulos = SQL_NC_LOW;
    if (SQL_SUCCEEDED(odbc::Funcoes().GetInfoW(Hdbc(), SQL_NULL_COLLATION, &nulos, sizeof nulos, nullptr)))
      FNulosPrimeiro = nulos == SQL_NC_LOW || nulos == SQL_NC_START;
  }

  // Reads one value with SQLGetData; long values come in pieces.
  TValor LerValor(const odbc::THandle& h, SQLUSMALLINT coluna, TClasse classe) const {
    const auto& f = odbc::Funcoes();
    SQLLEN ind = 0;
    if (classe == TClasse::Inteiro) {
      std::int64_t v = 0;
      V(f.GetData(h.Get(), coluna, SQL_C_SBIGINT, &v, sizeof v, &ind), h);
      return ind == SQL_NULL_DATA ? TValor{} : TValor{v};
    }
    if (classe == TClasse::Real) {
      double v = 0;
      V(f.GetData(h.Get(), coluna, SQL_C_DOUBLE, &v, sizeof v, &ind), h);
      return ind == SQL_NULL_DATA ? TValor{} : TValor{v};
    }
    const bool texto = classe == TClasse::Texto;
    const SQLLEN terminador = texto ? sizeof(char16_t) : 0;
    std::string pecas;  // raw bytes of every piece
    auto& buf = FPeca;
    if (buf.size() < static_cast<std::size_t>(KPeca)) buf.resize(KPeca);
    for (;;) {
      SQLRETURN rc = V(f.GetData(h.Get(), coluna, texto ? SQL_C_WCHAR : SQL_C_BINARY, buf.data(), KPeca, &ind), h);
      if (rc == SQL_NO_DATA) break;  // the previous piece was the last
      if (ind == SQL_NULL_DATA) return TValor{};
      const bool cortado = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > KPeca - terminador);
      SQLLEN n = cortado ? KPeca - terminador : std::min(ind, KPeca - terminador);
      if (texto) n -= n % static_cast<SQLLEN>(sizeof(char16_t));
      pecas.append(buf.data(), static_cast<std::size_t>(n));
      if (!cortado) break;
    }
    if (!texto) return TValor{std::move(pecas)};
    std::u16string t(pecas.size() / sizeof(char16_t), u'\0');
    std::copy(pecas.begin(), pecas.begin() + static_cast<std::ptrdiff_t>(t.size() * sizeof(char16_t)),
              reinterpret_cast<char*>(t.data()));
    return TValor{std::move(t)};
  }

  std::vector<TLinha> LerLote() {
    std::vector<TLinha> lote;
    if (!FCursorAberto) return lote;
    const auto& f = odbc::Funcoes();
    while (lote.size() < KLote) {
      SQLRETURN rc = V(f.Fetch(FCursor.Get()), FCursor);
      if (rc == SQL_NO_DATA) {
        f.FreeStmt(FCursor.Get(), SQL_CLOSE);
        FCursorAberto = false;
        break;
      }
      TLinha linha;
      linha.FAntigo.reserve(FColunas.size());
      // In column order: drivers refuse to go back to an earlier column.
      for (std::size_t i = 0; i < FColunas.size(); ++i)
        linha.FAntigo.push_back(LerValor(FCursor, static_cast<SQLUSMALLINT>(i + 1), FColunas[i].FClasse));
      linha.FAtual = linha.FAntigo;
      lote.push_back(std::move(linha));
    }
    return lote;
  }

  void Descrever() {
    const auto& f = odbc::Funcoes();
    SQLSMALLINT n = 0;
    V(f.NumResultCols(FCursor.Get(), &n), FCursor);
    FColunas.clear();
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
      std::u16string nome(512, u'\0');
      SQLSMALLINT tamNome = 0, tipo = 0, decimais = 0, anulavel = 0;
      SQLULEN tamanho = 0;
      // Described before its attributes are asked: psqlODBC answers the first
      // attribute question on a fresh result before it has read the columns.
      V(f.DescribeColW(FCursor.Get(), i, odbc::W(nome.data()), static_cast<SQLSMALLINT>(nome.size()), &tamNome,
                       &tipo, &tamanho, &decimais, &anulavel),
        FCursor);
      nome.resize(std::clamp<std::size_t>(tamNome, 0, nome.size() - 1));
      TColuna c;
      c.FNome = std::move(nome);
      c.FClasse = Classe(tipo);
      c.FAnulavel = anulavel != SQL_NO_NULLS;
      SQLLEN atualizavel = SQL_ATTR_READWRITE_UNKNOWN, automatico = SQL_FALSE, pesquisavel = SQL_PRED_SEARCHABLE;
      V(f.ColAttributeW(FCursor.Get(), i, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &atualizavel), FCursor);
      V(f.ColAttributeW(FCursor.Get(), i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &automatico), FCursor);
      V(f.ColAttributeW(FCursor.Get(), i, SQL_DESC_SEARCHABLE, nullptr, 0, nullptr, &pesquisavel), FCursor);
      c.FAtualizavel = atualizavel != SQL_ATTR_READONLY && automatico != SQL_TRUE;
      // Only columns that take "=" can identify a row.
      c.FPesquisavel = pesquisavel == SQL_PRED_SEARCHABLE || pesquisavel == SQL_PRED_BASIC;
      FColunas.push_back(std::move(c));
    }
  }

  // The key's column names: the primary key, else the first unique index.
  std::vector<std::u16string> ProcurarChave() {
    const auto& f = odbc::Funcoes();
    std::u16string nome = NomeCatalogo(FDono.TableName);
    std::vector<std::pair<std::int64_t, std::u16string>> colunas;
    {
      odbc::THandle h = Instrucao();
      V(f.PrimaryKeysW(h.Get(), nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS), h);
      std::optional<TValor> esquema;
      while (V(f.Fetch(h.Get()), h) != SQL_NO_DATA) {
        TValor sch = LerValor(h, 2, TClasse::Texto);
        TValor col = LerValor(h, 4, TClasse::Texto);
        TValor seq = LerValor(h, 5, TClasse::Inteiro);
        if (!esquema) esquema = sch;
        if (sch != *esquema) continue;  // a table of the same name in another schema
        auto* s = std::get_if<std::int64_t>(&seq);
        colunas.emplace_back(s ? *s : 0, ComoTexto(col));
      }
    }
    if (colunas.empty()) {
      odbc::THandle h = Instrucao();
      V(f.StatisticsW(h.Get(), nullptr, 0, nullptr, 0, odbc::W(nome.c_str()), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
        h);
      std::optional<TValor> indice;
      while (V(f.Fetch(h.Get()), h) != SQL_NO_DATA) {
        TValor naoUnico = LerValor(h, 4, TClasse::Inteiro);
        TValor nomeIndice = LerValor(h, 6, TClasse::Texto);
        TValor tipo = LerValor(h, 7, TClasse::Inteiro);
        TValor ordem = LerValor(h, 8, TClasse::Inteiro);
        TValor col = LerValor(h, 9, TClasse::Texto);
        if (tipo == TValor{std::int64_t{SQL_TABLE_STAT}}) continue;
        if (naoUnico == TValor{std::int64_t{SQL_TRUE}}) continue;
        if (!indice) indice = nomeIndice;
        if (nomeIndice != *indice) break;  // the first index's rows come together
        auto* o = std::get_if<std::int64_t>(&ordem);
        colunas.emplace_back(o ? *o : 0, ComoTexto(col));
      }
    }
    std::stable_sort(colunas.begin(), colunas.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::u16string> nomes;
    for (auto& c : colunas) nomes.push_back(std::move(c.second));
    return nomes;
  }

  std::size_t Indice(std::u16string_view campo) const {
    for (std::size_t i = 0; i < FColunas.size(); ++i)
      if (odbc::IguaisSemCaixa(FColunas[i].FNome, campo)) return i;
    throw ErroCampo("Field '%s' not found", campo);
  }

  std::u16string Tabela(const std::u16string& nome) const { return Nome(nome, false); }

  std::u16string OrdemChave() const {
    std::u16string s = u" ORDER BY ";
    for (std::size_t i = 0; i < FChave.size(); ++i)
      s += (i ? u", " : u"") + Nome(FColunas[FChave[i]].FNome, true) + u" ASC";
    return s;
  }

  enum class TComparacao { Igual, Maior, Menor, MenorOuIgual };

  // One key column against its value in a row. A NULL in a nullable key
  // column is placed where the server sorts it, so that the walk neither
  // stops at it nor skips the rows after it; a column that cannot hold NULL
  // gets the plain comparison.
  std::u16string Comparar(std::size_t coluna, TComparacao op, const TLinha& linha, TParametros& p) const {
    const TValor& v = linha.FAntigo[coluna];
    const bool nulo = std::holds_alternative<std::monostate>(v);
    const bool anulavel = FColunas[coluna].FAnulavel;
    const std::u16string c = Nome(FColunas[coluna].FNome, true);
    auto com = [&](const char16_t* operador) {
      p.Incluir(v, false);
      return c + operador;
    };
    switch (op) {
      case TComparacao::Igual:
        return nulo ? c + u" IS NULL" : com(u" = ?");
      case TComparacao::Maior:
        if (nulo) return FNulosPrimeiro ? c + u" IS NOT NULL" : u"1 = 0";
        if (!anulavel || FNulosPrimeiro) return com(u" > ?");
        return u"(" + com(u" > ?") + u" OR " + c + u" IS NULL)";
      case TComparacao::Menor:
        if (nulo) return FNulosPrimeiro ? u"1 = 0" : c + u" IS NOT NULL";
        if (!anulavel || !FNulosPrimeiro) return com(u" < ?");
        return u"(" + com(u" < ?") + u" OR " + c + u" IS NULL)";
      case TComparacao::MenorOuIgual:
        if (nulo) return FNulosPrimeiro ? c + u" IS NULL" : u"1 = 1";
        if (!anulavel || !FNulosPrimeiro) return com(u" <= ?");
        return u"(" + com(u" <= ?") + u" OR " + c + u" IS NULL)";
    }
    return {};
  }

  // The key compared with the key of a row, column by column in key order,
  // the first difference deciding: "k > v" (estrito) or "k <= v".
  std::u16string CondicaoChave(bool estrito, const TLinha& linha, TParametros& p) const {
    std::u16string s;
    for (std::size_t i = 0; i < FChave.size(); ++i) {
      s += i ? u" OR (" : u"(";
      for (std::size_t j = 0; j < i; ++j) s += Comparar(FChave[j], TComparacao::Igual, linha, p) + u" AND ";
      const bool ultimo = i + 1 == FChave.size();
      auto op = estrito ? TComparacao::Maior : (ultimo ? TComparacao::MenorOuIgual : TComparacao::Menor);
      s += Comparar(FChave[i], op, linha, p) + u")";
    }
    return s;
  }

  // Any other statement ends the key walk's open result: a driver without
  // multiple active results refuses a second statement beside it, and the
  // next batch is then asked afresh from the last key read.
  void FecharCursorChave() {
    if (PassoChave() && FCursorAberto) {
      odbc::Funcoes().FreeStmt(FCursor.Get(), SQL_CLOSE);
      FCursorAberto = false;
    }
  }

  odbc::THandle Executar(const std::u16string& sql, TParametros& p) {
    const auto& f = odbc::Funcoes();
    odbc::THandle h = Instrucao();
    V(f.PrepareW(h.Get(), odbc::W(sql.c_str()), SQL_NTS), h);
    p.Vincular(h.Get(), Hdbc());
    SQLRETURN rc = V(f.Execute(h.Get()), h);
    if (rc == SQL_SUCCESS_WITH_INFO) {
      auto& mensagens = FConexao->FImpl->FMensagens;
      for (auto& m : odbc::Diagnosticos(SQL_HANDLE_STMT, h.Get()))
        if (odbc::DoServidor(m)) mensagens.push_back(std::move(m));
    }
    return h;
  }

  int Contar(const std::u16string& sql, TParametros& p) {
    FecharCursorChave();
    odbc::THandle h = Executar(sql, p);
    if (V(odbc::Funcoes().Fetch(h.Get()), h) == SQL_NO_DATA) return 0;
    TValor v = LerValor(h, 1, TClasse::Inteiro);
    auto* n = std::get_if<std::int64_t>(&v);
    return n ? static_cast<int>(*n) : 0;
  }

  void Gravar() {
    TLinha& linha = FLote[FAtual];
    std::vector<std::size_t> set, where;
    for (std::size_t i = 0; i < FColunas.size(); ++i)
      if (FColunas[i].FAtualizavel && linha.FAtual[i] != linha.FAntigo[i]) set.push_back(i);
    if (set.empty()) {
      FEditando = false;
      return;
    }
    for (std::size_t i = 0; i < FColunas.size(); ++i) {
      bool naChave = std::find(FChave.begin(), FChave.end(), i) != FChave.end();
      if (PassoChave() ? naChave : FColunas[i].FPesquisavel) where.push_back(i);
    }
    if (where.empty()) throw EErroBD("[Lumetra][Phys]-329. Cannot generate update query. WHERE condition is empty");

    TParametros p(set.size() + where.size());
    std::u16string sql = u"UPDATE " + Tabela(FDono.UpdateTableName) + u" SET ";
    for (std::size_t k = 0; k < set.size(); ++k) {
      sql += (k ? u", " : u"") + Nome(FColunas[set[k]].FNome, true) + u" = ?";
      p.Incluir(linha.FAtual[set[k]], true);
    }
    sql += u" WHERE ";
    for (std::size_t k = 0; k < where.size(); ++k) {
      sql += (k ? u" AND " : u"") + Nome(FColunas[where[k]].FNome, true);
      const TValor& antigo = linha.FAntigo[where[k]];
      if (std::holds_alternative<std::monostate>(antigo)) {
        sql += u" IS NULL";
      } else {
        sql += u" = ?";
        p.Incluir(antigo, false);
      }
    }

    FecharCursorChave();
    odbc::THandle h = Executar(sql, p);
    SQLLEN n = 0;
    V(odbc::Funcoes().RowCount(h.Get(), &n), h);
    if (n != 1) {
      const auto& mensagens = FConexao->FImpl->FMensagens;
      std::string motivo = mensagens.empty()
                               ? "update table does not have PK or row identifier, record has been changed/deleted by another user"
                               : odbc::Utf8(mensagens.front());
      throw EErroBD("[Lumetra][DApt]-400. " +
                    Formatar("%s command %s [", {"Update", "updated"}) + std::to_string(n) +
                    "] instead of [1] record. Possible reasons: " + motivo);
    }
    linha.FAntigo = linha.FAtual;
    FEditando = false;
  }

  std::vector<TLinha> ProximoLote() {
    if (PassoChave() && !FCursorAberto) {
      TParametros p(FChave.size() * (FChave.size() + 1) / 2);
      std::u16string sql = u"SELECT * FROM " + Tabela(FDono.TableName) + u" WHERE " +
                           CondicaoChave(true, FLote.back(), p) + OrdemChave();
      FCursor = Executar(sql, p);
      FCursorAberto = true;
    }
    return LerLote();
  }

  void Fechar() noexcept {
    FCursor.Liberar();
    FCursorAberto = false;
    FLote.clear();
    FLote.shrink_to_fit();
    FPeca = {};
    FColunas.clear();
    FChave.clear();
    FAtual = 0;
    FAntesDoLote = 0;
    FEof = false;
    FEditando = false;
    FAtiva = false;
  }

  void Abrir() {
    if (!FConexao) throw EErroBD(FDono.Name + ": Connection is not defined");
    if (!FConexao->Connected()) FConexao->Open();
    odbc::TOperacao operacao;
    try {
      LerIdentificadores();
      auto chave = ProcurarChave();
      std::u16string sql = u"SELECT * FROM " + Tabela(FDono.TableName);
      if (!chave.empty()) {
        sql += u" ORDER BY ";
        for (std::size_t i = 0; i < chave.size(); ++i) sql += (i ? u", " : u"") + Nome(chave[i], true) + u" ASC";
      }
      FCursor = Instrucao();
      V(odbc::Funcoes().ExecDirectW(FCursor.Get(), odbc::W(sql.c_str()), SQL_NTS), FCursor);
      Descrever();
      // The key's names come from the catalog; the result's columns give
      // their positions.
      FChave.clear();
      for (const auto& nome : chave) {
        auto it = std::find_if(FColunas.begin(), FColunas.end(),
                               [&](const TColuna& c) { return odbc::IguaisSemCaixa(c.FNome, nome); });
        if (it == FColunas.end()) {
          FChave.clear();
          break;
        }
        FChave.push_back(static_cast<std::size_t>(it - FColunas.begin()));
      }
      FCursorAberto = true;
      FLote = LerLote();
      FAtual = 0;
      FAntesDoLote = 0;
      FEof = FLote.empty();
      FEditando = false;
      FAtiva = true;
    } catch (...) {
      Fechar();
      throw;
    }
  }

  void Ativa() const {
    if (!FAtiva) throw EErroBD(FDono.Name + ": Cannot perform this operation on a closed dataset");
  }

  const TValor* Atual(std::u16string_view campo) const {
    std::size_t i = Indice(campo);
    if (FLote.empty()) return nullptr;
    return &FLote[FAtual].FAtual[i];
  }

  void Atribuir(std::u16string_view campo, TValor valor) {
    Ativa();
    std::size_t i = Indice(campo);
    if (!FEditando) throw EErroBD(FDono.Name + ": Dataset not in edit or insert mode");
    // A value the UPDATE would leave out must not look stored.
    if (!FColunas[i].FAtualizavel) throw ErroCampo("Field '%s' cannot be modified", campo);
    FLote[FAtual].FAtual[i] = std::move(valor);
  }
};

void DesligarTabela(TTabela& tabela) noexcept;

TTabela::TTabela(TConexao& conexao) : FImpl(std::make_unique<TImpl>(*this, conexao)) {
  conexao.FImpl->FTabelas.push_back(this);
}

TTabela::~TTabela() {
  FImpl->Fechar();
  if (FImpl->FConexao) {
    auto& lista = FImpl->FConexao->FImpl->FTabelas;
    lista.erase(std::remove(lista.begin(), lista.end(), this), lista.end());
  }
}

void DesligarTabela(TTabela& tabela) noexcept {
  tabela.FImpl->Fechar();
  tabela.FImpl->FConexao = nullptr;
}

void TTabela::Open() {
  if (!FImpl->FAtiva) FImpl->Abrir();
}

void TTabela::Close() { FImpl->Fechar(); }

bool TTabela::Active() const { return FImpl->FAtiva; }

int TTabela::RecordCount() {
  FImpl->Ativa();
  if (FImpl->FLote.empty()) return 0;
  odbc::TOperacao operacao;
  TParametros p(0);
  return FImpl->Contar(u"SELECT COUNT(*) FROM " + FImpl->Tabela(TableName), p);
}

int TTabela::RecNo() {
  FImpl->Ativa();
  auto& t = *FImpl;
  if (!t.PassoChave()) return t.FLote.empty() ? 0 : static_cast<int>(t.FAntesDoLote + t.FAtual + 1);
  if (t.FLote.empty()) return -1;
  odbc::TOperacao operacao;
  TParametros p(t.FChave.size() * (t.FChave.size() + 1) / 2);
  std::u16string sql =
      u"SELECT COUNT(*) FROM " + t.Tabela(TableName) + u" WHERE " + t.CondicaoChave(false, t.FLote[t.FAtual], p);
  return t.Contar(sql, p);
}

bool TTabela::Eof() const { return FImpl->FEof; }

bool TTabela::CampoNulo(std::u16string_view campo) const {
  const TValor* v = FImpl->Atual(campo);
  return !v || std::holds_alternative<std::monostate>(*v);
}

std::u16string TTabela::LerTexto(std::u16string_view campo) const {
  const TValor* v = FImpl->Atual(campo);
  return v ? ComoTexto(*v) : std::u16string();
}

std::int64_t TTabela::LerInteiro(std::u16string_view campo) const {
  const TValor* v = FImpl->Atual(campo);
  if (!v || std::holds_alternative<std::monostate>(*v)) return 0;
  if (auto* i = std::get_if<std::int64_t>(v)) return *i;
  if (auto* d = std::get_if<double>(v)) return static_cast<std::int64_t>(*d);
  std::string texto = odbc::Utf8(ComoTexto(*v));
  std::int64_t r = 0;
  auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), r);
  if (erro != std::errc() || fim != texto.data() + texto.size() || texto.empty())
    throw EErroBD("'" + texto + "' is not a valid integer value");
  return r;
}

void TTabela::Edit() {
  FImpl->Ativa();
  if (FImpl->FLote.empty()) throw EErroBD(Name + ": Cannot perform this operation on an empty dataset");
  FImpl->FEditando = true;
}

void TTabela::AtribuirTexto(std::u16string_view campo, std::u16string valor) {
  FImpl->Ativa();
  std::size_t i = FImpl->Indice(campo);
  TValor v{std::move(valor)};
  // The value takes the column's own kind, so that an equal value is no change.
  switch (FImpl->FColunas[i].FClasse) {
    case TClasse::Inteiro: {
      std::string t = odbc::Utf8(std::get<std::u16string>(v));
      std::int64_t n = 0;
      auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (erro != std::errc() || fim != t.data() + t.size() || t.empty())
        throw EErroBD("'" + t + "' is not a valid integer value");
      v = n;
      break;
    }
    case TClasse::Real: {
      std::string t = odbc::Utf8(std::get<std::u16string>(v));
      char* fim = nullptr;
      double d = std::strtod(t.c_str(), &fim);
      if (t.empty() || *fim) throw EErroBD("'" + t + "' is not a valid floating point value");
      v = d;
      break;
    }
    default:
      break;
  }
  FImpl->Atribuir(campo, std::move(v));
}

void TTabela::AtribuirInteiro(std::u16string_view campo, std::int64_t valor) {
  FImpl->Ativa();
  std::size_t i = FImpl->Indice(campo);
  TValor v{valor};
  switch (FImpl->FColunas[i].FClasse) {
    case TClasse::Real: v = static_cast<double>(valor); break;
    case TClasse::Texto: v = odbc::Utf16(std::to_string(valor)); break;
    case TClasse::Binario: v = std::to_string(valor); break;
    default: break;
  }
  FImpl->Atribuir(campo, std::move(v));
}

void TTabela::Next() {
  auto& t = *FImpl;
  t.Ativa();
  odbc::TOperacao operacao;
  if (t.FEditando) t.Gravar();
  if (t.FEof || t.FLote.empty()) {
    t.FEof = true;
    return;
  }
  if (t.FAtual + 1 < t.FLote.size()) {
    ++t.FAtual;
    return;
  }
  auto lote = t.ProximoLote();
  if (lote.empty()) {
    t.FEof = true;  // the current row stays where it was
    return;
  }
  t.FAntesDoLote += static_cast<std::int64_t>(t.FLote.size());
  t.FLote = std::move(lote);
  t.FAtual = 0;
}

TTabela::TIdentidade TTabela::IdentificarLinha() const {
  const auto& t = *FImpl;
  TIdentidade identidade;
  if (!t.FAtiva || t.FLote.empty()) return identidade;
  identidade.Posicao = t.FAntesDoLote + static_cast<std::int64_t>(t.FAtual) + 1;
  const TLinha& linha = t.FLote[t.FAtual];
  for (std::size_t i : t.FChave) {
    const TValor& v = linha.FAntigo[i];
    std::u16string valor;
    if (std::holds_alternative<std::monostate>(v)) {
      valor = u"NULL";
    } else if (std::holds_alternative<std::u16string>(v)) {
      valor = u"'";
      for (char16_t c : std::get<std::u16string>(v)) valor += c == u'\'' ? std::u16string(u"''") : std::u16string(1, c);
      valor += u"'";
    } else if (auto* bytes = std::get_if<std::string>(&v)) {
      static const char* const KHex = "0123456789ABCDEF";
      valor = u"0x";
      for (unsigned char b : *bytes) {
        valor += static_cast<char16_t>(KHex[b >> 4]);
        valor += static_cast<char16_t>(KHex[b & 15]);
      }
    } else {
      valor = ComoTexto(v);
    }
    identidade.Chave.emplace_back(t.FColunas[i].FNome, std::move(valor));
  }
  return identidade;
}
