/*
 * Builds the SQL fragments of a walk from what the driver reports about itself. LerIdentificadores
 * must run first on the connection, since Nome, NomeCatalogo and Comparar read the quote, name
 * case and NULL placement it stores. Names pass through Nome, which quotes a name only when it
 * cannot stand bare. CondicaoChave turns a row's key into a column-by-column condition by chaining
 * Comparar, and each comparison that uses a value appends it to the parameters in the order its ?
 * appears.
 */
#include "TextoSQL.h"

#include <algorithm>

namespace tabela {

namespace {

// True only for an ASCII letter or underscore followed by ASCII letters, digits or underscores;
// "2a", "data hora" or "ação" are not regular and get quoted.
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
  // Matched without regard to case, so "select" or "Order" are quoted as well.
  return std::any_of(std::begin(KPalavras), std::end(KPalavras),
                     [&](std::u16string_view p) { return odbc::IguaisSemCaixa(p, nome); });
}

bool Maiuscula(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool Minuscula(char16_t c) { return c >= u'a' && c <= u'z'; }
// The step between an ASCII upper-case letter and its lower-case form, used by NomeCatalogo to
// fold names.
constexpr char16_t KDistanciaCaixa = u'a' - u'A';

}  // namespace

void TTextoSQL::LerIdentificadores(SQLHDBC conexao) {
  const auto& f = odbc::Funcoes();
  FAspas = odbc::InfoTexto(conexao, SQL_IDENTIFIER_QUOTE_CHAR);
  if (FAspas == u" ") FAspas.clear();  // the driver's way of saying it has none
  SQLUSMALLINT caixa = SQL_IC_MIXED;
  // When a query fails, the member keeps its default (mixed case, NULL first), and driver names
  // then get no case check.
  if (SQL_SUCCEEDED(f.GetInfoW(conexao, SQL_IDENTIFIER_CASE, &caixa, sizeof caixa, nullptr))) FCaixa = caixa;
  SQLUSMALLINT nulos = SQL_NC_LOW;
  // Low and start both put NULL before every value in an ascending sort; high and end put it
  // after.
  if (SQL_SUCCEEDED(f.GetInfoW(conexao, SQL_NULL_COLLATION, &nulos, sizeof nulos, nullptr)))
    FNulosPrimeiro = nulos == SQL_NC_LOW || nulos == SQL_NC_START;
}

// A folding server needs a name the driver reported quoted when it holds the
// case the server would fold away.
std::u16string TTextoSQL::Nome(std::u16string_view nome, TOrigem origem) const {
  const bool doDriver = origem == TOrigem::Driver;
  bool citar = !Regular(nome) || Reservada(nome);
  // On a server that folds to lower case, a driver-reported "Foto" is quoted so the fold cannot
  // turn it into foto; a program-typed name is left to fold as the server folds its own.
  if (doDriver && FCaixa == SQL_IC_LOWER) citar = citar || std::any_of(nome.begin(), nome.end(), Maiuscula);
  if (doDriver && FCaixa == SQL_IC_UPPER) citar = citar || std::any_of(nome.begin(), nome.end(), Minuscula);
  // Without a quote character from the driver, the name goes out bare even when it needed quoting.
  if (!citar || FAspas.empty()) return std::u16string(nome);
  std::u16string r = FAspas;
  for (char16_t c : nome) {
    r += c;
    // A single-character quote inside the name is doubled, so with " as the quote a"b becomes
    // "a""b".
    if (FAspas.size() == 1 && c == FAspas[0]) r += c;
  }
  return r + FAspas;
}

std::u16string TTextoSQL::NomeCatalogo(std::u16string_view nome) const {
  std::u16string r(nome);
  for (auto& c : r) {
    // Only ASCII letters change; under mixed case the name comes back as given.
    if (FCaixa == SQL_IC_UPPER && Minuscula(c)) c = static_cast<char16_t>(c - KDistanciaCaixa);
    if (FCaixa == SQL_IC_LOWER && Maiuscula(c)) c = static_cast<char16_t>(c + KDistanciaCaixa);
  }
  return r;
}

std::u16string TTextoSQL::OrdemPor(const std::vector<std::u16string>& chave) const {
  std::u16string s = u" ORDER BY ";
  // Each name goes through Coluna, so it is quoted by the driver-case rules in Nome.
  for (std::size_t i = 0; i < chave.size(); ++i) s += (i ? u", " : u"") + Coluna(chave[i]) + u" ASC";
  return s;
}

// One key column against its value in a row. A NULL in a nullable key
// column is placed where the server sorts it, so that the walk neither
// stops at it nor skips the rows after it; a column that cannot hold NULL
// gets the plain comparison.
std::u16string TTextoSQL::Comparar(const TColuna& coluna, const TValor& v, TComparacao op, TParametros& p) const {
  const bool nulo = Nulo(v);
  const bool anulavel = coluna.FAnulavel;
  const std::u16string c = Coluna(coluna.FNome);
  // com binds v only on the branches that compare with ?, so a NULL value or a constant condition
  // adds no parameter; ParametrosChave is therefore a maximum.
  auto com = [&](const char16_t* operador) {
    p.IncluirComparado(v);
    return c + operador;
  };
  switch (op) {
    case TComparacao::Igual:
      return nulo ? c + u" IS NULL" : com(u" = ?");
    case TComparacao::Maior:
      // After a NULL, only non-NULL rows follow when NULL sorts first; when it sorts last nothing
      // follows in this column, and later columns are reached through the Igual terms.
      if (nulo) return FNulosPrimeiro ? c + u" IS NOT NULL" : u"1 = 0";
      if (!anulavel || FNulosPrimeiro) return com(u" > ?");
      // Nullable column with NULL sorted last: the rows holding NULL also come after v.
      return u"(" + com(u" > ?") + u" OR " + c + u" IS NULL)";
    case TComparacao::Menor:
      if (nulo) return FNulosPrimeiro ? u"1 = 0" : c + u" IS NOT NULL";
      if (!anulavel || !FNulosPrimeiro) return com(u" < ?");
      // NULL sorted first: the rows holding NULL also come before v.
      return u"(" + com(u" < ?") + u" OR " + c + u" IS NULL)";
    case TComparacao::MenorOuIgual:
      // Up to a NULL: only the NULLs when they sort first, every row when they sort last.
      if (nulo) return FNulosPrimeiro ? c + u" IS NULL" : u"1 = 1";
      if (!anulavel || !FNulosPrimeiro) return com(u" <= ?");
      return u"(" + com(u" <= ?") + u" OR " + c + u" IS NULL)";
  }
  return {};
}

std::u16string TTextoSQL::CondicaoChave(TLimite limite, const std::vector<std::size_t>& chave,
                                        const std::vector<TColuna>& colunas, const TLinha& linha,
                                        TParametros& p) const {
  // The comparison uses the row's values as read, not as edited, so a row whose key was assigned
  // anew is still found where the server holds it.
  auto comparar = [&](std::size_t k, TComparacao op) {
    return Comparar(colunas[chave[k]], linha.FAntigo[chave[k]], op, p);
  };
  std::u16string s;
  // Term i holds the first i columns equal and column i past the limit. For key (a, b) with no
  // nullable column, after a row: (a > ?) OR (a = ? AND b > ?), three parameters as
  // ParametrosChave(2) gives; up to a row the last column takes <=: (a < ?) OR (a = ? AND b <= ?).
  for (std::size_t i = 0; i < chave.size(); ++i) {
    s += i ? u" OR (" : u"(";
    for (std::size_t j = 0; j < i; ++j) s += comparar(j, TComparacao::Igual) + u" AND ";
    const bool ultimo = i + 1 == chave.size();
    auto op = limite == TLimite::Depois ? TComparacao::Maior : (ultimo ? TComparacao::MenorOuIgual : TComparacao::Menor);
    s += comparar(i, op) + u")";
  }
  // An empty key gives an empty string.
  return s;
}

}  // namespace tabela
