#include "Instrucao.h"

#include <algorithm>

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
      // A compared text longer than SQL Server's longest nvarchar(n) goes as
      // long text too: FreeTDS declares a longer plain one nvarchar(4000),
      // and the server cuts it there, so that no row would ever match.
      constexpr SQLULEN KMaisLongoComparado = 4000;
      SQLSMALLINT tipo = FLongo[i] || tamanho > KMaisLongoComparado ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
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

odbc::THandle Executar(TConexao& conexao, const std::u16string& sql, TParametros& p) {
  const auto& f = odbc::Funcoes();
  SQLHDBC hdbc = conexao.HandleODBC();
  odbc::THandle h(SQL_HANDLE_STMT, hdbc);
  odbc::Verificar(f.PrepareW(h.Get(), odbc::W(sql.c_str()), SQL_NTS), h, hdbc);
  p.Vincular(h.Get(), hdbc);
  SQLRETURN rc = odbc::Verificar(f.Execute(h.Get()), h, hdbc);
  if (rc == SQL_SUCCESS_WITH_INFO)
    for (auto& m : odbc::TextosDiagnosticos(SQL_HANDLE_STMT, h.Get()))
      if (odbc::DoServidor(m)) conexao.AnotarMensagem(std::move(m));
  return h;
}

}  // namespace tabela
