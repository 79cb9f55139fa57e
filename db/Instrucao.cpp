#include "Instrucao.h"

#include <algorithm>
#include <cstdint>

namespace tabela {

void TParametros::Vincular(SQLHSTMT h, SQLHDBC conexao) {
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
      constexpr SQLULEN KDigitosDouble = 15;  // the precision ODBC gives SQL_DOUBLE
      rc = f.BindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, KDigitosDouble, 0, real, 0, &ind);
    } else if (auto* texto = std::get_if<std::u16string>(&v)) {
      ind = static_cast<SQLLEN>(texto->size() * sizeof(char16_t));
      SQLULEN tamanho = texto->size();
      SQLSMALLINT tipo = FLongo[i] ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      if (!FLongo[i] && tamanho == 0) tamanho = 1;  // a column size of 0 is refused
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

TInstrucao::TInstrucao(TConexao& conexao, const std::u16string& sql, SQLULEN limite)
    : FConexao(conexao), FHandle(SQL_HANDLE_STMT, conexao.HandleODBC()) {
  const auto& f = odbc::Funcoes();
  if (limite > 0) {
    // A driver that cannot limit its results brings them whole, as it would
    // without the attribute: the walk stays right, only dearer.
    auto valor = reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(limite));
    FLimitado = SQL_SUCCEEDED(f.SetStmtAttrW(FHandle.Get(), SQL_ATTR_MAX_ROWS, valor, 0));
  }
  odbc::Verificar(f.PrepareW(FHandle.Get(), odbc::W(sql.c_str()), SQL_NTS), FHandle, conexao.HandleODBC());
}

void TInstrucao::Executar(TParametros& p) {
  const auto& f = odbc::Funcoes();
  SQLHDBC hdbc = FConexao.HandleODBC();
  FecharResultado();
  p.Vincular(FHandle.Get(), hdbc);
  SQLRETURN rc = odbc::Verificar(f.Execute(FHandle.Get()), FHandle, hdbc);
  FAberto = true;
  if (rc == SQL_SUCCESS_WITH_INFO)
    for (auto& m : odbc::TextosDiagnosticos(SQL_HANDLE_STMT, FHandle.Get()))
      if (odbc::DoServidor(m)) FConexao.AnotarMensagem(std::move(m));
}

void TInstrucao::FecharResultado() noexcept {
  if (FHandle && FAberto) odbc::Funcoes().FreeStmt(FHandle.Get(), SQL_CLOSE);
  FAberto = false;
}

TInstrucao& TInstrucoes::Executar(const std::u16string& sql, TParametros& p) {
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
    i->Executar(p);
  } catch (...) {
    FPorTexto.erase(sql);
    throw;
  }
  return *i;
}

void TInstrucoes::Esquecer() noexcept {
  for (auto& [sql, i] : FPorTexto) i->Esquecer();
  FPorTexto.clear();
}

}  // namespace tabela
