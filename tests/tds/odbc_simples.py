"""A minimal ODBC caller (unixODBC, W entry points) through ctypes, to prove the test server with FreeTDS's driver
without the program: connect, prepare and run with parameters, read long text in pieces, the catalog functions and
closing a pending result."""

import ctypes
import ctypes.util

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA, SQL_ERROR = 0, 1, 100, -1
SQL_NULL_DATA, SQL_NO_TOTAL, SQL_NTS = -1, -4, -3
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_DRIVER_NOPROMPT = 0
SQL_CLOSE = 0
SQL_PARAM_INPUT = 1
SQL_C_WCHAR, SQL_C_SBIGINT, SQL_C_LONG = -8, -25, 4
SQL_WVARCHAR, SQL_WLONGVARCHAR, SQL_LONGVARCHAR, SQL_VARCHAR, SQL_BIGINT, SQL_INTEGER = -9, -10, -1, 12, -5, 4
SQL_INDEX_UNIQUE, SQL_QUICK = 0, 0
SQL_IDENTIFIER_QUOTE_CHAR = 29

_lib = ctypes.CDLL(ctypes.util.find_library("odbc") or "libodbc.so.2")
Handle = ctypes.c_void_p
for _nome in ("SQLAllocHandle", "SQLSetEnvAttr", "SQLDriverConnectW", "SQLGetDiagRecW", "SQLGetInfoW", "SQLPrepareW",
              "SQLBindParameter", "SQLExecute", "SQLExecDirectW", "SQLRowCount", "SQLNumResultCols", "SQLDescribeColW",
              "SQLFetch", "SQLGetData", "SQLPrimaryKeysW", "SQLStatisticsW", "SQLFreeStmt", "SQLFreeHandle",
              "SQLDisconnect", "SQLMoreResults"):
    getattr(_lib, _nome).restype = ctypes.c_short  # SQLRETURN
SQLLEN = ctypes.c_ssize_t


def _w(texto):
    """Text in UTF-16, terminated, as unixODBC's SQLWCHAR."""
    return ctypes.create_string_buffer((texto + "\0").encode("utf-16-le"))


class ErroOdbc(Exception):
    def __init__(self, diagnosticos):
        super().__init__("; ".join("[%s] %s" % (e, m) for e, _, m in diagnosticos))
        self.diagnosticos = diagnosticos  # (SQLSTATE, native, text)


def Diagnosticos(tipo, h):
    saida = []
    for i in range(1, 50):
        estado = ctypes.create_string_buffer(16)
        nativo = ctypes.c_int()
        texto = ctypes.create_string_buffer(4096)
        n = ctypes.c_short()
        rc = _lib.SQLGetDiagRecW(ctypes.c_short(tipo), h, ctypes.c_short(i), estado, ctypes.byref(nativo), texto,
                                 ctypes.c_short(2000), ctypes.byref(n))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            break
        saida.append((estado.raw[:10].decode("utf-16-le"), nativo.value,
                      texto.raw[:n.value * 2].decode("utf-16-le")))
    return saida


def _verificar(rc, tipo, h):
    if rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA):
        return rc
    raise ErroOdbc(Diagnosticos(tipo, h))


class Conexao:
    def __init__(self, texto):
        self.env = Handle()
        _verificar(_lib.SQLAllocHandle(ctypes.c_short(SQL_HANDLE_ENV), None, ctypes.byref(self.env)), 0, None)
        _lib.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0)
        self.dbc = Handle()
        _verificar(_lib.SQLAllocHandle(ctypes.c_short(SQL_HANDLE_DBC), self.env, ctypes.byref(self.dbc)),
                   SQL_HANDLE_ENV, self.env)
        rc = _lib.SQLDriverConnectW(self.dbc, None, _w(texto), ctypes.c_short(SQL_NTS), None, ctypes.c_short(0),
                                    None, ctypes.c_ushort(SQL_DRIVER_NOPROMPT))
        try:
            _verificar(rc, SQL_HANDLE_DBC, self.dbc)
        except ErroOdbc:
            _lib.SQLFreeHandle(ctypes.c_short(SQL_HANDLE_DBC), self.dbc)
            _lib.SQLFreeHandle(ctypes.c_short(SQL_HANDLE_ENV), self.env)
            raise
        self.mensagens = Diagnosticos(SQL_HANDLE_DBC, self.dbc) if rc == SQL_SUCCESS_WITH_INFO else []

    def info_texto(self, tipo):
        buf = ctypes.create_string_buffer(256)
        n = ctypes.c_short()
        _verificar(_lib.SQLGetInfoW(self.dbc, ctypes.c_ushort(tipo), buf, ctypes.c_short(256), ctypes.byref(n)),
                   SQL_HANDLE_DBC, self.dbc)
        return buf.raw[:n.value].decode("utf-16-le")

    def instrucao(self):
        return Instrucao(self)

    def fechar(self):
        _lib.SQLDisconnect(self.dbc)
        _lib.SQLFreeHandle(ctypes.c_short(SQL_HANDLE_DBC), self.dbc)
        _lib.SQLFreeHandle(ctypes.c_short(SQL_HANDLE_ENV), self.env)


class Instrucao:
    def __init__(self, conexao):
        self.h = Handle()
        _verificar(_lib.SQLAllocHandle(ctypes.c_short(SQL_HANDLE_STMT), conexao.dbc, ctypes.byref(self.h)),
                   SQL_HANDLE_DBC, conexao.dbc)
        self.guardados = []  # bound buffers, alive until the execution

    def v(self, rc):
        return _verificar(rc, SQL_HANDLE_STMT, self.h)

    def executar(self, sql, parametros=(), longos=()):
        """Prepares and runs as the program does: SQLPrepareW, SQLBindParameter, SQLExecute. Texts go as
        SQL_C_WCHAR (SQL_WLONGVARCHAR at the indexes in longos), integers as SQL_C_SBIGINT/SQL_BIGINT."""
        self.preparar(sql)
        self.ligar(parametros, longos)
        return self.executar_preparado()

    def preparar(self, sql):
        self.v(_lib.SQLPrepareW(self.h, _w(sql), SQL_NTS))

    def executar_preparado(self):
        return self.v(_lib.SQLExecute(self.h))

    def ligar(self, parametros, longos=()):
        self.guardados = []
        for i, valor in enumerate(parametros, 1):
            if valor is None:
                ind = SQLLEN(SQL_NULL_DATA)
                self.guardados.append(ind)
                rc = _lib.SQLBindParameter(self.h, ctypes.c_ushort(i), ctypes.c_short(SQL_PARAM_INPUT),
                                           ctypes.c_short(SQL_C_WCHAR), ctypes.c_short(SQL_WVARCHAR),
                                           ctypes.c_size_t(1), ctypes.c_short(0), None, SQLLEN(0), ctypes.byref(ind))
            elif isinstance(valor, int):
                buf = ctypes.c_int64(valor)
                ind = SQLLEN(8)
                self.guardados += [buf, ind]
                rc = _lib.SQLBindParameter(self.h, ctypes.c_ushort(i), ctypes.c_short(SQL_PARAM_INPUT),
                                           ctypes.c_short(SQL_C_SBIGINT), ctypes.c_short(SQL_BIGINT),
                                           ctypes.c_size_t(0), ctypes.c_short(0), ctypes.byref(buf), SQLLEN(0),
                                           ctypes.byref(ind))
            else:
                dados = valor.encode("utf-16-le", "surrogatepass")
                buf = ctypes.create_string_buffer(dados, len(dados) + 2)
                ind = SQLLEN(len(dados))
                self.guardados += [buf, ind]
                tipo = SQL_WLONGVARCHAR if (i - 1) in longos else SQL_WVARCHAR
                rc = _lib.SQLBindParameter(self.h, ctypes.c_ushort(i), ctypes.c_short(SQL_PARAM_INPUT),
                                           ctypes.c_short(SQL_C_WCHAR), ctypes.c_short(tipo),
                                           ctypes.c_size_t(max(len(dados) // 2, 1)), ctypes.c_short(0), buf,
                                           SQLLEN(len(dados)), ctypes.byref(ind))
            self.v(rc)

    def executar_direto(self, sql):
        return self.v(_lib.SQLExecDirectW(self.h, _w(sql), SQL_NTS))

    def linhas_afetadas(self):
        n = SQLLEN()
        self.v(_lib.SQLRowCount(self.h, ctypes.byref(n)))
        return n.value

    def colunas(self):
        n = ctypes.c_short()
        self.v(_lib.SQLNumResultCols(self.h, ctypes.byref(n)))
        saida = []
        for i in range(1, n.value + 1):
            nome = ctypes.create_string_buffer(1024)
            tam_nome, tipo, decimais, anulavel = ctypes.c_short(), ctypes.c_short(), ctypes.c_short(), ctypes.c_short()
            tamanho = ctypes.c_size_t()
            self.v(_lib.SQLDescribeColW(self.h, ctypes.c_ushort(i), nome, ctypes.c_short(512),
                                        ctypes.byref(tam_nome), ctypes.byref(tipo), ctypes.byref(tamanho),
                                        ctypes.byref(decimais), ctypes.byref(anulavel)))
            saida.append((nome.raw[:tam_nome.value * 2].decode("utf-16-le"), tipo.value, tamanho.value,
                          anulavel.value))
        return saida

    def buscar(self):
        return self.v(_lib.SQLFetch(self.h)) != SQL_NO_DATA

    def texto(self, coluna, peca=65536):
        """A text read in pieces by SQLGetData, as the program reads; also returns the indicators seen."""
        buf = ctypes.create_string_buffer(peca)
        partes, indicadores = [], []
        while True:
            ind = SQLLEN()
            rc = self.v(_lib.SQLGetData(self.h, ctypes.c_ushort(coluna), ctypes.c_short(SQL_C_WCHAR), buf,
                                        SQLLEN(peca), ctypes.byref(ind)))
            if rc == SQL_NO_DATA:
                break
            indicadores.append(ind.value)
            if ind.value == SQL_NULL_DATA:
                return None, indicadores
            cortado = rc == SQL_SUCCESS_WITH_INFO and (ind.value == SQL_NO_TOTAL or ind.value > peca - 2)
            n = peca - 2 if cortado else ind.value
            partes.append(buf.raw[:n])
            if not cortado:
                break
        return b"".join(partes).decode("utf-16-le", "surrogatepass"), indicadores

    def inteiro(self, coluna):
        valor = ctypes.c_int64()
        ind = SQLLEN()
        self.v(_lib.SQLGetData(self.h, ctypes.c_ushort(coluna), ctypes.c_short(SQL_C_SBIGINT), ctypes.byref(valor),
                               SQLLEN(8), ctypes.byref(ind)))
        return None if ind.value == SQL_NULL_DATA else valor.value

    def chave_primaria(self, tabela):
        return self.v(_lib.SQLPrimaryKeysW(self.h, None, ctypes.c_short(0), None, ctypes.c_short(0), _w(tabela),
                                           ctypes.c_short(SQL_NTS)))

    def estatisticas(self, tabela):
        return self.v(_lib.SQLStatisticsW(self.h, None, ctypes.c_short(0), None, ctypes.c_short(0), _w(tabela),
                                          ctypes.c_short(SQL_NTS), ctypes.c_ushort(SQL_INDEX_UNIQUE),
                                          ctypes.c_ushort(SQL_QUICK)))

    def mais_resultados(self):
        """SQLMoreResults: False when the statement has no further result."""
        return self.v(_lib.SQLMoreResults(self.h)) != SQL_NO_DATA

    def mensagens(self):
        """The diagnostics the statement holds (after SQL_SUCCESS_WITH_INFO: the server's messages)."""
        return Diagnosticos(SQL_HANDLE_STMT, self.h)

    def fechar_cursor(self):
        return self.v(_lib.SQLFreeStmt(self.h, ctypes.c_ushort(SQL_CLOSE)))

    def liberar(self):
        _lib.SQLFreeHandle(ctypes.c_short(SQL_HANDLE_STMT), self.h)
