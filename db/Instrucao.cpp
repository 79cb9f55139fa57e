#include "Instrucao.h"

#include <algorithm>
#include <cstdint>

namespace tabela {

namespace {

// Room made in a bound text or byte value: a later value up to this size
// goes to the same place. The run's new payloads differ by a few KB.
std::size_t Folga(std::size_t tamanho) { return std::max<std::size_t>(2 * tamanho, 64); }

}  // namespace

void TParametros::Vincular(SQLHSTMT h, SQLHDBC conexao) {
  const auto& f = odbc::Funcoes();
  odbc::Verificar(f.FreeStmt(h, SQL_RESET_PARAMS), SQL_HANDLE_STMT, h, conexao);
  FIndicadores.assign(FValores.size(), 0);
  for (std::size_t i = 0; i < FValores.size(); ++i) {
    auto n = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN& ind = FIndicadores[i];
    TValor& v = FValores[i];
    SQLRETURN rc;
    if (auto* inteiro = std::get_if<std::int64_t>(&v)) {
      rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, inteiro, 0, &ind);
    } else if (auto* real = std::get_if<double>(&v)) {
      constexpr SQLULEN KDigitosDouble = 15;  // the precision ODBC gives SQL_DOUBLE
      rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, KDigitosDouble, 0, real, 0, &ind);
    } else if (auto* texto = std::get_if<std::u16string>(&v)) {
      texto->reserve(Folga(texto->size()));
      ind = static_cast<SQLLEN>(texto->size() * sizeof(char16_t));
      // The column size is the room, so that a longer value taken later is
      // not cut by the size declared at binding.
      const SQLULEN lugar = texto->capacity();
      // A compared text with room beyond SQL Server's longest nvarchar(n)
      // goes as long text too: FreeTDS declares a longer plain one
      // nvarchar(4000), and the server cuts it there, so that no row would
      // ever match.
      constexpr SQLULEN KMaisLongoComparado = 4000;
      SQLSMALLINT tipo = FLongo[i] || lugar > KMaisLongoComparado ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, tipo, lugar, 0, texto->data(),
                           static_cast<SQLLEN>(lugar * sizeof(char16_t)), &ind);
    } else if (auto* bytes = std::get_if<std::string>(&v)) {
      bytes->reserve(Folga(bytes->size()));
      ind = static_cast<SQLLEN>(bytes->size());
      const SQLULEN lugar = bytes->capacity();
      SQLSMALLINT tipo = FLongo[i] ? SQL_LONGVARBINARY : SQL_VARBINARY;
      rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BINARY, tipo, lugar, 0, bytes->data(),
                           static_cast<SQLLEN>(lugar), &ind);
    } else {
      ind = SQL_NULL_DATA;
      rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &ind);
    }
    odbc::Verificar(rc, SQL_HANDLE_STMT, h, conexao);
  }
}

bool TParametros::Receber(const TParametros& novos) {
  if (novos.FValores.size() != FValores.size() || novos.FLongo != FLongo) return false;
  for (std::size_t i = 0; i < FValores.size(); ++i) {
    const TValor& n = novos.FValores[i];
    if (n.index() != FValores[i].index()) return false;
    if (auto* t = std::get_if<std::u16string>(&n); t && t->size() > std::get<std::u16string>(FValores[i]).capacity())
      return false;
    if (auto* b = std::get_if<std::string>(&n); b && b->size() > std::get<std::string>(FValores[i]).capacity())
      return false;
  }
  // Every value fits: assigned in place, within its room, nothing moves.
  for (std::size_t i = 0; i < FValores.size(); ++i) {
    const TValor& n = novos.FValores[i];
    if (auto* t = std::get_if<std::u16string>(&n)) {
      std::get<std::u16string>(FValores[i]).assign(*t);
      FIndicadores[i] = static_cast<SQLLEN>(t->size() * sizeof(char16_t));
    } else if (auto* b = std::get_if<std::string>(&n)) {
      std::get<std::string>(FValores[i]).assign(*b);
      FIndicadores[i] = static_cast<SQLLEN>(b->size());
    } else if (auto* inteiro = std::get_if<std::int64_t>(&n)) {
      std::get<std::int64_t>(FValores[i]) = *inteiro;
    } else if (auto* real = std::get_if<double>(&n)) {
      std::get<double>(FValores[i]) = *real;
    }
  }
  return true;
}

TInstrucao::TInstrucao(TConexao& conexao, std::u16string sql, SQLULEN limite)
    : FConexao(conexao),
      FGeracao(conexao.Fechamentos()),
      FSql(std::move(sql)),
      FHandle(SQL_HANDLE_STMT, conexao.HandleODBC()) {
  const auto& f = odbc::Funcoes();
  if (limite > 0) {
    // A driver that cannot limit its results brings them whole, as it would
    // without the attribute: the walk stays right, only dearer. One that
    // answers 01S02 put another value in its place: the one in effect tells.
    auto valor = reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(limite));
    const SQLRETURN rc = f.SetStmtAttrW(FHandle.Get(), SQL_ATTR_MAX_ROWS, valor, 0);
    SQLULEN efetivo = rc == SQL_SUCCESS ? limite : 0;
    if (rc == SQL_SUCCESS_WITH_INFO && !SQL_SUCCEEDED(f.GetStmtAttrW(FHandle.Get(), SQL_ATTR_MAX_ROWS, &efetivo, 0, nullptr)))
      efetivo = 0;
    FLimitado = efetivo > 0;
  }
}

TInstrucao::~TInstrucao() {
  if (Viva())
    FecharResultado();
  else
    FHandle.Esquecer();  // freed by the disconnect
}

bool TInstrucao::Viva() const noexcept { return FConexao.Fechamentos() == FGeracao; }

const odbc::THandle& TInstrucao::Handle() const {
  if (!Viva()) throw EErroBD("A conexão em que a instrução foi feita já fechou: a instrução não vale mais");
  return FHandle;
}

TMensagens TInstrucao::Mensagens(SQLRETURN rc) const {
  TMensagens mensagens;
  if (rc == SQL_SUCCESS_WITH_INFO)
    for (auto& m : odbc::TextosDiagnosticos(SQL_HANDLE_STMT, FHandle.Get()))
      if (odbc::DoServidor(m)) mensagens.push_back(std::move(m));
  return mensagens;
}

TMensagens TInstrucao::Executar(TParametros&& p) {
  const auto& f = odbc::Funcoes();
  Handle();  // refuses after the connection closed
  SQLHDBC hdbc = FConexao.HandleODBC();
  FecharResultado();
  if (!FVinculado || !FParametros.Receber(p)) {
    FVinculado = false;
    FParametros = std::move(p);
    FParametros.Vincular(FHandle.Get(), hdbc);
    FVinculado = true;
  }
  SQLRETURN rc;
  if (!FExecutada) {
    rc = f.ExecDirectW(FHandle.Get(), odbc::W(FSql.c_str()), SQL_NTS);
  } else {
    if (!FPreparada) {
      odbc::Verificar(f.PrepareW(FHandle.Get(), odbc::W(FSql.c_str()), SQL_NTS), FHandle, hdbc);
      // Described before it runs: FreeTDS then prepares it on its own
      // (sp_prepare) and learns the server's handle at once. Prepared and
      // run together (sp_prepexec), the handle comes after the result's
      // rows: a result closed before its end loses it, the next execution
      // fails, and the server keeps the handle until the session ends. A
      // failure here (a connection gone, which FreeTDS reports here without
      // a word) shows again at the execution, in the driver's words.
      SQLSMALLINT colunas = 0;
      f.NumResultCols(FHandle.Get(), &colunas);
      FPreparada = true;
    }
    rc = f.Execute(FHandle.Get());
  }
  rc = odbc::Verificar(rc, FHandle, hdbc);
  FExecutada = true;
  FAberto = true;
  return Mensagens(rc);
}

void TInstrucao::FecharResultado() noexcept {
  if (FHandle && FAberto && Viva()) odbc::Funcoes().FreeStmt(FHandle.Get(), SQL_CLOSE);
  FAberto = false;
}

SQLLEN TInstrucao::LinhasAfetadas(TMensagens& mensagens) {
  const auto& f = odbc::Funcoes();
  Handle();  // refuses after the connection closed
  SQLHDBC hdbc = FConexao.HandleODBC();
  auto contagem = [&] {
    SQLLEN n = -1;
    odbc::Verificar(f.RowCount(FHandle.Get(), &n), FHandle, hdbc);
    return n;
  };
  try {
    SQLLEN n = contagem();
    for (;;) {
      const SQLRETURN rc = odbc::Verificar(f.MoreResults(FHandle.Get()), FHandle, hdbc);
      if (rc == SQL_NO_DATA) break;
      for (auto& m : Mensagens(rc)) mensagens.push_back(std::move(m));
      // A result without a count (-1) is not a statement that changed rows.
      if (const SQLLEN c = contagem(); c >= 0) n = c;
    }
    FecharResultado();
    return n;
  } catch (...) {
    FecharResultado();
    throw;
  }
}

}  // namespace tabela
