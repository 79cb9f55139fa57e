#!/usr/bin/env python3
"""Test server for SQL Server's protocol (TDS 7.4): a test double of the protocol, not a database.

It speaks enough TDS to real clients (FreeTDS's ODBC driver, tsql, python3-tds) for the conversion and the tests to
take the path they would take against a SQL Server: PRELOGIN (no encryption: it answers ENCRYPT_NOT_SUP), LOGIN7
with the fixed login checked (Quintaval / MurkelbaZipgow, the password obfuscated as the protocol has it),
LOGINACK with ENVCHANGE of database, language, collation and packet size and the messages 5701/5703; SQL batches
and RPC (sp_executesql, sp_prepare, sp_execute, sp_prepexec, sp_unprepare, by name or by number), sp_pkeys and
sp_statistics with SQL Server's columns; COLMETADATA, ROW/NBCROW, DONE/DONEPROC/DONEINPROC with row counts,
RETURNSTATUS/RETURNVALUE, ERROR/INFO with SQL Server's numbers, states and classes; ATTENTION answered with
DONE_ATTN (also in the middle of a result, which stops being sent); PLP for the max types (in chunks, of unknown
length), text/ntext with their text pointer, int/bigint, nvarchar(n). MARS when the client asks for it in PRELOGIN
(SMP sessions, each with its window, on one connection; --sem-mars refuses it, as a server without it would). The
SQL Server Browser (UDP 1434) for named instances, when asked.

The rows live in an SQLite file whose tables declare SQL Server's types (int, bigint, varchar(max),
nvarchar(max), text, ntext, nvarchar(n), ...), so that a table can be made with the sqlite3 tool alone; keys and
unique indexes are the ones SQLite declares. SQLite takes "(max)" in a type only in brackets or quotes:
CREATE TABLE Foto (Id int PRIMARY KEY, Valor [nvarchar(max)], Tamanho int). The file is served as the database
named by the file's name without its extension. Only the T-SQL the program and the drivers send is turned into
SQLite (SELECT * / SELECT COUNT(*) with a WHERE of comparisons and ORDER BY, UPDATE ... SET ... WHERE, SET of
session options, USE, a few @@ variables); anything else is refused with SQL Server's syntax error, so that nothing
passes by accident. Text compares and sorts without case or trailing blanks, as the default collation does;
comparing or sorting text/ntext is SQL Server's error 402/306. No explicit transactions, no encryption.

Usage:
    python3 tests/tds/servidor_tds.py --banco var/Restaurante.db --porta 0
The first line of its output is the port it listens on. With --instancia NAME it also answers the SQL Server
Browser on UDP (--navegador-porta, 1434 by default) of the same address (--endereco, 127.0.0.1 by default). It
ends cleanly on SIGTERM or SIGINT, its last line on standard error the bytes and result rows it sent. --registrar
writes every batch and RPC it receives to standard error. Standard error also tells, at every sp_prepare,
sp_prepexec and sp_unprepare, how many prepared handles the session holds and the most it has held. With
--linhas-por-resultado N every SELECT stops after N rows, as a session under SET ROWCOUNT N would.

Triggers of the file's tables fire as SQLite fires them, and are reported as SQL Server reports its own: a count
(DONEINPROC) for each row-changing statement of the triggers an UPDATE fired, ahead of the UPDATE's own; RAISE(ABORT,
'text') as RAISERROR('text', 16, 1) (error 50000); print('text'), a function of the file's SQL here, as PRINT.
"""

import argparse
import os
import re
import select
import signal
import socket
import sqlite3
import struct
import sys
import threading
import traceback

# ---------------------------------------------------------------------------------------------------------------
# Protocol constants

KPacoteLote, KPacoteRpc, KPacoteResultado, KPacoteAtencao = 0x01, 0x03, 0x04, 0x06
KPacoteTransacao, KPacoteLogin7, KPacotePrelogin = 0x0E, 0x10, 0x12
KFimMensagem, KIgnorar = 0x01, 0x02
KMensagemIgnorada = -1  # not a packet type: a request its client gave up before its last packet

KDoneMais, KDoneErro, KDoneContagem, KDoneAtencao = 0x0001, 0x0002, 0x0010, 0x0020
KCmdSelect, KCmdUpdate, KCmdSet = 0x00C1, 0x00C5, 0x00BE  # CurCmd: the layer above decides, TDS never looks
KCmdInsert, KCmdDelete = 0x00C3, 0x00C4

KTokenColMetadata, KTokenRow, KTokenNbcRow = 0x81, 0xD1, 0xD2
KTokenDone, KTokenDoneProc, KTokenDoneInProc = 0xFD, 0xFE, 0xFF
KTokenErro, KTokenInfo, KTokenLoginAck, KTokenEnvChange = 0xAA, 0xAB, 0xAD, 0xE3
KTokenReturnStatus, KTokenReturnValue, KTokenFeatureExtAck = 0x79, 0xAC, 0xAE

# Types (TYPE_INFO)
TInt1, TBit, TInt2, TInt4, TInt8, TFlt4, TFlt8 = 0x30, 0x32, 0x34, 0x38, 0x7F, 0x3B, 0x3E
TDatetime, TDatetim4, TMoney, TMoney4 = 0x3D, 0x3A, 0x3C, 0x7A
TIntN, TBitN, TFltN, TMoneyN, TDatetimN, TGuid = 0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24
TDecimalN, TNumericN = 0x6A, 0x6C
TVarchar, TChar, TNVarchar, TNChar, TVarbinary, TBinary = 0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD
TText, TNText, TImage = 0x23, 0x63, 0x22
KFixos = {TInt1: 1, TBit: 1, TInt2: 2, TInt4: 4, TInt8: 8, TFlt4: 4, TFlt8: 8, TDatetime: 8, TDatetim4: 4,
          TMoney: 8, TMoney4: 4, 0x1F: 0}
KComTamanhoByte = {TIntN, TBitN, TFltN, TMoneyN, TDatetimN, TGuid}
KComTamanhoUShort = {TVarchar, TChar, TNVarchar, TNChar, TVarbinary, TBinary}
KComTamanhoLong = {TText, TNText, TImage}
KComOrdenacao = {TVarchar, TChar, TNVarchar, TNChar, TText, TNText}

# SQL_Latin1_General_CP1_CI_AS: LCID 1033, the installation default's comparison flags, sort id 52.
KOrdenacao = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
KPlpNulo = 0xFFFFFFFFFFFFFFFF
KPlpTamanhoDesconhecido = 0xFFFFFFFFFFFFFFFE
KPedacoPlp = 8000  # bytes per chunk of a PLP value

KUsuario, KSenha = "Quintaval", "MurkelbaZipgow"
KVersaoServidor = (15, 0, 2000)
KNomeProduto = "Microsoft SQL Server"

# System procedures by the number (ProcID) an RPC may call them by.
KProcIds = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
            5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption",
            9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
            14: "sp_prepexecrpc", 15: "sp_unprepare"}


def log(*partes):
    print("servidor_tds:", *partes, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------------------------
# SQL Server's errors

class ErroSQL(Exception):
    """An error as SQL Server sends it: number, state, class and text."""

    def __init__(self, numero, classe, estado, texto):
        super().__init__(texto)
        self.numero, self.classe, self.estado, self.texto = numero, classe, estado, texto


def ErroSintaxe(perto):
    if perto is None:
        return ErroSQL(102, 15, 1, "Incorrect syntax near ')'.")
    if perto.upper() in KReservadas:
        return ErroSQL(156, 15, 1, "Incorrect syntax near the keyword '%s'." % perto)
    return ErroSQL(102, 15, 1, "Incorrect syntax near '%s'." % perto)


def ErroObjeto(nome):
    return ErroSQL(208, 16, 1, "Invalid object name '%s'." % nome)


def ErroColuna(nome):
    return ErroSQL(207, 16, 1, "Invalid column name '%s'." % nome)


class ErroProtocolo(Exception):
    pass


class FimConexao(Exception):
    pass


# T-SQL's reserved words (they choose between errors 102 and 156).
KReservadas = set("""ADD ALL ALTER AND ANY AS ASC AUTHORIZATION BACKUP BEGIN BETWEEN BREAK BROWSE BULK BY CASCADE CASE
CHECK CHECKPOINT CLOSE CLUSTERED COALESCE COLLATE COLUMN COMMIT COMPUTE CONSTRAINT CONTAINS CONTINUE CONVERT CREATE
CROSS CURRENT CURSOR DATABASE DBCC DEALLOCATE DECLARE DEFAULT DELETE DENY DESC DISTINCT DISTRIBUTED DOUBLE DROP ELSE
END ERRLVL ESCAPE EXCEPT EXEC EXECUTE EXISTS EXIT EXTERNAL FETCH FILE FILLFACTOR FOR FOREIGN FREETEXT FROM FULL
FUNCTION GOTO GRANT GROUP HAVING HOLDLOCK IDENTITY IF IN INDEX INNER INSERT INTERSECT INTO IS JOIN KEY KILL LEFT LIKE
LINENO MERGE NATIONAL NOCHECK NONCLUSTERED NOT NULL NULLIF OF OFF OFFSETS ON OPEN OPTION OR ORDER OUTER OVER PERCENT
PIVOT PLAN PRIMARY PRINT PROC PROCEDURE PUBLIC RAISERROR READ RECONFIGURE REFERENCES REPLICATION RESTORE RESTRICT
RETURN REVERT REVOKE RIGHT ROLLBACK ROWCOUNT RULE SAVE SCHEMA SELECT SET SETUSER SHUTDOWN SOME STATISTICS TABLE
TEXTSIZE THEN TO TOP TRAN TRANSACTION TRIGGER TRUNCATE UNION UNIQUE UPDATE USE USER VALUES VARYING VIEW WAITFOR WHEN
WHERE WHILE WITH""".split())


# ---------------------------------------------------------------------------------------------------------------
# Text of a code page (varchar/text): SQL Server's 1252, which gives each of the 256 bytes a character (the five
# Python leaves unnamed pass as the C1 controls of the same number).

def CodificarCp1252(texto):
    try:
        return texto.encode("cp1252")
    except UnicodeEncodeError:
        pass
    saida = bytearray()
    for c in texto:
        try:
            saida += c.encode("cp1252")
        except UnicodeEncodeError:
            saida += bytes([ord(c)]) if ord(c) < 256 else b"?"
    return bytes(saida)


def DecodificarCp1252(dados):
    try:
        return bytes(dados).decode("cp1252")
    except UnicodeDecodeError:
        return "".join(bytes([b]).decode("cp1252", errors="ignore") or chr(b) for b in dados)


# ---------------------------------------------------------------------------------------------------------------
# Column types, from the type the SQLite table declares

class Tipo:
    """A column's SQL Server type: how COLMETADATA describes it and how a value goes in a row."""

    def __init__(self, nome, codigo, tamanho=None, max_=False):
        self.nome, self.codigo, self.tamanho, self.max = nome, codigo, tamanho, max_

    @property
    def longo(self):  # SQL Server refuses to compare or sort it
        return self.codigo in KComTamanhoLong

    @property
    def inteiro(self):
        return self.codigo in (TIntN, TInt4, TInt8, TInt2, TInt1)

    @property
    def unicode(self):
        return self.codigo in (TNVarchar, TNChar, TNText)

    @property
    def texto(self):
        return self.codigo in KComOrdenacao

    def info(self, anulavel, tabela):
        """TYPE_INFO in COLMETADATA."""
        c = self.codigo
        if c == TIntN:
            fixo = {1: TInt1, 2: TInt2, 4: TInt4, 8: TInt8}[self.tamanho]
            return bytes([TIntN, self.tamanho]) if anulavel else bytes([fixo])
        if c == TBitN:
            return bytes([TBitN, 1]) if anulavel else bytes([TBit])
        if c == TFltN:
            return bytes([TFltN, 8]) if anulavel else bytes([TFlt8])
        if c in KComTamanhoUShort:
            t = 0xFFFF if self.max else self.tamanho * (2 if c in (TNVarchar, TNChar) else 1)
            return bytes([c]) + struct.pack("<H", t) + (KOrdenacao if c in KComOrdenacao else b"")
        if c in KComTamanhoLong:
            t = {TText: 0x7FFFFFFF, TNText: 0x7FFFFFFE, TImage: 0x7FFFFFFF}[c]
            partes = ["dbo", tabela]
            nome = bytes([len(partes)]) + b"".join(UsVarchar(p) for p in partes)
            return bytes([c]) + struct.pack("<I", t) + (KOrdenacao if c in KComOrdenacao else b"") + nome
        raise AssertionError(c)

    def bytes_valor(self, v):
        """The bytes of a (non-null) value in the column's type."""
        if self.inteiro or self.codigo == TBitN:
            try:
                return int(v).to_bytes(self.tamanho or 1, "little", signed=self.codigo != TBitN)
            except (OverflowError, ValueError, TypeError):
                raise ErroSQL(8115, 16, 2, "Arithmetic overflow error converting expression to data type %s."
                              % self.nome)
        if self.codigo == TFltN:
            return struct.pack("<d", float(v))
        if self.codigo in (TVarbinary, TBinary, TImage):
            return bytes(v) if isinstance(v, (bytes, bytearray)) else str(v).encode("utf-8")
        s = v if isinstance(v, str) else (v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v))
        if self.codigo in (TChar, TNChar) and self.tamanho:
            s = s.ljust(self.tamanho)
        return s.encode("utf-16-le", "surrogatepass") if self.unicode else CodificarCp1252(s)

    def valor_linha(self, v, anulavel):
        """The value as it goes in a ROW (None is NULL)."""
        c = self.codigo
        if c in (TIntN, TBitN, TFltN):
            if not anulavel:
                return self.bytes_valor(v)
            return b"\x00" if v is None else bytes([self.tamanho or (8 if c == TFltN else 1)]) + self.bytes_valor(v)
        if c in KComTamanhoUShort:
            if self.max:
                if v is None:
                    return struct.pack("<Q", KPlpNulo)
                dados = self.bytes_valor(v)
                pedacos = [struct.pack("<Q", KPlpTamanhoDesconhecido)]
                for i in range(0, len(dados), KPedacoPlp):
                    pedaco = dados[i:i + KPedacoPlp]
                    pedacos.append(struct.pack("<I", len(pedaco)))
                    pedacos.append(pedaco)
                pedacos.append(b"\x00\x00\x00\x00")
                return b"".join(pedacos)
            if v is None:
                return b"\xff\xff"
            dados = self.bytes_valor(v)
            return struct.pack("<H", len(dados)) + dados
        if c in KComTamanhoLong:
            if v is None:
                return b"\x00"
            dados = self.bytes_valor(v)
            # Text pointer (16 bytes) and timestamp (8 bytes): the client only keeps them.
            return b"\x10" + b"\x01" * 16 + b"\x00" * 8 + struct.pack("<I", len(dados)) + dados
        raise AssertionError(c)


def TipoDeclarado(declarado):
    """The SQL Server type of a type declared in an SQLite table; None if there is none."""
    d = declarado.strip().lower()
    m = re.fullmatch(r"(\w+)\s*(?:\(\s*(max|-1|\d+)\s*\)|\s(max))?", d)
    if not m:
        return None
    base, tam = m.group(1), m.group(2) or m.group(3)
    if tam == "-1":
        tam = "max"
    inteiros = {"int": 4, "integer": 4, "bigint": 8, "smallint": 2, "tinyint": 1}
    if base in inteiros:
        return Tipo(base, TIntN, inteiros[base])
    if base == "bit":
        return Tipo(base, TBitN, 1)
    if base in ("float", "real"):
        return Tipo(base, TFltN, 8)
    if base in ("text", "ntext", "image"):
        return Tipo(base, {"text": TText, "ntext": TNText, "image": TImage}[base])
    codigos = {"varchar": TVarchar, "char": TChar, "nvarchar": TNVarchar, "nchar": TNChar,
               "varbinary": TVarbinary, "binary": TBinary}
    if base in codigos:
        if tam == "max":
            if base in ("char", "nchar", "binary"):
                return None
            return Tipo(base + "(max)", codigos[base], max_=True)
        n = int(tam) if tam else 1
        return Tipo("%s(%d)" % (base, n), codigos[base], n)
    return None


# ---------------------------------------------------------------------------------------------------------------
# Writing tokens

def BVarchar(s):
    d = s.encode("utf-16-le")
    return bytes([len(d) // 2]) + d


def UsVarchar(s):
    d = s.encode("utf-16-le")
    return struct.pack("<H", len(d) // 2) + d


def TokenDone(token, status, cmd=0, linhas=0):
    return struct.pack("<BHHQ", token, status, cmd, linhas)


def TokenMensagem(token, numero, estado, classe, texto, servidor, proc="", linha=1):
    corpo = struct.pack("<iBB", numero, estado, classe) + UsVarchar(texto) + BVarchar(servidor) + BVarchar(proc) \
        + struct.pack("<i", linha)
    return struct.pack("<BH", token, len(corpo)) + corpo


def TokenEnvChange(tipo, novo, antigo):
    if tipo == 7:  # collation: B_VARBYTE
        corpo = bytes([tipo]) + bytes([len(novo)]) + novo + bytes([len(antigo)]) + antigo
    else:
        corpo = bytes([tipo]) + BVarchar(novo) + BVarchar(antigo)
    return struct.pack("<BH", KTokenEnvChange, len(corpo)) + corpo


class Coluna:
    def __init__(self, nome, tipo, anulavel=True, atualizavel=False, tabela=""):
        self.nome, self.tipo, self.anulavel, self.atualizavel, self.tabela = nome, tipo, anulavel, atualizavel, tabela


def TokenColMetadata(colunas):
    partes = [struct.pack("<BH", KTokenColMetadata, len(colunas))]
    for c in colunas:
        flags = (0x0001 if c.anulavel else 0) | (0x0008 if c.atualizavel else 0)
        partes.append(struct.pack("<IH", 0, flags) + c.tipo.info(c.anulavel, c.tabela) + BVarchar(c.nome))
    return b"".join(partes)


def TokenLinha(colunas, valores):
    if any(v is None for v in valores):
        mapa = bytearray((len(colunas) + 7) // 8)
        corpo = []
        for i, (c, v) in enumerate(zip(colunas, valores)):
            if v is None:
                mapa[i // 8] |= 1 << (i % 8)
            else:
                corpo.append(c.tipo.valor_linha(v, c.anulavel))
        return bytes([KTokenNbcRow]) + bytes(mapa) + b"".join(corpo)
    return bytes([KTokenRow]) + b"".join(c.tipo.valor_linha(v, c.anulavel) for c, v in zip(colunas, valores))


def TokenReturnValue(ordinal, nome, valor_int):
    corpo = struct.pack("<H", ordinal) + BVarchar(nome) + bytes([0x01]) + struct.pack("<IH", 0, 0x0001) \
        + bytes([TIntN, 4]) + (b"\x00" if valor_int is None else b"\x04" + struct.pack("<i", valor_int))
    return bytes([KTokenReturnValue]) + corpo


# ---------------------------------------------------------------------------------------------------------------
# Reading messages and parameters

class Leitor:
    def __init__(self, dados, pos=0):
        self.d, self.p = dados, pos

    def bytes(self, n):
        if self.p + n > len(self.d):
            raise ErroProtocolo("mensagem curta: faltam %d bytes" % (self.p + n - len(self.d)))
        r = self.d[self.p:self.p + n]
        self.p += n
        return r

    def u8(self):
        return self.bytes(1)[0]

    def u16(self):
        return struct.unpack("<H", self.bytes(2))[0]

    def u32(self):
        return struct.unpack("<I", self.bytes(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.bytes(8))[0]

    def bvarchar(self):
        return self.bytes(self.u8() * 2).decode("utf-16-le", "surrogatepass")

    def usvarchar(self):
        return self.bytes(self.u16() * 2).decode("utf-16-le", "surrogatepass")

    def fim(self):
        return self.p >= len(self.d)


class Parametro:
    def __init__(self, nome, saida, codigo, valor, declarado):
        self.nome, self.saida, self.codigo, self.valor, self.declarado = nome, saida, codigo, valor, declarado


def DecodificarTexto(codigo, dados):
    if codigo in (TNVarchar, TNChar, TNText):
        return dados.decode("utf-16-le", "surrogatepass")
    if codigo in (TVarchar, TChar, TText):
        return DecodificarCp1252(dados)
    return bytes(dados)


def LerParametro(r):
    """An RPC parameter: name, status, TYPE_INFO and value, read byte for byte."""
    nome = r.bvarchar()
    status = r.u8()
    codigo = r.u8()
    if codigo in KFixos:
        n = KFixos[codigo]
        dados = r.bytes(n)
        valor = ValorFixo(codigo, dados)
        return Parametro(nome, status & 1, codigo, valor, NomeTipoParametro(codigo, n))
    if codigo in KComTamanhoByte:
        maximo = r.u8()
        n = r.u8()
        valor = None if n == 0 else ValorFixo(codigo, r.bytes(n), n)
        return Parametro(nome, status & 1, codigo, valor, NomeTipoParametro(codigo, maximo))
    if codigo in (TDecimalN, TNumericN):
        r.u8()
        precisao, escala = r.u8(), r.u8()
        n = r.u8()
        valor = None
        if n:
            sinal = r.u8()
            inteiro = int.from_bytes(r.bytes(n - 1), "little")
            valor = (inteiro if sinal else -inteiro) / (10 ** escala) if escala else (inteiro if sinal else -inteiro)
        return Parametro(nome, status & 1, codigo, valor, "decimal(%d,%d)" % (precisao, escala))
    if codigo in KComTamanhoUShort:
        maximo = r.u16()
        if codigo in KComOrdenacao:
            r.bytes(5)
        if maximo == 0xFFFF:
            total = r.u64()
            if total == KPlpNulo:
                valor = None
            else:
                partes = []
                while True:
                    n = r.u32()
                    if n == 0:
                        break
                    partes.append(r.bytes(n))
                dados = b"".join(partes)
                if total != KPlpTamanhoDesconhecido and total != len(dados):
                    raise ErroProtocolo("PLP de %d bytes anunciou %d" % (len(dados), total))
                valor = DecodificarTexto(codigo, dados)
            return Parametro(nome, status & 1, codigo, valor, NomeTipoParametro(codigo, None))
        n = r.u16()
        valor = None if n == 0xFFFF else DecodificarTexto(codigo, r.bytes(n))
        return Parametro(nome, status & 1, codigo, valor,
                         NomeTipoParametro(codigo, maximo // 2 if codigo in (TNVarchar, TNChar) else maximo))
    if codigo in KComTamanhoLong:
        r.u32()
        if codigo in KComOrdenacao:
            r.bytes(5)
        n = r.u32()
        valor = None if n == 0xFFFFFFFF else DecodificarTexto(codigo, r.bytes(n))
        return Parametro(nome, status & 1, codigo, valor, NomeTipoParametro(codigo, None))
    raise ErroProtocolo("tipo de parâmetro 0x%02X não suportado" % codigo)


def ValorFixo(codigo, dados, n=None):
    if codigo in (TInt1, TBit, TBitN):
        return dados[0]
    if codigo in (TInt2, TInt4, TInt8, TIntN):
        return int.from_bytes(dados, "little", signed=True)
    if codigo in (TFlt4,) or (codigo == TFltN and len(dados) == 4):
        return struct.unpack("<f", dados)[0]
    if codigo in (TFlt8, TFltN):
        return struct.unpack("<d", dados)[0]
    return bytes(dados)  # dates, money, GUID: kept as they came


def NomeTipoParametro(codigo, tamanho):
    if codigo in (TIntN,):
        return {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}.get(tamanho, "int")
    nomes = {TInt1: "tinyint", TInt2: "smallint", TInt4: "int", TInt8: "bigint", TBit: "bit", TBitN: "bit",
             TFlt4: "real", TFlt8: "float", TFltN: "float", TText: "text", TNText: "ntext", TImage: "image",
             TGuid: "uniqueidentifier", TDatetime: "datetime", TDatetimN: "datetime", TMoney: "money",
             TMoneyN: "money"}
    if codigo in nomes:
        return nomes[codigo]
    base = {TVarchar: "varchar", TChar: "char", TNVarchar: "nvarchar", TNChar: "nchar", TVarbinary: "varbinary",
            TBinary: "binary"}.get(codigo, "sql_variant")
    return base + ("(max)" if tamanho is None else "(%d)" % tamanho)


# ---------------------------------------------------------------------------------------------------------------
# The T-SQL accepted: lexing and translation to SQLite

KLexico = re.compile(r"""
    (?P<espaco>\s+|--[^\n]*|/\*.*?\*/)
  | (?P<texto>[Nn]?'(?:[^']|'')*')
  | (?P<colchete>\[(?:[^\]]|\]\])*\])
  | (?P<aspas>"(?:[^"]|"")*")
  | (?P<var>@@\w+)
  | (?P<param>@\w+)
  | (?P<num>\d+(?:\.\d+)?)
  | (?P<nome>[A-Za-z_\#][\w\#\$]*)
  | (?P<op><>|!=|<=|>=|[=<>(),;*.+\-])
""", re.X | re.S)


class Simbolo:
    def __init__(self, tipo, valor, original):
        self.tipo, self.valor, self.original = tipo, valor, original

    def palavra(self, *ps):
        return self.tipo == "nome" and self.valor.upper() in ps

    def __repr__(self):
        return "%s:%s" % (self.tipo, self.original)


def Lexico(sql):
    simbolos, pos = [], 0
    while pos < len(sql):
        m = KLexico.match(sql, pos)
        if not m:
            raise ErroSintaxe(sql[pos:pos + 10].split()[0] if sql[pos:].split() else sql[pos])
        pos = m.end()
        tipo = m.lastgroup
        t = m.group()
        if tipo == "espaco":
            continue
        if tipo == "texto":
            valor = t[t.index("'") + 1:-1].replace("''", "'")
        elif tipo == "colchete":
            tipo, valor = "ident", t[1:-1].replace("]]", "]")
        elif tipo == "aspas":
            tipo, valor = "ident", t[1:-1].replace('""', '"')
        else:
            valor = t
        simbolos.append(Simbolo(tipo, valor, t))
    simbolos.append(Simbolo("fim", "", ""))
    return simbolos


class Tabela:
    """What is known of a table of the file: its columns and their types."""

    def __init__(self, nome, colunas):
        self.nome, self.colunas = nome, colunas

    def coluna(self, nome):
        for c in self.colunas:
            if c.nome.lower() == nome.lower():
                return c
        raise ErroColuna(nome)


class Analisador:
    """One statement of a batch or an RPC, translated to SQLite: only the forms the program and the drivers use."""

    def __init__(self, sessao, simbolos):
        self.s, self.i, self.sessao = simbolos, 0, sessao

    @property
    def atual(self):
        return self.s[self.i]

    def avancar(self):
        s = self.s[self.i]
        self.i += 1
        return s

    def erro(self):
        s = self.atual
        return ErroSintaxe(None if s.tipo == "fim" else s.original)

    def espera_palavra(self, *ps):
        if not self.atual.palavra(*ps):
            raise self.erro()
        return self.avancar()

    def aceita_palavra(self, *ps):
        if self.atual.palavra(*ps):
            return self.avancar()
        return None

    def espera_op(self, op):
        if not (self.atual.tipo == "op" and self.atual.valor == op):
            raise self.erro()
        return self.avancar()

    def aceita_op(self, op):
        if self.atual.tipo == "op" and self.atual.valor == op:
            return self.avancar()
        return None

    def identificador(self):
        s = self.atual
        if s.tipo == "ident" or (s.tipo == "nome" and s.valor.upper() not in KReservadas):
            self.avancar()
            return s.valor
        raise self.erro()

    def nome_objeto(self):
        """[database.][owner.]table: only the database served and the owner dbo."""
        partes = [self.identificador()]
        while self.aceita_op("."):
            partes.append(self.identificador() if not (self.atual.tipo == "op" and self.atual.valor == ".") else "")
        nome = partes[-1]
        completo = ".".join(partes)
        if len(partes) > 3:
            raise ErroSintaxe(".")
        if len(partes) == 3 and partes[0].lower() != self.sessao.banco.lower():
            raise ErroObjeto(completo)
        if len(partes) >= 2 and partes[-2] not in ("", "dbo", "DBO"):
            raise ErroObjeto(completo)
        return self.sessao.tabela(nome, completo)

    # --- conditions: columns compared with parameters and constants, IS [NOT] NULL, AND/OR/NOT, parentheses
    def condicao(self, tabela, params):
        partes = [self.termo_e(tabela, params)]
        while self.aceita_palavra("OR"):
            partes.append(self.termo_e(tabela, params))
        return " OR ".join(partes)

    def termo_e(self, tabela, params):
        partes = [self.fator(tabela, params)]
        while self.aceita_palavra("AND"):
            partes.append(self.fator(tabela, params))
        return " AND ".join(partes)

    def fator(self, tabela, params):
        if self.aceita_palavra("NOT"):
            return "NOT " + self.fator(tabela, params)
        if self.atual.tipo == "op" and self.atual.valor == "(":
            # a condition's parenthesis (operands never take one here)
            self.avancar()
            c = self.condicao(tabela, params)
            self.espera_op(")")
            return "(" + c + ")"
        esquerda, tipo_e = self.operando(tabela, params)
        if self.aceita_palavra("IS"):
            nao = self.aceita_palavra("NOT")
            self.espera_palavra("NULL")
            return "%s IS %sNULL" % (esquerda, "NOT " if nao else "")
        s = self.atual
        if not (s.tipo == "op" and s.valor in ("=", "<>", "!=", "<", ">", "<=", ">=")):
            raise self.erro()
        self.avancar()
        direita, tipo_d = self.operando(tabela, params)
        for t, outro in ((tipo_e, tipo_d), (tipo_d, tipo_e)):
            if isinstance(t, Tipo) and t.longo:
                raise ErroSQL(402, 16, 1, "The data types %s and %s are incompatible in the %s operator."
                              % (t.nome, NomeTipo(outro), KNomesOperadores[s.valor]))
        return "%s %s %s" % (esquerda, "<>" if s.valor == "!=" else s.valor, direita)

    def operando(self, tabela, params):
        """A column, a parameter, a number or a string; returns (SQLite text, type)."""
        s = self.atual
        if s.tipo == "param":
            self.avancar()
            p = params.get(s.valor.lower())
            if p is None:
                raise ErroSQL(137, 15, 2, 'Must declare the scalar variable "%s".' % s.valor)
            return ":" + p.chave, p.declarado
        if s.tipo == "num":
            self.avancar()
            return s.valor, "int"
        if s.tipo == "texto":
            self.avancar()
            return "'" + s.valor.replace("'", "''") + "'", "nvarchar" if s.original[0] in "Nn" else "varchar"
        if s.tipo == "op" and s.valor == "-" and self.s[self.i + 1].tipo == "num":
            self.avancar()
            return "-" + self.avancar().valor, "int"
        nome = self.identificador()
        c = tabela.coluna(nome)
        return NomeComparavel(c), c.tipo

    def ordem(self, tabela):
        termos = []
        while True:
            c = tabela.coluna(self.identificador())
            if c.tipo.longo:
                raise ErroSQL(306, 16, 2, "The text, ntext, and image data types cannot be compared or sorted, "
                                          "except when using IS NULL or LIKE operator.")
            sentido = "DESC" if self.aceita_palavra("DESC") else ("ASC" if self.aceita_palavra("ASC") or True else "")
            termos.append("%s %s" % (NomeComparavel(c), sentido))
            if not self.aceita_op(","):
                return ", ".join(termos)


KNomesOperadores = {"=": "equal to", "<>": "not equal to", "!=": "not equal to", "<": "less than",
                    ">": "greater than", "<=": "less than or equal to", ">=": "greater than or equal to"}


def NomeTipo(t):
    return t.nome if isinstance(t, Tipo) else str(t)


def Citar(nome):
    return '"' + nome.replace('"', '""') + '"'


def NomeComparavel(coluna):
    """A text column compares and sorts as in the server's collation (no case, no trailing blanks)."""
    return Citar(coluna.nome) + (" COLLATE TDS_CI_AS" if coluna.tipo.texto else "")


def CompararCiAs(a, b):
    a, b = a.rstrip(" ").casefold(), b.rstrip(" ").casefold()
    return (a > b) - (a < b)


# ---------------------------------------------------------------------------------------------------------------
# A statement's results

class Resultado:
    """What a statement gave: columns and rows (a SELECT), a count (an UPDATE) or nothing (a SET)."""

    def __init__(self, colunas=None, linhas=None, contagem=None, cmd=KCmdSet, mensagens=()):
        self.colunas, self.linhas, self.contagem, self.cmd = colunas, linhas, contagem, cmd
        self.mensagens = list(mensagens)  # ready tokens (INFO, ENVCHANGE) that come first


class Atencao(Exception):
    """The client sent ATTENTION in the middle of an answer."""


# ---------------------------------------------------------------------------------------------------------------
# A connection: TDS packets straight on the socket or, with MARS, in SMP sessions (MS-SMP) multiplexed on it

def LerExato(sock, n):
    partes, falta = [], n
    while falta:
        b = sock.recv(falta)
        if not b:
            raise FimConexao()
        partes.append(b)
        falta -= len(b)
    return b"".join(partes)


class TransporteTcp:
    """TDS packets straight on the socket, without MARS."""

    def __init__(self, sock):
        self.sock = sock

    def ler(self, n):
        return LerExato(self.sock, n)

    def ha_dados(self):
        return bool(select.select([self.sock], [], [], 0)[0])

    def espiar(self):
        """The first byte of what comes, left in the socket."""
        b = self.sock.recv(1, socket.MSG_PEEK)
        if not b:
            raise FimConexao()
        return b[0]

    def enviar(self, dados):
        self.sock.sendall(dados)

    def fechar(self):
        try:
            self.sock.close()
        except OSError:
            pass


KSmp = 0x53
KSmpSyn, KSmpAck, KSmpFin, KSmpDados = 0x01, 0x02, 0x04, 0x08
KJanelaSmp = 8  # packets the client may send beyond the last one received


class CanalSmp:
    """One MARS session, which a Sessao uses as it would the socket. The client takes packets only up to the window it
    opened (WNDW): a result the client does not read waits here, without holding the other sessions."""

    def __init__(self, mux, sid, janela_par):
        self.mux, self.sid = mux, sid
        self.buf = bytearray()
        self.fechado = False
        self.seq_enviado = 0
        self.seq_recebido = 0
        self.janela_par = janela_par
        self.fin_enviado = False

    def ler(self, n):
        with self.mux.cond:
            while len(self.buf) < n:
                if self.fechado:
                    raise FimConexao()
                self.mux.cond.wait()
            r = bytes(self.buf[:n])
            del self.buf[:n]
            return r

    def ha_dados(self):
        with self.mux.cond:
            return bool(self.buf) or self.fechado

    def enviar(self, dados):
        with self.mux.cond:
            while self.seq_enviado + 1 > self.janela_par:
                if self.fechado or self.mux.acabou:
                    raise FimConexao()
                self.mux.cond.wait()
            self.seq_enviado += 1
            seq, janela = self.seq_enviado, self.seq_recebido + KJanelaSmp
        self.mux.enviar(KSmpDados, self.sid, seq, janela, dados)

    def fechar(self):
        with self.mux.cond:
            if self.fin_enviado or self.mux.acabou:
                return
            self.fin_enviado = True
            seq, janela = self.seq_enviado, self.seq_recebido + KJanelaSmp
        try:
            self.mux.enviar(KSmpFin, self.sid, seq, janela, b"")
        except OSError:
            pass


class MultiplexadorSmp:
    """Reads the connection's SMP packets and hands them to the sessions, each on a thread of its own; acknowledges
    (ACK) each data packet, opening the client's window."""

    def __init__(self, servidor, sock, endereco, estado):
        self.servidor, self.sock, self.endereco, self.estado = servidor, sock, endereco, estado
        self.cond = threading.Condition()
        self.trava_envio = threading.Lock()
        self.canais = {}
        self.acabou = False
        estado.mars = True

    def enviar(self, flags, sid, seq, janela, dados):
        cab = struct.pack("<BBHIII", KSmp, flags, sid, 16 + len(dados), seq, janela)
        with self.trava_envio:
            self.sock.sendall(cab + dados)

    def atender(self):
        try:
            while True:
                smid, flags, sid, tamanho, seq, janela = struct.unpack("<BBHIII", LerExato(self.sock, 16))
                if smid != KSmp or tamanho < 16:
                    raise ErroProtocolo("pacote SMP inválido (SMID 0x%02X, tamanho %d)" % (smid, tamanho))
                dados = LerExato(self.sock, tamanho - 16) if tamanho > 16 else b""
                if flags & KSmpSyn:
                    with self.cond:
                        if sid in self.canais:
                            raise ErroProtocolo("SYN de uma sessão SMP já aberta (%d)" % sid)
                        canal = self.canais[sid] = CanalSmp(self, sid, janela)
                    self.enviar(KSmpAck, sid, 0, KJanelaSmp, b"")
                    self.servidor.rodar_sessao(Sessao(self.servidor, canal, self.endereco, self.estado))
                    continue
                with self.cond:
                    canal = self.canais.get(sid)
                    if canal is None:
                        log("pacote SMP de uma sessão desconhecida (%d)" % sid)
                        continue
                    canal.janela_par = max(canal.janela_par, janela)
                    seq_enviado = canal.seq_enviado
                    if flags & KSmpFin:
                        # FreeTDS keeps the session until the FIN comes back, and drops the connection if
                        # anything else comes for it: the FIN answers at once, and nothing more goes to it.
                        canal.fin_enviado = True
                        del self.canais[sid]
                if flags & KSmpFin:
                    self.enviar(KSmpFin, sid, seq_enviado, seq + KJanelaSmp, b"")
                elif flags & KSmpDados:
                    # The ACK goes before the session sees the data: later, the answer and the client's FIN
                    # could already have passed it.
                    self.enviar(KSmpAck, sid, seq_enviado, seq + KJanelaSmp, b"")
                with self.cond:
                    if flags & KSmpDados:
                        canal.seq_recebido = seq
                        canal.buf += dados
                    if flags & KSmpFin:
                        canal.fechado = True
                    self.cond.notify_all()
        except (FimConexao, ConnectionResetError, BrokenPipeError):
            pass
        except ErroProtocolo as e:
            log("erro de protocolo com %s: %s" % (self.endereco, e))
        except OSError as e:
            if not self.servidor.parando:
                log("conexão %s: %s" % (self.endereco, e))
        finally:
            with self.cond:
                self.acabou = True
                for canal in self.canais.values():
                    canal.fechado = True
                self.cond.notify_all()
            try:
                self.sock.close()
            except OSError:
                pass


class EstadoConexao:
    """What the sessions of a connection share (several, with MARS): the login, SQLite and its lock, the packet size."""

    def __init__(self, servidor):
        self.db = None
        self.trava = threading.RLock()
        self.tamanho_pacote = 4096
        self.spid = servidor.novo_spid()
        self.logado = False
        self.mars = False
        # Prepared handles belong to the connection: FreeTDS unprepares on one MARS session what it prepared on another.
        self.preparados = {}
        self.proximo_preparado = 1
        self.maximo_preparados = 0  # the most held at once
        self.impressos = []  # what print() said in the statement running (a trigger's PRINT)

    def anotar_preparados(self):
        """The handles the session holds, in the log: SQL Server keeps each until sp_unprepare or the session's end."""
        with self.trava:
            vivos = len(self.preparados)
            self.maximo_preparados = max(self.maximo_preparados, vivos)
            maximo = self.maximo_preparados
        log("preparados da sessão %d: %d vivos, no máximo %d" % (self.spid, vivos, maximo))

    def imprimir(self, texto):
        """print('text') in the file's SQL (a trigger's body): SQL Server's PRINT, sent as an INFO."""
        self.impressos.append("" if texto is None else str(texto))
        return None


class Sessao:
    def __init__(self, servidor, transporte, endereco, estado):
        self.servidor, self.transporte, self.endereco, self.estado = servidor, transporte, endereco, estado
        self.banco = servidor.banco
        self.pendentes = []  # messages read while an answer was going out
        self.atencao = False
        self.id_pacote = 1

    # --- the connection's SQLite, shared by the MARS sessions
    def consultar(self, sql, valores=()):
        with self.estado.trava:
            return self.estado.db.execute(sql, valores).fetchall()

    # --- packets
    def ler_exato(self, n):
        return self.transporte.ler(n)

    def ler_pacote(self):
        cab = self.ler_exato(8)
        tipo, status, tamanho = struct.unpack(">BBH", cab[:4])
        if tamanho < 8:
            raise ErroProtocolo("pacote com tamanho %d" % tamanho)
        return tipo, status, self.ler_exato(tamanho - 8)

    def ler_mensagem(self):
        if self.pendentes:
            return self.pendentes.pop(0)
        return self.completar_mensagem(*self.ler_pacote())

    def completar_mensagem(self, tipo, status, corpo):
        """The rest of a message whose first packet was read. A client that gives up a request before its last packet
        marks that packet to be ignored, and sends no ATTENTION: the request is dropped whole."""
        partes = [corpo]
        while not status & KFimMensagem:
            t2, status, corpo = self.ler_pacote()
            if t2 == KPacoteAtencao:
                return KPacoteAtencao, b""
            partes.append(corpo)
        if status & KIgnorar and tipo != KPacoteAtencao:
            return KMensagemIgnorada, b""
        return tipo, b"".join(partes)

    def verificar_atencao(self):
        """Looks, without waiting, whether the client sent anything while the answer goes out: an ATTENTION stops it."""
        while not self.atencao:
            if not self.transporte.ha_dados():
                return
            tipo, corpo = self.completar_mensagem(*self.ler_pacote())
            if tipo == KPacoteAtencao:
                self.atencao = True
            else:
                # Without MARS a client sends no other request during an answer; if it does, it waits its turn.
                log("pedido do tipo 0x%02X chegou no meio de uma resposta; atendido depois" % tipo)
                self.pendentes.append((tipo, corpo))

    def enviar_pacote(self, dados, fim):
        cab = struct.pack(">BBHHBB", KPacoteResultado, KFimMensagem if fim else 0, len(dados) + 8,
                          self.estado.spid, self.id_pacote, 0)
        self.id_pacote = (self.id_pacote + 1) % 256
        self.transporte.enviar(cab + dados)
        self.servidor.contar(bytes_enviados=len(cab) + len(dados))

    # --- login
    def prelogin(self, corpo):
        r = Leitor(corpo)
        opcoes = {}
        while True:
            token = r.u8()
            if token == 0xFF:
                break
            desloc, tam = struct.unpack(">HH", r.bytes(4))
            opcoes[token] = corpo[desloc:desloc + tam]
        mars = opcoes.get(4, b"\x00")[:1] == b"\x01" and self.servidor.mars
        cripto = opcoes.get(1, b"\x02")[:1]
        if cripto in (b"\x01", b"\x03"):
            log("o cliente exige criptografia, que este servidor não tem")
        resposta = [(0, struct.pack(">BBHH", KVersaoServidor[0], KVersaoServidor[1], KVersaoServidor[2], 0)),
                    (1, b"\x02"),  # ENCRYPT_NOT_SUP
                    (2, b"\x00"),
                    (3, b""),
                    (4, b"\x01" if mars else b"\x00")]
        cabeca = len(resposta) * 5 + 1
        tabela, dados = b"", b""
        for token, valor in resposta:
            tabela += struct.pack(">BHH", token, cabeca + len(dados), len(valor))
            dados += valor
        self.enviar_pacote(tabela + b"\xff" + dados, True)
        return mars

    def login7(self, corpo):
        r = Leitor(corpo)
        tamanho, versao, pacote = struct.unpack("<III", r.bytes(12))
        r.bytes(12)
        r.bytes(4)  # OptionFlags1, OptionFlags2, TypeFlags, OptionFlags3
        flags3 = corpo[27]

        def campo(pos, senha=False):
            desloc, n = struct.unpack("<HH", corpo[pos:pos + 4])
            dados = corpo[desloc:desloc + n * 2]
            if senha:
                dados = bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in dados)
            return dados.decode("utf-16-le", "replace")

        usuario, senha, banco = campo(40), campo(44, True), campo(68)
        self.aplicacao = campo(48)
        if 512 <= pacote <= 32767:
            self.estado.tamanho_pacote = pacote
        elif pacote > 32767:
            self.estado.tamanho_pacote = 32767
        nome_servidor = self.servidor.nome_servidor
        # TDS 7.2 to 7.4 share the forms used here (PLP, 8-byte counts): the client's version is acknowledged.
        if versao < 0x72090002:
            log("LOGIN7 pede TDS 0x%08X; este servidor fala do 7.2 ao 7.4" % versao)
            self.responder([TokenMensagem(KTokenErro, 50000, 1, 16, "This test server speaks TDS 7.2 to 7.4 only.",
                                          nome_servidor), TokenDone(KTokenDone, KDoneErro)])
            return False
        self.versao_tds = min(versao, 0x74000004)
        if usuario != KUsuario or senha != KSenha:
            self.responder([TokenMensagem(KTokenErro, 18456, 1, 14, "Login failed for user '%s'." % usuario,
                                          nome_servidor), TokenDone(KTokenDone, KDoneErro)])
            return False
        if banco and banco.lower() != self.servidor.banco.lower():
            self.responder([TokenMensagem(KTokenErro, 4060, 1, 11,
                                          'Cannot open database "%s" requested by the login. The login failed.'
                                          % banco, nome_servidor),
                            TokenMensagem(KTokenErro, 18456, 1, 14, "Login failed for user '%s'." % usuario,
                                          nome_servidor),
                            TokenDone(KTokenDone, KDoneErro)])
            return False
        self.estado.db = self.servidor.abrir_sqlite()
        self.estado.db.create_function("print", 1, self.estado.imprimir)
        self.estado.logado = True
        tokens = [TokenEnvChange(1, self.banco, "master"),
                  TokenMensagem(KTokenInfo, 5701, 2, 0, "Changed database context to '%s'." % self.banco,
                                nome_servidor),
                  TokenEnvChange(7, KOrdenacao, b""),
                  TokenEnvChange(2, "us_english", ""),
                  TokenMensagem(KTokenInfo, 5703, 1, 0, "Changed language setting to us_english.", nome_servidor)]
        prog = KNomeProduto.encode("utf-16-le")
        ack = bytes([1]) + struct.pack(">I", self.versao_tds) + bytes([len(prog) // 2]) + prog + \
            bytes([KVersaoServidor[0], KVersaoServidor[1], KVersaoServidor[2] >> 8, KVersaoServidor[2] & 0xFF])
        tokens.append(struct.pack("<BH", KTokenLoginAck, len(ack)) + ack)
        tokens.append(TokenEnvChange(4, str(self.estado.tamanho_pacote), "4096"))
        if flags3 & 0x10:  # fExtension: no optional feature is taken
            tokens.append(bytes([KTokenFeatureExtAck, 0xFF]))
        tokens.append(TokenDone(KTokenDone, 0))
        self.responder(tokens)
        return True

    # --- an answer sent in packets, watching for an ATTENTION between them
    def responder(self, tokens):
        """Sends a sequence of tokens (bytes) as one message; returns False if an ATTENTION stopped it.

        The cut falls only between tokens: what already went of a token is completed and ends the message (its last
        packet marked as such), and DONE_ATTN goes after it as a message of its own. A client may look for the
        acknowledgment only in the message that follows the one it was reading (tedious does), and one that reads
        tokens across messages (FreeTDS, python3-tds) finds it there too."""
        carga = self.estado.tamanho_pacote - 8
        buf = bytearray()
        try:
            for t in tokens:
                buf += t
                while len(buf) > carga:
                    self.verificar_atencao()
                    if self.atencao:
                        raise Atencao()
                    self.enviar_pacote(bytes(buf[:carga]), False)
                    del buf[:carga]
        except Atencao:
            while len(buf) > carga:
                self.enviar_pacote(bytes(buf[:carga]), False)
                del buf[:carga]
            self.enviar_pacote(bytes(buf), True)
            self.reconhecer_atencao()
            return False
        self.enviar_pacote(bytes(buf), True)
        return True

    def reconhecer_atencao(self):
        """DONE with the attention bit, alone in a message: the answer to every ATTENTION, whether it stopped an answer
        or came after the answer was complete."""
        self.atencao = False
        self.enviar_pacote(TokenDone(KTokenDone, KDoneAtencao), True)

    # --- the connection's loop
    def atender(self):
        try:
            if not self.estado.logado:
                tcp = isinstance(self.transporte, TransporteTcp)
                mars = False
                tipo, corpo = self.ler_mensagem()
                if tipo == KPacotePrelogin and tcp:
                    mars = self.prelogin(corpo)
                    # With MARS, LOGIN7 may come in an SMP session already, or still outside (as FreeTDS sends it).
                    if mars and self.transporte.espiar() == KSmp:
                        return self.multiplexar()
                    tipo, corpo = self.ler_mensagem()
                if tipo != KPacoteLogin7:
                    raise ErroProtocolo("esperava LOGIN7, veio o pacote 0x%02X" % tipo)
                if not self.login7(corpo):
                    return
                if mars and self.transporte.espiar() == KSmp:
                    return self.multiplexar()
            while True:
                tipo, corpo = self.ler_mensagem()
                if tipo == KPacoteAtencao:
                    self.reconhecer_atencao()
                elif tipo == KMensagemIgnorada:
                    self.responder([TokenDone(KTokenDone, KDoneErro)])  # no acknowledgment: no ATTENTION came
                elif tipo == KPacoteLote:
                    self.lote(corpo)
                elif tipo == KPacoteRpc:
                    self.rpc(corpo)
                elif tipo == KPacoteTransacao:
                    self.responder([TokenMensagem(KTokenErro, 50000, 1, 16,
                                                  "Transactions are not supported by this test server.",
                                                  self.servidor.nome_servidor),
                                    TokenDone(KTokenDone, KDoneErro)])
                else:
                    raise ErroProtocolo("pacote do tipo 0x%02X" % tipo)
        except (FimConexao, ConnectionResetError, BrokenPipeError):
            pass
        except ErroProtocolo as e:
            log("erro de protocolo com %s: %s" % (self.endereco, e))
        except OSError as e:
            if not self.servidor.parando:
                log("conexão %s: %s" % (self.endereco, e))
        finally:
            self.transporte.fechar()
            if not self.estado.mars and self.estado.db is not None:
                self.estado.db.close()  # with MARS, SQLite stays for the other sessions (the collector closes it)

    def multiplexar(self):
        """From here on the connection carries only SMP sessions, each in a Sessao; this one only hands them out."""
        self.estado.mars = True
        MultiplexadorSmp(self.servidor, self.transporte.sock, self.endereco, self.estado).atender()

    @staticmethod
    def pular_cabecalhos(corpo):
        """ALL_HEADERS, which opens batches and RPCs since TDS 7.2."""
        if len(corpo) < 4:
            return 0
        total = struct.unpack("<I", corpo[:4])[0]
        if total < 4 or total > len(corpo):
            raise ErroProtocolo("ALL_HEADERS com tamanho %d" % total)
        return total

    # --- SQL batches
    def lote(self, corpo):
        texto = corpo[self.pular_cabecalhos(corpo):].decode("utf-16-le", "surrogatepass")
        if self.servidor.registrar:
            log("lote: %s" % texto[:300])
        self.executar_texto(texto, {}, em_proc=False, final=True)

    def executar_texto(self, texto, params, em_proc, final, extras_fim=None):
        """Runs a text's statements and sends the answer. In an RPC, extras_fim closes it (RETURNSTATUS etc.)."""
        saida = self.gerar_texto(texto, params, em_proc, final, extras_fim)
        self.responder(saida)

    def gerar_texto(self, texto, params, em_proc, final, extras_fim):
        """The tokens of the answer to a text of statements, one statement at a time."""
        token_done = KTokenDoneInProc if em_proc else KTokenDone
        try:
            comandos = self.analisar(texto, params)
        except ErroSQL as e:
            yield self.token_erro(e)
            if em_proc:
                yield from extras_fim(True)
            else:
                yield TokenDone(KTokenDone, KDoneErro | (0 if final else KDoneMais))
            return
        for n, comando in enumerate(comandos):
            ultimo = n == len(comandos) - 1
            mais = KDoneMais if (em_proc or not ultimo or not final) else 0
            try:
                res = comando()
            except ErroSQL as e:
                yield self.token_erro(e)
                yield TokenDone(token_done, KDoneErro | mais)
                continue
            except sqlite3.Error as e:
                log("SQLite recusou: %s" % e)
                yield self.token_erro(ErroSQL(50000, 16, 1, "SQLite: %s" % e))
                yield TokenDone(token_done, KDoneErro | mais)
                continue
            yield from res.mensagens
            if res.colunas is not None:
                yield TokenColMetadata(res.colunas)
                contagem = 0
                try:
                    for valores in res.linhas:
                        yield TokenLinha(res.colunas, valores)
                        contagem += 1
                        self.servidor.contar(linhas=1)
                        if self.atencao:
                            return
                except (sqlite3.Error, ErroSQL) as e:  # among the rows: the result ends with the error
                    if not isinstance(e, ErroSQL):
                        log("SQLite recusou: %s" % e)
                        e = ErroSQL(50000, 16, 1, "SQLite: %s" % e)
                    yield self.token_erro(e)
                    yield TokenDone(token_done, KDoneErro | KDoneContagem | mais, KCmdSelect, contagem)
                    continue
                yield TokenDone(token_done, KDoneContagem | mais, KCmdSelect, contagem)
            elif res.contagem is not None:
                yield TokenDone(token_done, KDoneContagem | mais, res.cmd, res.contagem)
            else:
                yield TokenDone(token_done, mais, res.cmd)
        if em_proc:
            yield from extras_fim(False)

    def token_erro(self, e):
        return TokenMensagem(KTokenErro, e.numero, e.estado, e.classe, e.texto, self.servidor.nome_servidor)

    # --- RPC
    def rpc(self, corpo):
        r = Leitor(corpo, self.pular_cabecalhos(corpo))
        chamadas = []
        while not r.fim():
            n = r.u16()
            if n == 0xFFFF:
                proc_id = r.u16()
                nome = KProcIds.get(proc_id, "#%d" % proc_id)
            else:
                nome = r.bytes(n * 2).decode("utf-16-le")
            r.u16()  # OptionFlags
            params = []
            while not r.fim() and r.d[r.p] not in (0xFF, 0x80, 0xFE):
                params.append(LerParametro(r))
            chamadas.append((nome, params))
            if self.servidor.registrar:
                log("rpc %s: %s" % (nome, ", ".join(
                    "%s %s=%s" % (p.nome or "?", p.declarado, repr(p.valor)[:120] if not isinstance(p.valor, str)
                                  or len(p.valor) < 120 else "<%d caracteres>" % len(p.valor)) for p in params)))
            if not r.fim():
                r.u8()  # RPC batch separator
        def gerar():
            for i, (nome, params) in enumerate(chamadas):
                final = i == len(chamadas) - 1
                yield from self.chamar(nome, params, final)
                if self.atencao:
                    return
        self.responder(gerar())

    def chamar(self, nome, params, final):
        mais = 0 if final else KDoneMais
        retornos = []

        def extras(erro):
            yield struct.pack("<Bi", KTokenReturnStatus, 0 if not erro else -6)
            for ordinal, pnome, valor in retornos:
                yield TokenReturnValue(ordinal, pnome, valor)
            yield TokenDone(KTokenDoneProc, (KDoneErro if erro else 0) | mais)

        def erro(e):
            yield self.token_erro(e)
            yield from extras(True)

        proc = nome.lower().split(".")[-1]
        posicionais = [p for p in params]
        try:
            if proc == "sp_executesql":
                if not posicionais or not isinstance(posicionais[0].valor, str):
                    raise ErroSQL(201, 16, 4, "Procedure or function 'sp_executesql' expects parameter "
                                              "'@statement', which was not supplied.")
                sql = posicionais[0].valor
                decl = posicionais[1].valor if len(posicionais) > 1 else ""
                valores = self.ligar(decl or "", posicionais[2:])
                yield from self.gerar_texto(sql, valores, True, final, extras)
            elif proc in ("sp_prepare", "sp_prepexec"):
                if len(posicionais) < 3:
                    raise ErroSQL(201, 16, 4, "Procedure or function '%s' expects parameter '@stmt', which was "
                                              "not supplied." % proc)
                handle_p, decl, sql = posicionais[0], posicionais[1].valor or "", posicionais[2].valor
                if not isinstance(sql, str):
                    raise ErroSQL(214, 16, 2, "Procedure expects parameter '@stmt' of type 'ntext/nchar/nvarchar'.")
                # The text is checked when prepared, as the server does when it compiles it.
                self.analisar(sql, self.ligar(decl, []), so_verificar=True)
                with self.estado.trava:
                    h = self.estado.proximo_preparado
                    self.estado.proximo_preparado += 1
                    self.estado.preparados[h] = (decl, sql)
                self.estado.anotar_preparados()
                retornos.append((0, handle_p.nome, h))
                if proc == "sp_prepexec":
                    valores = self.ligar(decl, posicionais[3:])
                    yield from self.gerar_texto(sql, valores, True, final, extras)
                else:
                    yield from self.metadados(sql, self.ligar(decl, []))
                    yield from extras(False)
            elif proc == "sp_execute":
                if not posicionais or not isinstance(posicionais[0].valor, int):
                    raise ErroSQL(201, 16, 4, "Procedure or function 'sp_execute' expects parameter '@handle', "
                                              "which was not supplied.")
                h = posicionais[0].valor
                with self.estado.trava:
                    preparado = self.estado.preparados.get(h)
                if preparado is None:
                    raise ErroSQL(8179, 16, 4, "Could not find prepared statement with handle %d." % h)
                decl, sql = preparado
                valores = self.ligar(decl, posicionais[1:])
                yield from self.gerar_texto(sql, valores, True, final, extras)
            elif proc == "sp_unprepare":
                h = posicionais[0].valor if posicionais else None
                with self.estado.trava:
                    if self.estado.preparados.pop(h, None) is None:
                        raise ErroSQL(8179, 16, 4, "Could not find prepared statement with handle %s." % h)
                self.estado.anotar_preparados()
                yield from extras(False)
            elif proc in ("sp_pkeys", "sp_statistics"):
                res = self.catalogo(proc, {p.nome.lower(): p.valor for p in params if p.nome},
                                    [p.valor for p in params if not p.nome])
                yield TokenColMetadata(res.colunas)
                n = 0
                for valores in res.linhas:
                    yield TokenLinha(res.colunas, valores)
                    n += 1
                yield TokenDone(KTokenDoneInProc, KDoneContagem | KDoneMais, KCmdSelect, n)
                yield from extras(False)
            else:
                raise ErroSQL(2812, 16, 62, "Could not find stored procedure '%s'." % nome)
        except ErroSQL as e:
            yield from erro(e)

    def ligar(self, declaracao, valores):
        """Binds an RPC's values to the declared parameters (@P1 nvarchar(max),@P2 bigint): name -> Ligado."""
        decl = []
        for parte in DividirDeclaracao(declaracao):
            m = re.fullmatch(r"\s*(@\w+)\s+(.+?)(\s+(OUT|OUTPUT))?\s*", parte, re.I | re.S)
            if not m:
                raise ErroSintaxe(parte.strip().split()[0] if parte.strip() else ",")
            decl.append((m.group(1), m.group(2).strip().lower()))
        ligados = {}
        for i, (nome, tipo) in enumerate(decl):
            valor = None
            achado = [v for v in valores if v.nome and v.nome.lower() == nome.lower()]
            if achado:
                valor = achado[0].valor
            elif i < len(valores) and not valores[i].nome:
                valor = valores[i].valor
            elif valores:
                raise ErroSQL(8178, 16, 1, "The parameterized query '(%s)' expects the parameter '%s', which was "
                                           "not supplied." % (declaracao[:100], nome))
            ligados[nome.lower()] = Ligado("p%d" % (i + 1), tipo, valor)
        return ligados

    # --- the T-SQL accepted
    def tabela(self, nome, completo=None):
        chave = nome.lower()
        linhas = self.consultar("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = ?",
                                (chave,))
        if not linhas or chave.startswith("sqlite_"):
            raise ErroObjeto(completo or nome)
        real = linhas[0][0]
        colunas = []
        for cid, cnome, ctipo, notnull, padrao, pk in self.consultar("PRAGMA table_info(%s)" % Citar(real)):
            tipo = TipoDeclarado(ctipo or "")
            if tipo is None:
                raise ErroSQL(50000, 16, 1, "test server: column '%s' declares type '%s', which it does not serve"
                              % (cnome, ctipo))
            colunas.append(Coluna(cnome, tipo, anulavel=not notnull and not pk, atualizavel=True, tabela=real))
        return Tabela(real, colunas)

    def analisar(self, texto, params, so_verificar=False):
        """A text's statements, each a function that runs it and returns a Resultado."""
        s = Lexico(texto)
        a = Analisador(self, s)
        comandos = []
        while True:
            while a.aceita_op(";"):
                pass
            if a.atual.tipo == "fim":
                break
            comandos.append(self.comando(a, params))
        if not comandos and not so_verificar:
            comandos.append(lambda: Resultado())
        return comandos

    def comando(self, a, params):
        s = a.atual
        if s.palavra("SELECT"):
            return self.comando_select(a, params)
        if s.palavra("UPDATE"):
            return self.comando_update(a, params)
        if s.palavra("SET"):
            return self.comando_set(a)
        if s.palavra("USE"):
            a.avancar()
            banco = a.identificador()

            def usar():
                if banco.lower() != self.servidor.banco.lower():
                    raise ErroSQL(911, 16, 1, "Database '%s' does not exist. Make sure that the name is entered "
                                              "correctly." % banco)
                return Resultado(mensagens=[TokenEnvChange(1, self.banco, self.banco),
                                            TokenMensagem(KTokenInfo, 5701, 1, 0, "Changed database context to "
                                                          "'%s'." % self.banco, self.servidor.nome_servidor)])
            return usar
        if s.palavra("EXEC", "EXECUTE"):
            return self.comando_exec(a)
        raise a.erro()

    def comando_set(self, a):
        a.avancar()
        opcao = a.atual.valor.upper() if a.atual.tipo == "nome" else ""
        booleanas = {"ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ARITHABORT",
                     "CONCAT_NULL_YIELDS_NULL", "QUOTED_IDENTIFIER", "NOCOUNT", "IMPLICIT_TRANSACTIONS",
                     "CURSOR_CLOSE_ON_COMMIT", "XACT_ABORT", "NUMERIC_ROUNDABORT", "FMTONLY", "ANSI_DEFAULTS"}
        if opcao in booleanas:
            a.avancar()
            valor = a.espera_palavra("ON", "OFF").valor.upper()
            if (opcao, valor) in (("IMPLICIT_TRANSACTIONS", "ON"), ("FMTONLY", "ON"), ("NOCOUNT", "ON"),
                                  ("ANSI_DEFAULTS", "ON")):
                log("SET %s %s recusado: o servidor de teste não o imita" % (opcao, valor))
                raise ErroSintaxe(valor)
        elif opcao in ("TEXTSIZE", "LOCK_TIMEOUT", "ROWCOUNT"):
            a.avancar()
            a.aceita_op("-")
            if a.atual.tipo != "num":
                raise a.erro()
            numero = a.avancar().valor
            if opcao == "ROWCOUNT" and numero != "0":
                raise ErroSintaxe(numero)
        elif opcao in ("DATEFORMAT", "DATEFIRST", "LANGUAGE", "DEADLOCK_PRIORITY"):
            a.avancar()
            a.avancar()
        elif opcao == "TRANSACTION":
            a.avancar()
            a.espera_palavra("ISOLATION")
            a.espera_palavra("LEVEL")
            if a.aceita_palavra("READ"):
                a.espera_palavra("COMMITTED", "UNCOMMITTED")
            elif a.aceita_palavra("REPEATABLE"):
                a.espera_palavra("READ")
            else:
                a.espera_palavra("SERIALIZABLE", "SNAPSHOT")
        else:
            raise a.erro()
        return lambda: Resultado(cmd=KCmdSet)

    def comando_exec(self, a):
        """EXEC sp_pkeys / sp_statistics with constant arguments, as a driver may send them in a batch."""
        a.avancar()
        nome = a.identificador()
        while a.aceita_op("."):
            nome = a.identificador()
        proc = nome.lower()
        if proc not in ("sp_pkeys", "sp_statistics"):
            raise ErroSQL(2812, 16, 62, "Could not find stored procedure '%s'." % nome)
        nomeados, posicionais = {}, []
        while a.atual.tipo not in ("fim",) and not (a.atual.tipo == "op" and a.atual.valor == ";") \
                and not a.atual.palavra("SELECT", "UPDATE", "SET", "USE", "EXEC", "EXECUTE"):
            chave = None
            if a.atual.tipo == "param" and a.s[a.i + 1].tipo == "op" and a.s[a.i + 1].valor == "=":
                chave = a.avancar().valor.lower()
                a.avancar()
            s = a.avancar()
            if s.palavra("NULL"):
                valor = None
            elif s.tipo in ("texto", "ident", "nome"):
                valor = s.valor
            elif s.tipo == "num":
                valor = int(s.valor)
            else:
                raise ErroSintaxe(s.original)
            if chave:
                nomeados[chave] = valor
            else:
                posicionais.append(valor)
            if not a.aceita_op(","):
                break

        def executar():
            res = self.catalogo(proc, nomeados, posicionais)
            return res
        return executar

    def comando_select(self, a, params):
        a.avancar()
        variaveis = self.select_variaveis(a)
        if variaveis is not None:
            return variaveis
        contar = False
        if a.aceita_op("*"):
            pass
        elif a.atual.palavra("COUNT"):
            a.avancar()
            a.espera_op("(")
            a.espera_op("*")
            a.espera_op(")")
            contar = True
        else:
            raise a.erro()
        a.espera_palavra("FROM")
        tabela = a.nome_objeto()
        onde = ordem = ""
        if a.aceita_palavra("WHERE"):
            onde = " WHERE " + a.condicao(tabela, params)
        if not contar and a.aceita_palavra("ORDER"):
            a.espera_palavra("BY")
            ordem = " ORDER BY " + a.ordem(tabela)
        if not (a.atual.tipo == "fim" or (a.atual.tipo == "op" and a.atual.valor == ";")
                or a.atual.palavra("SELECT", "UPDATE", "SET", "USE", "EXEC", "EXECUTE")):
            raise a.erro()
        valores = {p.chave: p.valor for p in params.values()}
        colunas_sql = ", ".join(Citar(c.nome) for c in tabela.colunas)

        def executar():
            if contar:
                n = self.consultar("SELECT COUNT(*) FROM %s%s" % (Citar(tabela.nome), onde), valores)[0][0]
                return Resultado([Coluna("", Tipo("int", TIntN, 4))], iter([(n,)]), cmd=KCmdSelect)
            # Only the rowids at once; each row is read as it is sent, by a short statement. An SQLite cursor
            # open while sending would put off the commit of the UPDATEs another MARS session makes on the same
            # connection (and hold other processes' writes); SQL Server stores each at once.
            ids = [r[0] for r in self.consultar("SELECT rowid FROM %s%s%s" % (Citar(tabela.nome), onde, ordem),
                                                valores)]
            if self.servidor.linhas_por_resultado:
                ids = ids[:self.servidor.linhas_por_resultado]
            uma = "SELECT %s FROM %s WHERE rowid = ?" % (colunas_sql, Citar(tabela.nome))

            def linhas():
                for rowid in ids:
                    linha = self.consultar(uma, (rowid,))
                    if linha:  # deleted by another meanwhile
                        yield linha[0]
            return Resultado(tabela.colunas, linhas(), cmd=KCmdSelect)
        executar.colunas = [Coluna("", Tipo("int", TIntN, 4))] if contar else tabela.colunas
        return executar

    def select_variaveis(self, a):
        """SELECT @@something[, ...] and the functions drivers ask about on connecting."""
        conhecidas = {
            "@@VERSION": lambda: ("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tLumetra TDS test server",
                                  Tipo("nvarchar(300)", TNVarchar, 300)),
            "@@SPID": lambda: (self.estado.spid, Tipo("smallint", TIntN, 2)),
            "@@SERVERNAME": lambda: (self.servidor.nome_servidor, Tipo("nvarchar(128)", TNVarchar, 128)),
            "@@MAX_PRECISION": lambda: (38, Tipo("tinyint", TIntN, 1)),
            "@@TRANCOUNT": lambda: (0, Tipo("int", TIntN, 4)),
            "@@LANGUAGE": lambda: ("us_english", Tipo("nvarchar(128)", TNVarchar, 128)),
            "@@TEXTSIZE": lambda: (2147483647, Tipo("int", TIntN, 4)),
            "@@ROWCOUNT": lambda: (0, Tipo("int", TIntN, 4)),
        }
        funcoes = {"DB_NAME": lambda: (self.banco, Tipo("nvarchar(128)", TNVarchar, 128)),
                   "SCHEMA_NAME": lambda: ("dbo", Tipo("nvarchar(128)", TNVarchar, 128)),
                   "USER_NAME": lambda: ("dbo", Tipo("nvarchar(128)", TNVarchar, 128)),
                   "SUSER_SNAME": lambda: (KUsuario, Tipo("nvarchar(128)", TNVarchar, 128))}
        s = a.atual
        if not (s.tipo == "var" or (s.tipo == "nome" and s.valor.upper() in funcoes
                                    and a.s[a.i + 1].tipo == "op" and a.s[a.i + 1].valor == "(")):
            return None
        valores, colunas = [], []
        while True:
            s = a.avancar()
            if s.tipo == "var" and s.valor.upper() in conhecidas:
                v, t = conhecidas[s.valor.upper()]()
            elif s.tipo == "nome" and s.valor.upper() in funcoes:
                a.espera_op("(")
                a.espera_op(")")
                v, t = funcoes[s.valor.upper()]()
            else:
                raise ErroSintaxe(s.original) if s.tipo != "var" else \
                    ErroSQL(137, 15, 2, 'Must declare the scalar variable "%s".' % s.valor)
            nome = ""
            if a.aceita_palavra("AS"):
                nome = a.avancar().valor
            valores.append(v)
            colunas.append(Coluna(nome, t, anulavel=True))
            if not a.aceita_op(","):
                break
        executar = lambda: Resultado(colunas, iter([tuple(valores)]), cmd=KCmdSelect)
        executar.colunas = colunas
        return executar

    def comando_update(self, a, params):
        a.avancar()
        tabela = a.nome_objeto()
        a.espera_palavra("SET")
        sets = []
        while True:
            c = tabela.coluna(a.identificador())
            a.espera_op("=")
            s = a.atual
            if s.tipo == "param":
                a.avancar()
                p = params.get(s.valor.lower())
                if p is None:
                    raise ErroSQL(137, 15, 2, 'Must declare the scalar variable "%s".' % s.valor)
                sets.append((c, p))
            elif s.palavra("NULL"):
                a.avancar()
                sets.append((c, None))
            else:
                raise a.erro()
            if not a.aceita_op(","):
                break
        onde = ""
        if a.aceita_palavra("WHERE"):
            onde = " WHERE " + a.condicao(tabela, params)
        if not (a.atual.tipo == "fim" or (a.atual.tipo == "op" and a.atual.valor == ";")):
            raise a.erro()
        valores = {p.chave: p.valor for p in params.values()}
        nome_completo = "%s.dbo.%s" % (self.banco, tabela.nome)

        def executar():
            atribuicoes = []
            for n, (c, p) in enumerate(sets):
                chave = "s%d" % n
                valores[chave] = ConverterParaColuna(c, None if p is None else p.valor, nome_completo)
                atribuicoes.append("%s = :%s" % (Citar(c.nome), chave))
            with self.estado.trava:
                db = self.estado.db
                antes = db.total_changes
                self.estado.impressos.clear()
                try:
                    cursor = db.execute("UPDATE %s SET %s%s" % (Citar(tabela.nome), ", ".join(atribuicoes), onde),
                                        valores)
                except sqlite3.IntegrityError as e:
                    if e.sqlite_errorname == "SQLITE_CONSTRAINT_TRIGGER":
                        # RAISE(ABORT, 'text') in a trigger: as RAISERROR('text', 16, 1) in SQL Server's.
                        raise ErroSQL(50000, 16, 1, str(e))
                    raise
                finally:
                    impressos = list(self.estado.impressos)
                    self.estado.impressos.clear()
                contagem = cursor.rowcount
                pelos_gatilhos = db.total_changes - antes - contagem
                # SQLite fires its triggers per row: none for an UPDATE that changed no row.
                comandos = self.comandos_dos_gatilhos(tabela.nome, [c.nome for c, _ in sets]) if contagem else []
            mensagens = TokensDosGatilhos(comandos, contagem, pelos_gatilhos, impressos, self.servidor.nome_servidor)
            return Resultado(contagem=contagem, cmd=KCmdUpdate, mensagens=mensagens)
        return executar

    def comandos_dos_gatilhos(self, tabela, colunas):
        """The row-changing statements of the triggers an UPDATE of these columns of the table fires, in order."""
        comandos = []
        for (sql,) in self.consultar("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND lower(tbl_name) = ? "
                                     "ORDER BY rowid", (tabela.lower(),)):
            comandos += ComandosDoGatilho(sql or "", colunas)
        return comandos

    def metadados(self, sql, params):
        """The COLMETADATA sp_prepare returns for a SELECT, without rows and without running it."""
        for comando in self.analisar(sql, params, so_verificar=True):
            colunas = getattr(comando, "colunas", None)
            if colunas is not None:
                yield TokenColMetadata(colunas)
                yield TokenDone(KTokenDoneInProc, KDoneMais, KCmdSelect)

    # --- catalog
    def catalogo(self, proc, nomeados, posicionais):
        ordem = {"sp_pkeys": ["@table_name", "@table_owner", "@table_qualifier"],
                 "sp_statistics": ["@table_name", "@table_owner", "@table_qualifier", "@index_name", "@is_unique",
                                   "@accuracy"]}[proc]
        args = {}
        for i, v in enumerate(posicionais):
            if i < len(ordem):
                args[ordem[i]] = v
        args.update(nomeados)
        nome = args.get("@table_name")
        if not nome:
            raise ErroSQL(201, 16, 4, "Procedure or function '%s' expects parameter '@table_name', which was not "
                                      "supplied." % proc)
        dono = args.get("@table_owner")
        qualificador = args.get("@table_qualifier")
        sysname = lambda n, anulavel=False: Coluna(n, Tipo("sysname", TNVarchar, 128), anulavel)
        smallint = lambda n, anulavel=True: Coluna(n, Tipo("smallint", TIntN, 2), anulavel)
        if qualificador and qualificador.lower() != self.banco.lower():
            raise ErroSQL(15250, 16, 1, "The database name component of the object qualifier must be the name of "
                                        "the current database.")
        try:
            tabela = self.tabela(nome) if not dono or dono.lower() in ("dbo", "%") else None
        except ErroSQL:
            tabela = None
        if proc == "sp_pkeys":
            colunas = [sysname("TABLE_QUALIFIER", True), sysname("TABLE_OWNER", True), sysname("TABLE_NAME"),
                       sysname("COLUMN_NAME"), smallint("KEY_SEQ", True), sysname("PK_NAME", True)]
            linhas = []
            if tabela:
                chave = sorted((pk, cnome) for _, cnome, _, _, _, pk in
                               self.consultar("PRAGMA table_info(%s)" % Citar(tabela.nome)) if pk)
                linhas = [(self.banco, "dbo", tabela.nome, cnome, pk, "PK_" + tabela.nome) for pk, cnome in chave]
            return Resultado(colunas, iter(linhas), cmd=KCmdSelect)
        unicos = (args.get("@is_unique") or "N").upper() == "Y"
        colunas = [sysname("TABLE_QUALIFIER", True), sysname("TABLE_OWNER", True), sysname("TABLE_NAME"),
                   smallint("NON_UNIQUE"), sysname("INDEX_QUALIFIER", True), sysname("INDEX_NAME", True),
                   smallint("TYPE", False), smallint("SEQ_IN_INDEX"), sysname("COLUMN_NAME", True),
                   Coluna("COLLATION", Tipo("char(1)", TChar, 1), True), Coluna("CARDINALITY", Tipo("int", TIntN, 4)),
                   Coluna("PAGES", Tipo("int", TIntN, 4)),
                   Coluna("FILTER_CONDITION", Tipo("varchar(128)", TVarchar, 128))]
        linhas = []
        if tabela:
            quantas = self.consultar("SELECT COUNT(*) FROM %s" % Citar(tabela.nome))[0][0]
            linhas.append((self.banco, "dbo", tabela.nome, None, None, None, 0, None, None, None, quantas, None, None))
            indices = []
            for _, inome, unico, origem, *_ in self.consultar("PRAGMA index_list(%s)" % Citar(tabela.nome)):
                if unicos and not unico:
                    continue
                cols = [r[2] for r in sorted(self.consultar("PRAGMA index_info(%s)" % Citar(inome)))]
                if origem == "pk":
                    nome_sql, tipo = "PK_" + tabela.nome, 1  # the primary key is the clustered index
                elif origem == "u":
                    nome_sql, tipo = "UQ_%s_%s" % (tabela.nome, "_".join(cols)), 3
                else:
                    nome_sql, tipo = inome, 3
                indices.append((0 if unico else 1, tipo, nome_sql, cols))
            for nao_unico, tipo, nome_sql, cols in sorted(indices):
                for seq, cnome in enumerate(cols, 1):
                    linhas.append((self.banco, "dbo", tabela.nome, nao_unico, tabela.nome, nome_sql, tipo, seq,
                                   cnome, "A", quantas if not nao_unico else None, None, None))
        return Resultado(colunas, iter(linhas), cmd=KCmdSelect)


def DividirDeclaracao(declaracao):
    """Splits "@P1 decimal(10,2),@P2 int" at the commas outside parentheses."""
    partes, nivel, atual = [], 0, ""
    for c in declaracao:
        if c == "(":
            nivel += 1
        elif c == ")":
            nivel -= 1
        if c == "," and nivel == 0:
            partes.append(atual)
            atual = ""
        else:
            atual += c
    if atual.strip():
        partes.append(atual)
    return partes


class Ligado:
    """A declared parameter of a parameterized text and the value that came for it."""

    def __init__(self, chave, declarado, valor):
        self.chave, self.declarado, self.valor = chave, declarado, valor


def ConverterParaColuna(coluna, valor, nome_completo):
    """The value SQL Server would store in the column: the implicit conversion and its errors."""
    t = coluna.tipo
    if valor is None:
        if not coluna.anulavel:
            raise ErroSQL(515, 16, 2, "Cannot insert the value NULL into column '%s', table '%s'; column does not "
                                      "allow nulls. UPDATE fails." % (coluna.nome, nome_completo))
        return None
    if t.inteiro:
        if isinstance(valor, str):
            try:
                valor = int(valor.strip())
            except ValueError:
                raise ErroSQL(245, 16, 1, "Conversion failed when converting the nvarchar value '%s' to data type "
                                          "%s." % (valor[:30], t.nome))
        valor = int(valor)
        limite = 1 << (8 * t.tamanho - 1)
        if not -limite <= valor < limite:
            raise ErroSQL(8115, 16, 2, "Arithmetic overflow error converting expression to data type %s." % t.nome)
        return valor
    if t.texto:
        s = valor if isinstance(valor, str) else str(valor)
        if not t.unicode:
            s = DecodificarCp1252(CodificarCp1252(s))  # the column's code page: what does not fit becomes '?'
        if t.tamanho and not t.max and t.codigo in (TVarchar, TNVarchar, TChar, TNChar):
            medida = len(s.encode("utf-16-le")) // 2 if t.unicode else len(CodificarCp1252(s))
            if medida > t.tamanho:
                raise ErroSQL(2628, 16, 1, "String or binary data would be truncated in table '%s', column '%s'. "
                                           "Truncated value: '%s'." % (nome_completo, coluna.nome, s[:t.tamanho]))
        return s
    return valor


# ---------------------------------------------------------------------------------------------------------------
# Triggers, as SQL Server reports them: a trigger without SET NOCOUNT ON sends a count (DONEINPROC) for each of its
# statements that changes rows, ahead of the DONE of the statement that fired it.

KGatilhoUpdate = re.compile(r"""CREATE\s+(?:TEMP(?:ORARY)?\s+)?TRIGGER\s+(?:IF\s+NOT\s+EXISTS\s+)?
                               (?:"[^"]*"|\[[^\]]*\]|`[^`]*`|[\w.$]+)\s+(?:BEFORE\s+|AFTER\s+|INSTEAD\s+OF\s+)?
                               UPDATE\b(?:\s+OF\s+(?P<colunas>.*?))?\s+ON\s.*?\bBEGIN\b(?P<corpo>.*)\bEND\W*$""",
                            re.I | re.S | re.X)


def DividirNoNivel(texto, separador):
    """texto split at each separador outside quotes, brackets and parentheses."""
    partes, atual, nivel, aspa = [], [], 0, None
    for c in texto:
        if aspa:
            if c == aspa:
                aspa = None
        elif c in "'\"`":
            aspa = c
        elif c == "[":
            aspa = "]"
        elif c == "(":
            nivel += 1
        elif c == ")":
            nivel -= 1
        elif c == separador and nivel == 0:
            partes.append("".join(atual))
            atual = []
            continue
        atual.append(c)
    partes.append("".join(atual))
    return partes


def NomeSimples(nome):
    nome = nome.strip()
    if nome[:1] in "\"[`" and len(nome) > 1:
        nome = nome[1:-1]
    return nome.lower()


def ComandosDoGatilho(sql, colunas):
    """What an UPDATE of colunas makes an UPDATE trigger (its CREATE TRIGGER text) report, statement by statement:
    (CurCmd, the rows it changes at each firing when its text tells, else None) for a row-changing statement, None
    for one that prints; [] when the trigger does not fire."""
    m = KGatilhoUpdate.match(sql.strip())
    if not m:
        return []
    if m.group("colunas"):
        de = {NomeSimples(c) for c in DividirNoNivel(m.group("colunas"), ",")}
        if not de & {c.lower() for c in colunas}:
            return []
    comandos = []
    for instrucao in DividirNoNivel(m.group("corpo"), ";"):
        palavras = instrucao.split()
        if not palavras:
            continue
        primeira = palavras[0].upper()
        if primeira in ("INSERT", "REPLACE"):
            fixas = None
            depois = re.split(r"\bVALUES\b", instrucao, maxsplit=1, flags=re.I)
            if len(depois) == 2 and "SELECT" not in depois[1].upper():
                fixas = len([p for p in DividirNoNivel(depois[1], ",") if p.strip()])
            elif re.search(r"\bDEFAULT\s+VALUES\b", instrucao, re.I):
                fixas = 1
            comandos.append((KCmdInsert, fixas))
        elif primeira == "UPDATE":
            comandos.append((KCmdUpdate, None))
        elif primeira == "DELETE":
            comandos.append((KCmdDelete, None))
        elif re.search(r"\bprint\s*\(", instrucao, re.I):
            comandos.append(None)
    return comandos


def ContagensDosGatilhos(comandos, linhas, pelos_gatilhos):
    """The count of each row-changing statement of comandos, when an UPDATE of linhas rows fired them (SQLite: once
    per row) and they changed pelos_gatilhos rows in all. SQLite tells only the sum: an INSERT ... VALUES takes the
    rows it names, the other statements share what remains, the first of them any odd row."""
    contagens, resto = [], pelos_gatilhos
    for _, fixas in comandos:
        if fixas is None:
            contagens.append(None)
        else:
            n = min(fixas * linhas, max(resto, 0))
            resto -= n
            contagens.append(n)
    outros = contagens.count(None)
    parte, sobra = divmod(max(resto, 0), outros) if outros else (0, 0)
    for i, n in enumerate(contagens):
        if n is None:
            contagens[i] = parte + sobra
            sobra = 0
    return contagens


def TokensDosGatilhos(comandos, linhas, pelos_gatilhos, impressos, servidor):
    """What SQL Server sends for the triggers an UPDATE fired, ahead of the UPDATE's own DONE: a DONEINPROC with the
    count of each row-changing statement and an INFO for each PRINT, in the order of the trigger's statements (when
    the UPDATE changed one row; otherwise the PRINTs first)."""
    linhas_comandos = [c for c in comandos if c is not None]
    contagens = iter(ContagensDosGatilhos(linhas_comandos, linhas, pelos_gatilhos))
    impressos = list(impressos)
    tokens = []

    def info(texto):
        return TokenMensagem(KTokenInfo, 0, 1, 0, texto, servidor)

    if linhas != 1:
        tokens += [info(t) for t in impressos]
        impressos = []
    for c in comandos:
        if c is None:
            if impressos:
                tokens.append(info(impressos.pop(0)))
        else:
            tokens.append(TokenDone(KTokenDoneInProc, KDoneContagem | KDoneMais, c[0], next(contagens)))
    return [info(t) for t in impressos] + tokens


# ---------------------------------------------------------------------------------------------------------------
# The server

class Servidor:
    def __init__(self, banco_arquivo, endereco, porta, instancia=None, porta_navegador=1434, mars=True,
                 registrar=False, linhas_por_resultado=0):
        self.mars, self.registrar = mars, registrar
        # Every SELECT's rows stop after this many (0: never), as under a SET ROWCOUNT the client did not ask for.
        self.linhas_por_resultado = linhas_por_resultado
        # What went out (TDS packets, their headers included, before any SMP header) and the rows among it.
        self.bytes_enviados = self.linhas_enviadas = 0
        self.arquivo = banco_arquivo
        self.banco = os.path.splitext(os.path.basename(banco_arquivo))[0]
        self.instancia = instancia
        host = socket.gethostname().split(".")[0].upper()
        self.nome_servidor = host + ("\\" + instancia if instancia else "")
        self.parando = False
        self.spids = 51
        self.trava = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((endereco, porta))
        self.sock.listen(64)
        self.porta = self.sock.getsockname()[1]
        self.navegador = None
        if instancia:
            self.navegador = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.navegador.bind((endereco, porta_navegador))
        self.conexoes = set()
        if not os.path.exists(banco_arquivo):
            raise SystemExit("servidor_tds: o arquivo %s não existe" % banco_arquivo)

    def contar(self, bytes_enviados=0, linhas=0):
        with self.trava:
            self.bytes_enviados += bytes_enviados
            self.linhas_enviadas += linhas

    def novo_spid(self):
        with self.trava:
            self.spids += 1
            return self.spids

    def abrir_sqlite(self):
        db = sqlite3.connect(self.arquivo, timeout=30, isolation_level=None, check_same_thread=False)
        db.create_collation("TDS_CI_AS", CompararCiAs)
        # Each UPDATE is a transaction, as on SQL Server in autocommit. No fsync: what is written survives a
        # killed process (server or client), only not a machine crash, which no test makes.
        db.execute("PRAGMA synchronous = OFF")
        return db

    def responder_navegador(self):
        while not self.parando:
            try:
                pedido, origem = self.navegador.recvfrom(1024)
            except OSError:
                return
            if not pedido:
                continue
            tipo = pedido[0]
            if tipo == 0x04:  # CLNT_UCAST_INST: only the instance asked for
                nome = pedido[1:].split(b"\x00")[0].decode("ascii", "replace")
                if nome.lower() != self.instancia.lower():
                    continue
            elif tipo not in (0x02, 0x03):  # CLNT_BCAST_EX, CLNT_UCAST_EX: every instance
                continue
            texto = ("ServerName;%s;InstanceName;%s;IsClustered;No;Version;%d.%d.%d.0;tcp;%d;;"
                     % (self.nome_servidor.split("\\")[0], self.instancia, KVersaoServidor[0], KVersaoServidor[1],
                        KVersaoServidor[2], self.porta)).encode("ascii")
            try:
                self.navegador.sendto(bytes([0x05]) + struct.pack("<H", len(texto)) + texto, origem)
            except OSError as e:
                log("navegador: %s" % e)

    def atender(self):
        if self.navegador:
            threading.Thread(target=self.responder_navegador, daemon=True).start()
        while not self.parando:
            try:
                cliente, endereco = self.sock.accept()
            except OSError:
                break
            cliente.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.conexoes.add(cliente)
            self.rodar_sessao(Sessao(self, TransporteTcp(cliente), endereco, EstadoConexao(self)), cliente)

    def rodar_sessao(self, sessao, sock=None):
        def rodar():
            try:
                sessao.atender()
            except Exception:
                log("falha na conexão %s:\n%s" % (sessao.endereco, traceback.format_exc()))
            finally:
                self.conexoes.discard(sock)
        threading.Thread(target=rodar, daemon=True).start()

    def parar(self):
        self.parando = True
        for s in [self.sock, self.navegador] + list(self.conexoes):
            if s is None:
                continue
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            try:
                s.close()
            except OSError:
                pass


def main():
    p = argparse.ArgumentParser(description="Servidor de teste do protocolo TDS do SQL Server, linhas em SQLite.")
    p.add_argument("--banco", required=True, help="arquivo SQLite, servido como o banco com o nome do arquivo")
    p.add_argument("--porta", type=int, default=0, help="porta TCP (0: uma livre)")
    p.add_argument("--endereco", default="127.0.0.1", help="endereço em que escuta (127.0.0.1)")
    p.add_argument("--instancia", help="nome da instância anunciada pelo SQL Server Browser (UDP)")
    p.add_argument("--navegador-porta", type=int, default=1434, help="porta UDP do SQL Server Browser (1434)")
    p.add_argument("--sem-mars", action="store_true", help="recusa MARS no PRELOGIN, como um servidor sem ele")
    p.add_argument("--registrar", action="store_true", help="escreve cada lote e RPC recebido na saída de erros")
    p.add_argument("--linhas-por-resultado", type=int, default=0, metavar="N",
                   help="cada SELECT devolve no máximo N linhas, como sob um SET ROWCOUNT N (0: todas)")
    args = p.parse_args()
    servidor = Servidor(args.banco, args.endereco, args.porta, args.instancia, args.navegador_porta,
                        mars=not args.sem_mars, registrar=args.registrar,
                        linhas_por_resultado=args.linhas_por_resultado)

    def sinal(numero, quadro):
        servidor.parar()
    signal.signal(signal.SIGTERM, sinal)
    signal.signal(signal.SIGINT, sinal)
    print(servidor.porta, flush=True)
    servidor.atender()
    # For measures over the wire: what the server sent in its whole life.
    log("enviados %d bytes, %d linhas de resultado" % (servidor.bytes_enviados, servidor.linhas_enviadas))


if __name__ == "__main__":
    main()
