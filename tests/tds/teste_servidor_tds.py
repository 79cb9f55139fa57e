"""The test server speaks TDS to clients that are not ours: python3-tds (TDS in pure Python), FreeTDS's tsql and
FreeTDS's ODBC driver through unixODBC, without the program. Each client connects, writes long text with parameters
and reads it back byte for byte, gets SQL Server's errors and cancels a half-read result; the SQLite file, read
directly, is the oracle of what was stored. FreeTDS's and unixODBC's configuration belong to this test alone."""

import ctypes
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

AQUI = os.path.dirname(os.path.abspath(__file__))
SERVIDOR = os.path.join(AQUI, "servidor_tds.py")
DRIVER_FREETDS = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"
USUARIO, SENHA = "Quintaval", "MurkelbaZipgow"

PASTA = tempfile.mkdtemp(prefix="teste_tds_")
with open(os.path.join(PASTA, "odbcinst.ini"), "w") as f:
    f.write("[FreeTDS]\nDescription=FreeTDS\nDriver=%s\n" % DRIVER_FREETDS)
open(os.path.join(PASTA, "odbc.ini"), "w").close()
with open(os.path.join(PASTA, "freetds.conf"), "w") as f:
    f.write("[global]\n\ttds version = 7.4\n")
# Before the driver manager loads: nothing in /etc or in the user's folder is read.
os.environ.update(ODBCSYSINI=PASTA, ODBCINI=os.path.join(PASTA, "odbc.ini"),
                  FREETDSCONF=os.path.join(PASTA, "freetds.conf"), HOME=PASTA)
os.environ.pop("TDSVER", None)
sys.path.insert(0, AQUI)

import pytds  # noqa: E402
import odbc_simples as odbc  # noqa: E402

# Long texts across many packets and chunks: the code-page ones only with what 1252 holds, the Unicode ones with
# characters outside the basic plane (surrogate pairs in UTF-16).
LONGO_1252 = ("Olá, ção € “aspas” — fim " + "".join(chr(65 + i % 26) for i in range(700 * 1024)))
LONGO_UNICODE = "日本語 😀 Ελληνικά ção " + "".join(chr(0x400 + i % 200) for i in range(350 * 1024)) + " 🐍"


def CriarBanco(caminho):
    db = sqlite3.connect(caminho)
    db.executescript("""
        CREATE TABLE Foto (Id int PRIMARY KEY, Valor [varchar(max)], Tamanho int);
        CREATE TABLE FotoN (Id int PRIMARY KEY, Valor [nvarchar(max)], Tamanho int);
        CREATE TABLE FotoT (Id int PRIMARY KEY, Valor text, Tamanho int);
        CREATE TABLE FotoNT (Id int PRIMARY KEY, Valor ntext, Tamanho int);
        CREATE TABLE Dupla (A int NOT NULL, B nvarchar(20) NOT NULL, Valor [nvarchar(max)], PRIMARY KEY (B, A));
        CREATE TABLE Unica (Codigo bigint, Valor ntext, Tamanho int);
        CREATE UNIQUE INDEX UX_Unica ON Unica (Codigo);
        CREATE TABLE SemChave (Valor [varchar(max)], Tamanho int);
        CREATE TABLE Grande (Id int PRIMARY KEY, Valor [nvarchar(max)]);
    """)
    for tabela in ("Foto", "FotoN", "FotoT", "FotoNT"):
        # 1 and 2 stay as they are; python3-tds writes row 3, FreeTDS row 4
        db.executemany("INSERT INTO %s VALUES (?, ?, ?)" % tabela,
                       [(1, "curto", 5), (2, None, None), (3, "x", 1), (4, "y", 1)])
    db.executemany("INSERT INTO Dupla VALUES (?, ?, ?)", [(1, "b", "b1"), (2, "a", "a2"), (1, "a", "a1")])
    db.executemany("INSERT INTO Unica VALUES (?, ?, ?)", [(None, "nulo", 4), (7, "sete", 4)])
    db.executemany("INSERT INTO Grande VALUES (?, ?)", [(i, "ç" * 20000 + str(i)) for i in range(200)])
    db.commit()
    db.close()


def MorrerComOPai():
    """In the child: SIGTERM when this test dies, even before its tearDown (PR_SET_PDEATHSIG)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM, 0, 0, 0)


class Servidor:
    """The test server in a process, on the port it picks."""

    def __init__(self, arquivo, *extras):
        self.erros = open(os.path.join(PASTA, "servidor.%d.err" % time.monotonic_ns()), "w+")
        self.proc = subprocess.Popen([sys.executable, SERVIDOR, "--banco", arquivo, "--porta", "0", *extras],
                                     stdout=subprocess.PIPE, stderr=self.erros, text=True,
                                     preexec_fn=MorrerComOPai)
        linha = self.proc.stdout.readline()
        if not linha:
            self.proc.wait(5)
            self.erros.seek(0)
            raise RuntimeError("o servidor não subiu: " + self.erros.read())
        self.porta = int(linha)

    def registro(self):
        """What the server wrote on its standard error so far."""
        with open(self.erros.name) as f:
            return f.read()

    def preparados(self):
        """The prepared handles of each session (spid: (held now, most held at once)), from the server's log."""
        return {int(m.group(1)): (int(m.group(2)), int(m.group(3))) for m in
                re.finditer(r"preparados da sessão (\d+): (\d+) vivos, no máximo (\d+)", self.registro())}

    def parar(self):
        self.proc.send_signal(signal.SIGTERM)
        codigo = self.proc.wait(10)
        self.proc.stdout.close()
        self.erros.seek(0)
        registro = self.erros.read()
        self.erros.close()
        return codigo, registro


def setUpModule():
    global BANCO, SRV
    BANCO = os.path.join(PASTA, "Restaurante.db")
    CriarBanco(BANCO)
    SRV = Servidor(BANCO)


def tearDownModule():
    codigo, registro = SRV.parar()
    # No protocol failure or exception was logged during the tests.
    assert codigo == 0, codigo
    assert "Traceback" not in registro and "erro de protocolo" not in registro, registro
    # Its last word is what it sent, for measures over the wire.
    assert re.search(r"enviados [1-9][0-9]* bytes, [1-9][0-9]* linhas de resultado\n$", registro), registro


def Oraculo(tabela, ident):
    db = sqlite3.connect(BANCO)
    try:
        return db.execute("SELECT Valor, Tamanho FROM %s WHERE Id = ?" % tabela, (ident,)).fetchone()
    finally:
        db.close()


def TextoDaTabela(tabela):
    return LONGO_UNICODE if tabela in ("FotoN", "FotoNT") else LONGO_1252


def ConectarPytds(**extras):
    opcoes = dict(dsn="127.0.0.1", port=SRV.porta, database="Restaurante", user=USUARIO, password=SENHA,
                  autocommit=True, login_timeout=5)
    opcoes.update(extras)
    return pytds.connect(**opcoes)


def TextoConexao(servidor=None, banco="Restaurante", senha=SENHA):
    return "DRIVER=FreeTDS;Server=%s;UID=%s;PWD=%s;Database=%s" % (
        servidor or "127.0.0.1,%d" % SRV.porta, USUARIO, senha, banco)


class TestePytds(unittest.TestCase):
    """python3-tds: a whole TDS client in Python, nothing of FreeTDS."""

    def setUp(self):
        self.con = ConectarPytds()
        self.cur = self.con.cursor()

    def tearDown(self):
        self.con.close()

    def test_linhas_tipos_e_nulos(self):
        self.cur.execute("SELECT * FROM Foto WHERE (Id <= %s) ORDER BY Id ASC", (2,))
        self.assertEqual([d[0] for d in self.cur.description], ["Id", "Valor", "Tamanho"])
        self.assertEqual(self.cur.fetchall(), [(1, "curto", 5), (2, None, None)])
        self.cur.execute("SELECT * FROM Dupla ORDER BY B ASC, A ASC")
        self.assertEqual(self.cur.fetchall(), [(1, "a", "a1"), (2, "a", "a2"), (1, "b", "b1")])
        self.cur.execute("SELECT COUNT(*) FROM Foto WHERE (Id > %s) OR Valor IS NULL", (2,))
        self.assertEqual(self.cur.fetchone(), (3,))

    def test_nomes_citados_e_qualificados(self):
        # Names in any case, in brackets or quotes, with owner and database, as SQL Server takes them.
        for sql in ("SELECT COUNT(*) FROM [Foto]", 'SELECT COUNT(*) FROM "Foto"', "SELECT COUNT(*) FROM dbo.Foto",
                    "select count(*) from Restaurante.dbo.FOTO where [Id] > 0",
                    "SELECT COUNT(*) FROM Restaurante..Foto"):
            with self.subTest(sql=sql):
                self.cur.execute(sql)
                self.assertEqual(self.cur.fetchone(), (4,))
        with self.assertRaises(pytds.Error) as e:
            self.cur.execute("SELECT COUNT(*) FROM Outro.dbo.Foto")
        self.assertEqual(e.exception.text, "Invalid object name 'Outro.dbo.Foto'.")

    def test_texto_longo_ida_e_volta(self):
        for tabela in ("Foto", "FotoN", "FotoT", "FotoNT"):
            with self.subTest(tabela=tabela):
                texto = TextoDaTabela(tabela)
                self.cur.execute("UPDATE %s SET Valor = %%s, Tamanho = %%s WHERE Id = %%s" % tabela,
                                 (texto, len(texto), 3))
                self.assertEqual(self.cur.rowcount, 1)
                self.assertEqual(Oraculo(tabela, 3), (texto, len(texto)))
                self.cur.execute("SELECT * FROM %s WHERE Id = %%s" % tabela, (3,))
                self.assertEqual(self.cur.fetchall(), [(3, texto, len(texto))])

    def test_update_sem_linha_e_com_is_null(self):
        self.cur.execute("UPDATE Unica SET Tamanho = %s WHERE Codigo IS NULL", (9,))
        self.assertEqual(self.cur.rowcount, 1)
        self.cur.execute("UPDATE Unica SET Tamanho = %s WHERE Codigo = %s", (9, 12345))
        self.assertEqual(self.cur.rowcount, 0)

    def test_erros_do_sql_server(self):
        casos = [("SELECT * FROM Nada", 208, "Invalid object name 'Nada'."),
                 ("SELECT * FROM Foto WHERE Sumida = 1", 207, "Invalid column name 'Sumida'."),
                 ("DELETE FROM Foto", 156, "Incorrect syntax near the keyword 'DELETE'."),
                 ("SELECT Id FROM Foto", 102, "Incorrect syntax near 'Id'."),
                 ("SELECT * FROM FotoNT WHERE Valor = N'x'", 402,
                  "The data types ntext and nvarchar are incompatible in the equal to operator.")]
        for sql, numero, texto in casos:
            with self.subTest(sql=sql):
                with self.assertRaises(pytds.Error) as e:
                    self.cur.execute(sql)
                self.assertEqual((e.exception.msg_no, e.exception.text), (numero, texto))
        self.assertEqual(Oraculo("Foto", 1), ("curto", 5))  # nothing refused was run
        self.cur.execute("SELECT COUNT(*) FROM Foto")
        self.assertEqual(self.cur.fetchone(), (4,))

    def test_cancelar_no_meio_do_resultado(self):
        self.cur.execute("SELECT * FROM Grande ORDER BY Id ASC")
        self.assertEqual(self.cur.fetchone()[0], 0)
        self.cur.cancel()
        self.cur.execute("SELECT COUNT(*) FROM Grande WHERE Id >= %s", (150,))
        self.assertEqual(self.cur.fetchone(), (50,))

    def test_login_errado_e_banco_desconhecido(self):
        with self.assertRaises(pytds.Error) as e:
            ConectarPytds(password="errada")
        self.assertEqual((e.exception.msg_no, e.exception.severity), (18456, 14))
        self.assertEqual(e.exception.text, "Login failed for user 'Quintaval'.")
        with self.assertRaises(pytds.Error) as e:
            ConectarPytds(database="Outro", login_timeout=1)
        self.assertIn(e.exception.msg_no, (4060, 18456))


class TesteTsql(unittest.TestCase):
    """FreeTDS's tsql: SQL batches (not RPC) and the output as an operator would see it."""

    def tsql(self, comandos, *args):
        r = subprocess.run(["tsql", "-H", "127.0.0.1", "-p", str(SRV.porta), "-U", USUARIO, "-P", SENHA,
                            "-D", "Restaurante", *args], input=comandos, capture_output=True, text=True, timeout=30)
        return r.stdout + r.stderr

    def test_consulta_e_erro(self):
        saida = self.tsql("SELECT * FROM Dupla ORDER BY B ASC, A ASC\ngo\nSELECT * FROM Nada\ngo\n"
                          "SELECT COUNT(*) FROM Foto\ngo\nquit\n")
        self.assertIn("A\tB\tValor\n1\ta\ta1\n2\ta\ta2\n1\tb\tb1\n", saida)
        self.assertIn("Msg 208 (severity 16, state 1)", saida)
        self.assertIn("Invalid object name 'Nada'.", saida)
        self.assertIn("\n4\n", saida)

    def test_senha_errada(self):
        r = subprocess.run(["tsql", "-H", "127.0.0.1", "-p", str(SRV.porta), "-U", USUARIO, "-P", "errada"],
                           input="quit\n", capture_output=True, text=True, timeout=30)
        self.assertIn("Msg 18456 (severity 14, state 1)", r.stdout + r.stderr)
        self.assertIn("Login failed for user 'Quintaval'.", r.stdout + r.stderr)


class TesteOdbcFreeTDS(unittest.TestCase):
    """FreeTDS's ODBC driver through unixODBC, called as the program calls it."""

    def setUp(self):
        self.con = odbc.Conexao(TextoConexao())

    def tearDown(self):
        self.con.fechar()

    def catalogo(self, chamada, tabela, colunas):
        s = self.con.instrucao()
        getattr(s, chamada)(tabela)
        linhas = []
        while s.buscar():
            linhas.append(tuple(s.texto(c)[0] if c > 0 else s.inteiro(-c) for c in colunas))
        s.liberar()
        return linhas

    def test_chaves_pelo_catalogo(self):
        self.assertEqual(self.con.info_texto(odbc.SQL_IDENTIFIER_QUOTE_CHAR), '"')
        # SQLPrimaryKeys: TABLE_NAME, COLUMN_NAME, KEY_SEQ (integer columns asked with a minus sign)
        self.assertEqual(self.catalogo("chave_primaria", "Dupla", (3, 4, -5)), [("Dupla", "B", 1), ("Dupla", "A", 2)])
        self.assertEqual(self.catalogo("chave_primaria", "Unica", (3, 4, -5)), [])
        # SQLStatistics: NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME; the table's row first
        self.assertEqual(self.catalogo("estatisticas", "Unica", (-4, 6, -7, -8, 9)),
                         [(None, None, 0, None, None), (0, "UX_Unica", 3, 1, "Codigo")])
        self.assertEqual(self.catalogo("estatisticas", "Foto", (-4, 6, -7, -8, 9)),
                         [(None, None, 0, None, None), (0, "PK_Foto", 1, 1, "Id")])
        self.assertEqual(self.catalogo("estatisticas", "SemChave", (-4, 6, -7, -8, 9)), [(None, None, 0, None, None)])
        self.assertEqual(self.catalogo("chave_primaria", "Nada", (3,)), [])

    def test_texto_longo_em_pedacos(self):
        # The SQL type the driver describes for each declared type: the max ones as text of size 0 (no limit).
        descritos = {"Foto": (odbc.SQL_VARCHAR, 0), "FotoN": (odbc.SQL_WVARCHAR, 0),
                     "FotoT": (odbc.SQL_LONGVARCHAR, 2147483647), "FotoNT": (odbc.SQL_WLONGVARCHAR, 1073741823)}
        for tabela, descrito in descritos.items():
            with self.subTest(tabela=tabela):
                texto = TextoDaTabela(tabela)[::-1]
                s = self.con.instrucao()
                try:
                    s.executar("UPDATE %s SET Valor = ?, Tamanho = ? WHERE Id = ?" % tabela, [texto, len(texto), 4],
                               longos=(0,))
                    self.assertEqual(s.linhas_afetadas(), 1)
                    s.fechar_cursor()
                    self.assertEqual(Oraculo(tabela, 4), (texto, len(texto)))
                    s.executar("SELECT * FROM %s WHERE (Id = ?) ORDER BY Id ASC" % tabela, [4])
                    self.assertEqual(s.colunas()[1][1:3], descrito)
                    self.assertTrue(s.buscar())
                    lido, indicadores = s.texto(2)
                    self.assertEqual(lido, texto)
                    self.assertGreater(len(indicadores), 5)  # in many pieces
                    # the total only when the driver knows it: not for varchar converted to UTF-16
                    self.assertIn(indicadores[0], (odbc.SQL_NO_TOTAL, len(texto.encode("utf-16-le"))))
                    self.assertEqual(s.inteiro(3), len(texto))
                    self.assertFalse(s.buscar())
                    s.fechar_cursor()
                finally:
                    s.liberar()

    def test_comandos_do_passeio_por_chave(self):
        s = self.con.instrucao()
        s.executar('SELECT * FROM Dupla WHERE (B > ?) OR (B = ? AND A > ?) ORDER BY B ASC, A ASC', ["a", "a", 1])
        vistos = []
        while s.buscar():
            vistos.append((s.inteiro(1), s.texto(2)[0]))
        self.assertEqual(vistos, [(2, "a"), (1, "b")])
        s.liberar()
        s = self.con.instrucao()
        s.executar("SELECT * FROM FotoT WHERE (Id > ?) AND (Id < ?) ORDER BY Id ASC", [1, 3])  # NBCROW
        self.assertTrue(s.buscar())
        self.assertEqual((s.inteiro(1), s.texto(2)[0], s.inteiro(3)), (2, None, None))
        self.assertFalse(s.buscar())
        s.liberar()
        s = self.con.instrucao()
        s.executar("SELECT COUNT(*) FROM Dupla WHERE (B < ?) OR (B = ? AND A <= ?)", ["B", "b", 1])
        s.buscar()
        self.assertEqual(s.inteiro(1), 3)  # the server's collation ignores case
        s.liberar()
        s = self.con.instrucao()
        s.executar("UPDATE SemChave SET Valor = ?, Tamanho = ? WHERE Valor IS NULL AND Tamanho IS NULL",
                   ["y", 1], longos=(0,))
        self.assertEqual(s.linhas_afetadas(), 0)
        s.liberar()

    def test_preparar_descrever_e_executar_de_novo(self):
        # Describing before running takes FreeTDS to sp_prepare (with the metadata), then to sp_execute.
        s = self.con.instrucao()
        try:
            s.preparar("SELECT * FROM Foto WHERE (Id > ?) ORDER BY Id ASC")
            s.ligar([1])
            self.assertEqual([c[0] for c in s.colunas()], ["Id", "Valor", "Tamanho"])
            for minimo, esperados in ((1, [2, 3, 4]), (3, [4])):
                s.ligar([minimo])
                s.executar_preparado()
                vistos = []
                while s.buscar():
                    vistos.append(s.inteiro(1))
                self.assertEqual(vistos, esperados)
                s.fechar_cursor()
        finally:
            s.liberar()
        # SQLExecDirect without parameters goes as an SQL batch; with them, as sp_executesql.
        s = self.con.instrucao()
        try:
            s.executar_direto("SELECT COUNT(*) FROM Dupla")
            self.assertTrue(s.buscar())
            self.assertEqual(s.inteiro(1), 3)
            s.fechar_cursor()
            s.ligar(["a"])
            s.executar_direto("SELECT COUNT(*) FROM Dupla WHERE B = ?")
            self.assertTrue(s.buscar())
            self.assertEqual(s.inteiro(1), 2)
        finally:
            s.liberar()

    def test_erros_e_sqlstates(self):
        s = self.con.instrucao()
        with self.assertRaises(odbc.ErroOdbc) as e:
            s.executar("SELECT * FROM Nada")
        self.assertEqual(e.exception.diagnosticos[0][:2], ("42S02", 208))
        self.assertIn("Invalid object name 'Nada'.", e.exception.diagnosticos[0][2])
        s.liberar()
        with self.assertRaises(odbc.ErroOdbc) as e:
            odbc.Conexao(TextoConexao(senha="errada"))
        # The SQLSTATE is the driver's, from the number: 42000 for 18456 in FreeTDS.
        self.assertEqual(e.exception.diagnosticos[0][1], 18456)
        self.assertIn("Login failed for user 'Quintaval'.", e.exception.diagnosticos[0][2])
        with self.assertRaises(odbc.ErroOdbc) as e:
            odbc.Conexao(TextoConexao(banco="Outro"))
        numeros = [d[1] for d in e.exception.diagnosticos]
        self.assertIn(4060, numeros)
        self.assertIn('Cannot open database "Outro" requested by the login. The login failed.',
                      " ".join(d[2] for d in e.exception.diagnosticos))

    def test_fechar_resultado_pendente_manda_atencao(self):
        s = self.con.instrucao()
        s.executar("SELECT * FROM Grande ORDER BY Id ASC")
        self.assertTrue(s.buscar())
        self.assertEqual(s.inteiro(1), 0)
        # Without MARS, another statement beside the pending result is refused by the driver itself.
        outra = self.con.instrucao()
        with self.assertRaises(odbc.ErroOdbc) as e:
            outra.executar("SELECT COUNT(*) FROM Grande")
        self.assertEqual(e.exception.diagnosticos[0][0], "24000")  # "Invalid cursor state", without reaching the server
        s.fechar_cursor()  # ATTENTION; the driver waits for DONE_ATTN
        outra.executar("SELECT COUNT(*) FROM Grande WHERE Id >= ?", [150])
        self.assertTrue(outra.buscar())
        self.assertEqual(outra.inteiro(1), 50)
        outra.liberar()
        s.liberar()


class TesteMars(unittest.TestCase):
    """MARS (SMP sessions on one connection) when the driver asks for it: a result read bit by bit on one statement
    while another writes, as the walk over a table without key does; and the server that refuses it."""

    def test_ler_e_gravar_na_mesma_conexao(self):
        con = odbc.Conexao(TextoConexao() + ";MARS_Connection=yes")
        leitura, escrita = con.instrucao(), con.instrucao()
        try:
            leitura.executar("SELECT * FROM Grande ORDER BY Id ASC")
            for esperado in range(120):  # well beyond the SMP windows and the socket's buffers
                self.assertTrue(leitura.buscar())
                ident, texto = leitura.inteiro(1), leitura.texto(2)[0]
                self.assertEqual((ident, texto), (esperado, "ç" * 20000 + str(esperado)))
                escrita.executar("UPDATE Grande SET Valor = ? WHERE Id = ?", [texto[-5:], ident], longos=(0,))
                self.assertEqual(escrita.linhas_afetadas(), 1)
                escrita.fechar_cursor()
                if esperado == 10:  # stored already, the other session's result still open, as on SQL Server
                    db = sqlite3.connect(BANCO, timeout=1)
                    self.assertEqual(db.execute("SELECT Valor FROM Grande WHERE Id = 10").fetchone(), ("ççç10",))
                    db.close()
            leitura.fechar_cursor()  # ATTENTION on its session; the other goes on
            escrita.executar("SELECT COUNT(*) FROM Grande WHERE (Id < ?)", [120])
            self.assertTrue(escrita.buscar())
            self.assertEqual(escrita.inteiro(1), 120)
            escrita.fechar_cursor()
        finally:
            leitura.liberar()
            escrita.liberar()
            con.fechar()
        db = sqlite3.connect(BANCO)
        gravados = db.execute("SELECT Id, Valor FROM Grande WHERE Id IN (0, 119, 120) ORDER BY Id").fetchall()
        db.execute("UPDATE Grande SET Valor = ? || Id WHERE Id < 120", ("ç" * 20000,))  # as it was
        db.commit()
        db.close()
        self.assertEqual(gravados, [(0, "çççç0"), (119, "çç119"), (120, "ç" * 20000 + "120")])

    def test_servidor_sem_mars(self):
        srv = Servidor(BANCO, "--sem-mars")
        try:
            con = odbc.Conexao(TextoConexao("127.0.0.1,%d" % srv.porta) + ";MARS_Connection=yes")
            leitura, escrita = con.instrucao(), con.instrucao()
            leitura.executar("SELECT * FROM Grande ORDER BY Id ASC")
            self.assertTrue(leitura.buscar())
            with self.assertRaises(odbc.ErroOdbc) as e:
                escrita.executar("UPDATE Grande SET Valor = ? WHERE Id = ?", ["z", 0])
            self.assertEqual(e.exception.diagnosticos[0][0], "24000")
            leitura.liberar()
            escrita.liberar()
            con.fechar()
        finally:
            codigo, registro = srv.parar()
        self.assertEqual(codigo, 0, registro)
        db = sqlite3.connect(BANCO)
        self.assertEqual(db.execute("SELECT length(Valor) FROM Grande WHERE Id = 0").fetchone(), (20001,))
        db.close()


class TesteGatilhosEPreparados(unittest.TestCase):
    """What SQL Server does that a store and a long session meet, through FreeTDS's driver: a trigger without
    SET NOCOUNT ON reports each of its row-changing statements ahead of the UPDATE's own count, its RAISERROR is error
    50000, its PRINT a message; a prepared handle lives until sp_unprepare, and the server tells how many each
    session holds."""

    def setUp(self):
        self.arquivo = os.path.join(PASTA, "Gatilhos%d.db" % time.monotonic_ns())
        db = sqlite3.connect(self.arquivo)
        db.executescript("""
            CREATE TABLE Foto (Id int PRIMARY KEY, Valor [varchar(max)], Tamanho int);
            CREATE TABLE FotoHistorico (FotoId int);
            CREATE TABLE Longa (Id int PRIMARY KEY, Valor [varchar(max)]);
            CREATE TRIGGER Auditar AFTER UPDATE OF Valor ON Foto BEGIN
              INSERT INTO FotoHistorico VALUES (NEW.Id), (NEW.Id);
              SELECT print('auditada ' || NEW.Id);
            END;
            CREATE TRIGGER Recusar BEFORE UPDATE OF Tamanho ON Foto WHEN NEW.Tamanho < 0 BEGIN
              SELECT RAISE(ABORT, 'Tamanho negativo recusado');
            END;
        """)
        db.executemany("INSERT INTO Foto VALUES (?, ?, ?)", [(i, "v%d" % i, i) for i in range(1, 121)])
        db.executemany("INSERT INTO Longa VALUES (?, ?)", [(i, "%d:" % i + "x" * 20000) for i in range(1, 101)])
        db.commit()
        db.close()
        self.srv = Servidor(self.arquivo)
        banco = os.path.splitext(os.path.basename(self.arquivo))[0]
        self.con = odbc.Conexao(TextoConexao("127.0.0.1,%d" % self.srv.porta, banco))

    def tearDown(self):
        self.con.fechar()
        codigo, registro = self.srv.parar()
        self.assertEqual(codigo, 0, registro)
        self.assertNotIn("Traceback", registro)

    def oraculo(self, sql):
        db = sqlite3.connect(self.arquivo)
        try:
            return db.execute(sql).fetchall()
        finally:
            db.close()

    def test_contagens_mensagens_e_erros_dos_gatilhos(self):
        s = self.con.instrucao()
        # With parameters, an RPC: FreeTDS keeps the last count, the UPDATE's own; the trigger's PRINT comes as a
        # message of the execution.
        self.assertEqual(s.executar("UPDATE Foto SET Valor = ? WHERE Id = ?", ["novo", 1]), odbc.SQL_SUCCESS_WITH_INFO)
        self.assertEqual(s.mensagens(), [("01000", 0, "[FreeTDS][SQL Server]auditada 1")])
        self.assertEqual(s.linhas_afetadas(), 1)
        self.assertFalse(s.mais_resultados())
        s.liberar()
        # As a batch, FreeTDS keeps the first count it meets: the trigger's two rows, not the UPDATE's one.
        s = self.con.instrucao()
        s.executar_direto("UPDATE Foto SET Valor = NULL WHERE Id = 2")
        self.assertEqual(s.linhas_afetadas(), 2)
        self.assertFalse(s.mais_resultados())
        s.liberar()
        self.assertEqual(self.oraculo("SELECT FotoId, COUNT(*) FROM FotoHistorico GROUP BY FotoId"), [(1, 2), (2, 2)])
        # RAISE(ABORT, ...) is RAISERROR's error 50000, class 16; the row stays as it was.
        s = self.con.instrucao()
        with self.assertRaises(odbc.ErroOdbc) as e:
            s.executar("UPDATE Foto SET Valor = ?, Tamanho = ? WHERE Id = ?", ["outro", -1, 3])
        self.assertEqual(e.exception.diagnosticos[0][1:], (50000, "[FreeTDS][SQL Server]Tamanho negativo recusado"))
        s.liberar()
        self.assertEqual(self.oraculo("SELECT Valor, Tamanho FROM Foto WHERE Id = 3"), [("v3", 3)])
        self.assertEqual(self.oraculo("SELECT COUNT(*) FROM FotoHistorico"), [(4,)])

    def test_preparados_vivos_por_sessao(self):
        def vivos():
            (sessao,) = self.srv.preparados().values()
            return sessao
        s = self.con.instrucao()
        s.preparar("SELECT COUNT(*) FROM Foto WHERE Id > ?")
        for i in (10, 20):
            s.ligar([i])
            s.executar_preparado()
            self.assertTrue(s.buscar())
            self.assertEqual(s.inteiro(1), 120 - i)
            s.fechar_cursor()
        self.assertEqual(vivos(), (1, 1))  # sp_prepexec once, then sp_execute
        s.liberar()
        self.assertEqual(vivos(), (0, 1))  # sp_unprepare at the free
        # Prepared and run at once (sp_prepexec), the handle comes after the result's rows: a result closed before
        # its end never gives it, and the driver cannot release what it does not know.
        s = self.con.instrucao()
        s.executar("SELECT * FROM Longa WHERE Id > ? ORDER BY Id ASC", [0])
        self.assertTrue(s.buscar())
        s.fechar_cursor()
        s.liberar()
        self.assertEqual(vivos(), (1, 1))
        # Described before it runs, it is prepared on its own (sp_prepare) and the handle is known at once.
        s = self.con.instrucao()
        s.preparar("SELECT * FROM Longa WHERE Id > ? ORDER BY Id ASC")
        s.ligar([0])
        self.assertEqual(len(s.colunas()), 2)
        s.executar_preparado()
        self.assertTrue(s.buscar())
        s.fechar_cursor()
        s.liberar()
        self.assertEqual(vivos(), (1, 2))

    def test_linhas_por_resultado(self):
        srv = Servidor(self.arquivo, "--linhas-por-resultado", "30")
        try:
            banco = os.path.splitext(os.path.basename(self.arquivo))[0]
            con = odbc.Conexao(TextoConexao("127.0.0.1,%d" % srv.porta, banco))
            s = con.instrucao()
            s.executar("SELECT * FROM Foto WHERE Id > ? ORDER BY Id ASC", [5])
            vistos = []
            while s.buscar():
                vistos.append(s.inteiro(1))
            self.assertEqual(vistos, list(range(6, 36)))
            s.liberar()
            s = con.instrucao()
            s.executar("SELECT COUNT(*) FROM Foto")
            self.assertTrue(s.buscar())
            self.assertEqual(s.inteiro(1), 120)  # a count is one row, whatever the cut
            s.liberar()
            con.fechar()
        finally:
            codigo, registro = srv.parar()
        self.assertEqual(codigo, 0, registro)


class TesteNavegador(unittest.TestCase):
    """SERVIDOR\\INSTANCIA resolved through the SQL Server Browser (UDP 1434) on a loopback address of this test's own."""

    def test_instancia_nomeada(self):
        endereco = None
        for _ in range(20):
            candidato = "127.0.%d.%d" % (os.getpid() % 200 + 20, 2 + int.from_bytes(os.urandom(1), "big") % 250)
            sonda = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                sonda.bind((candidato, 1434))
                endereco = candidato
                break
            except OSError:
                continue
            finally:
                sonda.close()
        self.assertIsNotNone(endereco, "nenhum endereço de loopback com UDP 1434 livre")
        srv = Servidor(BANCO, "--endereco", endereco, "--instancia", "LUMETRA")
        try:
            con = odbc.Conexao(TextoConexao(servidor=endereco + "\\LUMETRA"))
            s = con.instrucao()
            s.executar("SELECT COUNT(*) FROM Foto")
            s.buscar()
            self.assertEqual(s.inteiro(1), 4)
            s.liberar()
            con.fechar()
            c = pytds.connect(dsn=endereco + "\\lumetra", database="Restaurante", user=USUARIO, password=SENHA,
                              autocommit=True, login_timeout=5)
            cur = c.cursor()
            cur.execute("SELECT COUNT(*) FROM Dupla")
            self.assertEqual(cur.fetchone(), (3,))
            c.close()
            # An instance it does not have gets no answer, as from the SQL Server Browser.
            sonda = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sonda.settimeout(0.5)
            try:
                sonda.sendto(b"\x04OUTRA\x00", (endereco, 1434))
                with self.assertRaises(socket.timeout):
                    sonda.recvfrom(4096)
                sonda.sendto(b"\x04LUMETRA\x00", (endereco, 1434))
                resposta = sonda.recvfrom(4096)[0]
            finally:
                sonda.close()
            self.assertEqual(resposta[0], 0x05)
            self.assertEqual(int.from_bytes(resposta[1:3], "little"), len(resposta) - 3)
            self.assertIn(";InstanceName;LUMETRA;", resposta[3:].decode("ascii"))
            self.assertTrue(resposta.endswith(b";tcp;%d;;" % srv.porta))
        finally:
            codigo, registro = srv.parar()
        self.assertEqual(codigo, 0, registro)


if __name__ == "__main__":
    unittest.main()
