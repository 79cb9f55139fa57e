// The ODBC driver manager as the database layer sees it: loaded at first use,
// called through its Unicode (W) entry points, with one handle type and one
// checking function so that every failure becomes the same kind of EErroBD.
//
// Internal to db/: the window knows only Conexao.h, Tabela.h and ErroBD.h.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "ErroBD.h"
#include "Texto.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use 2-byte SQLWCHAR");

namespace odbc {

// The entry points the layer uses, by their name without "SQL"; each is
// resolved by name from the loaded library. The prototypes come from the ODBC
// headers; nothing links the library itself.
#define LUMETRA_FUNCOES_ODBC(X)                                                                          \
  X(AllocHandle) X(FreeHandle) X(SetEnvAttr) X(DriversW) X(DriverConnectW) X(Disconnect) X(GetInfoW)     \
  X(GetFunctions) X(GetDiagRecW) X(PrimaryKeysW) X(StatisticsW) X(ExecDirectW) X(PrepareW) X(Execute)    \
  X(BindParameter) X(NumResultCols) X(DescribeColW) X(ColAttributeW) X(Fetch) X(GetData) X(RowCount)    \
  X(FreeStmt) X(SetStmtAttrW) X(GetStmtAttrW) X(SetConnectAttrW) X(MoreResults)

struct TFuncoes {
#define LUMETRA_PONTEIRO(nome) decltype(&::SQL##nome) nome;
  LUMETRA_FUNCOES_ODBC(LUMETRA_PONTEIRO)
#undef LUMETRA_PONTEIRO
};

// The library loaded at the first call (the platform's driver manager unless
// another name was given before); fails with EErroBD when it cannot be loaded.
const TFuncoes& Funcoes();
// Names the library to load instead of the platform's driver manager. Only
// before the first use; lets a test prove the message for a missing library.
void DefinirBiblioteca(std::string nome);

// Owns one ODBC handle; frees it on destruction. Move-only.
class THandle {
public:
  THandle() = default;
  // Allocates a handle of the kind given under pai (SQL_NULL_HANDLE for an
  // environment); fails with EErroBD. A statement handle waits at most
  // EsperaInstrucao() seconds for each answer of the server.
  THandle(SQLSMALLINT tipo, SQLHANDLE pai);
  ~THandle();
  THandle(THandle&& outro) noexcept;
  THandle& operator=(THandle&& outro) noexcept;
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;

  SQLHANDLE Get() const { return FHandle; }
  SQLSMALLINT Tipo() const { return FTipo; }
  explicit operator bool() const { return FHandle != SQL_NULL_HANDLE; }
  void Liberar() noexcept;
  // Lets go of a statement handle that its closed connection already freed.
  void Esquecer() noexcept { FHandle = SQL_NULL_HANDLE; }

private:
  SQLSMALLINT FTipo = 0;
  SQLHANDLE FHandle = SQL_NULL_HANDLE;
};

// A new environment handle declared for ODBC version versao; when that is
// 3.80 and the driver manager refuses it, for version 3.
THandle NovoAmbiente(SQLUINTEGER versao);

// Seconds a connect waits for the server's answer to the login
// (SQL_ATTR_LOGIN_TIMEOUT). Drivers differ: Microsoft's gives up after 15 s,
// FreeTDS's would wait for ever on a server (or another service on its port)
// that takes the connection and never answers.
inline constexpr SQLULEN KEsperaLogin = 15;

// Seconds every statement waits for the server (SQL_ATTR_QUERY_TIMEOUT): the
// environment's LUMETRA_ESPERA_INSTRUCAO when it holds a whole number from 1
// up, otherwise KEsperaInstrucao. Read once. A minute, since an UPDATE may
// rightly wait that long for a row another session holds. FreeTDS then
// sends a cancel, and drops the connection when that is not answered within
// as long again: a server that stopped answering ends a run in twice this.
inline constexpr SQLULEN KEsperaInstrucao = 60;
SQLULEN EsperaInstrucao();

// Returns rc when it is a success (with or without information) or
// SQL_NO_DATA; otherwise raises EErroBD with "[Lumetra][Phys][ODBC]" and the
// first diagnostic of the handle (all of them kept in the error), or, when
// it has none, the driver's file
// name (asked of conexao when given and connected, else "CLI") and the
// return code's name. A time-out (SQLSTATE HYT00 or HYT01 in any of the
// diagnostics) is said in Portuguese first, that same text after it: the
// server did not answer the login (a connection handle), or stopped
// answering a statement.
SQLRETURN Verificar(SQLRETURN rc, SQLSMALLINT tipo, SQLHANDLE handle, SQLHDBC conexao = SQL_NULL_HDBC);
inline SQLRETURN Verificar(SQLRETURN rc, const THandle& h, SQLHDBC conexao = SQL_NULL_HDBC) {
  return Verificar(rc, h.Tipo(), h.Get(), conexao);
}

// One diagnostic record: its text, SQLSTATE and native error code.
struct TDiagnostico {
  std::u16string FTexto;
  std::string FEstado;
  std::int32_t FNativo = 0;
};

// Every diagnostic the handle holds, in order.
std::vector<TDiagnostico> Diagnosticos(SQLSMALLINT tipo, SQLHANDLE handle);
// Their texts only.
std::vector<std::u16string> TextosDiagnosticos(SQLSMALLINT tipo, SQLHANDLE handle);

// False for a diagnostic the driver manager raised itself (such as its
// notice that a driver does not know ODBC 3.80): not a message of the server.
bool DoServidor(std::u16string_view diagnostico);

// A text answer of SQLGetInfo (empty when the driver has none).
std::u16string InfoTexto(SQLHDBC conexao, SQLUSMALLINT info);

// ASCII letter case, enough for SQL keywords and the driver names.
char16_t Maiuscula(char16_t c);
bool IguaisSemCaixa(std::u16string_view a, std::u16string_view b);

inline SQLWCHAR* W(const char16_t* p) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(p)); }
inline SQLWCHAR* W(char16_t* p) { return reinterpret_cast<SQLWCHAR*>(p); }

// Tells the busy listener that a database operation runs, for its lifetime.
class TOperacao {
public:
  TOperacao();
  ~TOperacao();
  TOperacao(const TOperacao&) = delete;
  TOperacao& operator=(const TOperacao&) = delete;

private:
  IOcupado* FOuvinte;
};

}  // namespace odbc
