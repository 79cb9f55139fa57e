#!/usr/bin/env python3
"""The conversion run from a terminal (lumetra-foto converter-banco) against
its floor (bench_piso_corrida: the same statements in the same order through
the same driver, nothing else), side by side on the same table of legacy
180 x 180 photos of the corpus, made fresh for every run, on SQLite (the
driver registered with no options) and PostgreSQL (psqlODBC registered as
the tests register it). For each: rows per second over the first and the
last thousand rows, the peak resident memory of the process, and the run's
rows per second over the floor's. Run by hand, not in CI: 10,000 rows are
about 2.3 GB, kept under /dev/shm and removed at the end.

    corrida.py [--build BUILD] [--linhas 1000,10000] [--bancos sqlite,postgres]
               [--programa LUMETRA_FOTO ...] [--indice] [--rodadas N] [--pg-sem-cursor]
               [--verificacao]

--programa may be given more than once (another build of lumetra-foto, to
compare); --indice adds a narrow index on Foto (Id) that counts can walk.
With more than one round, the medians of each program's time against the
floor's close the table's lines. --verificacao also runs the check
(bench_verificacao) on each table with one converter thread and with one
per core, interleaved: its rows per second, and the ratio of their medians.
"""
import statistics
import argparse
import os
import pathlib
import pty
import re
import select
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

RAIZ = pathlib.Path(__file__).resolve().parents[2]


def driver(nome):
    for base in ("/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/odbc", "/usr/lib64"):
        p = pathlib.Path(base) / nome
        if p.exists():
            return str(p)
    sys.exit(f"sem o driver {nome}")


def fotos_180(corpus):
    fotos = []
    for xpm in sorted(corpus.glob("*.xpm")):
        linhas = xpm.read_text(encoding="latin-1").splitlines()
        if any(l.startswith('"180 180 ') for l in linhas[:4]):
            nome = xpm.stem
            hexa = (corpus / f"{nome}.hex").read_text(encoding="ascii").strip()
            tamanho = int((corpus / f"{nome}.tamanho").read_text(encoding="ascii"))
            fotos.append((nome, hexa, tamanho))
    return fotos


def linhas_da_tabela(fotos, n):
    for i in range(n):
        nome, hexa, tamanho = fotos[i % len(fotos)]
        yield i + 1, nome, hexa, tamanho


class SQLite:
    nome = "sqlite"

    def __init__(self, pasta, fotos, n, indice):
        self.pasta = pasta
        self.base = pasta / "base.db"
        with sqlite3.connect(self.base) as b:
            b.execute("CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Nome TEXT, Valor TEXT, Tamanho INTEGER)")
            b.executemany("INSERT INTO Foto VALUES (?, ?, ?, ?)", linhas_da_tabela(fotos, n))
            if indice:
                b.execute("CREATE INDEX FotoContagem ON Foto (Id)")
        (pasta / "odbcinst.ini").write_text(f"[SQL Server]\nDriver={driver('libsqlite3odbc.so')}\n")

    def nova(self):
        alvo = self.pasta / "fotos.db"
        shutil.copyfile(self.base, alvo)
        return "localhost", str(alvo)

    def contar_legadas(self):
        with sqlite3.connect(self.pasta / "fotos.db") as b:
            return b.execute("SELECT count(*) FROM Foto WHERE Valor NOT LIKE '/9j/%'").fetchone()[0]

    def fim(self):
        pass


class Postgres:
    nome = "postgres"
    sem_cursor = False  # psqlODBC registered with no options of its own

    def __init__(self, pasta, fotos, n, indice):
        self.pasta = pasta
        bins = sorted(pathlib.Path("/usr/lib/postgresql").glob("*/bin"))[-1]
        self.bin = bins
        self.dados, self.sock = pasta / "pg", pasta / "sock"
        self.sock.mkdir()
        self.root = os.geteuid() == 0
        if self.root:
            shutil.chown(pasta, "postgres")
            shutil.chown(self.sock, "postgres")
        self.pg("initdb", "-D", self.dados, "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8", "--locale=C")
        with open(self.dados / "postgresql.conf", "a") as c:
            c.write(f"listen_addresses = ''\nunix_socket_directories = '{self.sock}'\n"
                    "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n")
        (self.dados / "pg_hba.conf").write_text("local all postgres trust\nlocal all all scram-sha-256\n")
        self.pg("pg_ctl", "-D", self.dados, "-l", pasta / "log", "-w", "start")
        try:
            self.preparar(fotos, n, indice)
        except BaseException:
            self.fim()
            raise

    def preparar(self, fotos, n, indice):
        pasta = self.pasta
        self.psql("postgres", "CREATE ROLE \"Quintaval\" LOGIN PASSWORD 'MurkelbaZipgow'")
        self.psql("postgres", "CREATE DATABASE base OWNER \"Quintaval\"")
        self.psql("base", "SET ROLE \"Quintaval\"; CREATE TABLE Foto (Id integer PRIMARY KEY, Nome text, Valor text, "
                  "Tamanho bigint)" + ("; CREATE INDEX foto_contagem ON Foto (Id)" if indice else ""))
        copia = subprocess.Popen(["psql", "-X", "-q", "-h", str(self.sock), "-U", "postgres", "-d", "base", "-c",
                                  "COPY Foto FROM STDIN"], stdin=subprocess.PIPE)
        for i, nome, hexa, tamanho in linhas_da_tabela(fotos, n):
            copia.stdin.write(f"{i}\t{nome}\t{hexa}\t{tamanho}\n".encode("ascii"))
        copia.stdin.close()
        if copia.wait():
            sys.exit("COPY falhou")
        self.psql("base", "VACUUM ANALYZE Foto")
        self.rodada = 0
        opcoes = "" if self.sem_cursor else "UseDeclareFetch=1\nFetch=50\n"
        (pasta / "odbcinst.ini").write_text(f"[SQL Server]\nDriver={driver('psqlodbcw.so')}\n{opcoes}")

    def pg(self, programa, *args):
        chamada = (["runuser", "-u", "postgres", "--"] if self.root else []) + [str(self.bin / programa)]
        subprocess.run(chamada + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL)

    def psql(self, banco, sql):
        return subprocess.run(["psql", "-X", "-q", "-At", "-h", str(self.sock), "-U", "postgres", "-d", banco, "-c", sql],
                              check=True, capture_output=True, text=True).stdout

    def nova(self):
        if self.rodada:
            self.psql("postgres", f"DROP DATABASE r{self.rodada}")
        self.rodada += 1
        self.psql("postgres", f"CREATE DATABASE r{self.rodada} TEMPLATE base OWNER \"Quintaval\"")
        return str(self.sock), f"r{self.rodada}"

    def contar_legadas(self):
        return int(self.psql(f"r{self.rodada}", "SELECT count(*) FROM Foto WHERE Valor NOT LIKE '/9j/%'"))

    def fim(self):
        self.pg("pg_ctl", "-D", self.dados, "-m", "fast", "-w", "stop")


def rodar_piso(piso, host, banco, payloads, amb):
    inicio = time.monotonic()
    p = subprocess.Popen([piso, host, banco, payloads], env=amb, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    saida, erro = p.stdout.read(), p.stderr.read()
    _, estado, uso = os.wait4(p.pid, 0)
    if estado:
        sys.exit(f"piso falhou: {erro.decode()}")
    v = saida.decode().split()
    d = {v[i]: float(v[i + 1]) for i in range(0, len(v), 2)}
    n = int(d["linhas"])
    mil = min(1000, n)
    return {"n": n, "primeiros": (mil - 1) / (d["mil_s"] - 0) if d["mil_s"] else 0,
            "ultimos": mil / (d["total_s"] - d["ultimos_inicio_s"]) if n > mil else 0,
            "total": n / d["total_s"], "pico_mb": uso.ru_maxrss / 1024,
            "contagem_ms": (d["contagem_ms_inicio"], d["contagem_ms_fim"]), "parede": time.monotonic() - inicio}


def rodar_programa(programa, host, banco, amb):
    """The terminal run with its standard error on a pseudo-terminal, so that
    it redraws its progress line a few times a second: (time, row) samples."""
    mestre, escravo = pty.openpty()
    p = subprocess.Popen([programa, "converter-banco", host, banco], env=amb, stdout=subprocess.DEVNULL,
                         stderr=escravo, stdin=subprocess.DEVNULL)
    os.close(escravo)
    amostras, resto, texto = [], b"", b""
    while True:
        r, _, _ = select.select([mestre], [], [], 1.0)
        if r:
            try:
                bloco = os.read(mestre, 65536)
            except OSError:
                break
            if not bloco:
                break
            agora = time.monotonic()
            texto += bloco
            for m in re.finditer(rb"\r(\d+) de (\d+) linhas", bloco):
                amostras.append((agora, int(m.group(1)), int(m.group(2))))
        elif p.poll() is not None:
            break
    _, estado, uso = os.wait4(p.pid, 0)
    os.close(mestre)
    if estado:
        sys.exit(f"a corrida falhou: {texto.decode(errors='replace')[-2000:]}")
    n = amostras[-1][2]
    t_fim = re.search(rb"tempo: ([0-9.]+) s", texto)

    def quando(linha):  # the time row `linha` was reached, between two samples
        for (t0, p0, _), (t1, p1, _) in zip(amostras, amostras[1:]):
            if p0 <= linha <= p1 and p1 > p0:
                return t0 + (t1 - t0) * (linha - p0) / (p1 - p0)
        return amostras[-1][0]
    mil = min(1000, n)
    ultimo = amostras[-1]
    primeiros = (mil - 1) / (quando(mil) - quando(1))
    ultimos = (ultimo[1] - (n - mil)) / (ultimo[0] - quando(n - mil)) if n > mil else 0
    return {"n": n, "primeiros": primeiros, "ultimos": ultimos,
            "total": n / float(t_fim.group(1)) if t_fim else 0, "pico_mb": uso.ru_maxrss / 1024}


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--build", default=str(RAIZ / "build"))
    a.add_argument("--linhas", default="1000,10000")
    a.add_argument("--bancos", default="sqlite,postgres")
    a.add_argument("--programa", action="append")
    a.add_argument("--indice", action="store_true")
    a.add_argument("--rodadas", type=int, default=1)
    a.add_argument("--sem-piso", action="store_true")
    a.add_argument("--pg-sem-cursor", action="store_true", help="psqlODBC without UseDeclareFetch")
    a.add_argument("--verificacao", action="store_true")
    o = a.parse_args()
    Postgres.sem_cursor = o.pg_sem_cursor
    build = pathlib.Path(o.build)
    programas = o.programa or [str(build / "app/foto/lumetra-foto")]
    piso = str(build / "bench/corrida/bench_piso_corrida")
    corpus = RAIZ / "var/corpus"
    if not corpus.is_dir():
        subprocess.run(["bash", str(RAIZ / "scripts/corpus.sh"), str(corpus), programas[0]], check=True)
    fotos = fotos_180(corpus)
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(prefix="lumetra-bench-corrida-", dir=base) as pasta:
        pasta = pathlib.Path(pasta)
        os.chmod(pasta, 0o755)  # the PostgreSQL server runs as its own account
        payloads = pasta / "payloads.tsv"
        with open(payloads, "w") as f:
            for nome, hexa, tamanho in fotos:
                novo = subprocess.run([programas[0], "converter", str(tamanho)], input=hexa.encode(), check=True,
                                      capture_output=True).stdout.decode()
                f.write(f"{nome}\t{novo}\n")
        print(f"{len(fotos)} fotos 180x180 do corpus; tabelas em {pasta}", flush=True)
        for banco in o.bancos.split(","):
            for n in map(int, o.linhas.split(",")):
                sub = pasta / f"{banco}-{n}"
                sub.mkdir()
                os.chmod(sub, 0o777)
                t = (SQLite if banco == "sqlite" else Postgres)(sub, fotos, n, o.indice)
                amb = dict(os.environ, ODBCSYSINI=str(sub), ODBCINI=str(sub / "odbc.ini"))
                (sub / "odbc.ini").write_text("")
                razoes = {}  # program: its time over the floor's in each round (the whole run)
                try:
                    for r in range(o.rodadas):
                        quem = ([("piso", None)] if not o.sem_piso else []) + [("corrida", p) for p in programas]
                        if r % 2:
                            quem.reverse()
                        res = {}
                        for nome, prog in quem:
                            host, db = t.nova()
                            if nome == "piso":
                                res[nome] = rodar_piso(piso, host, db, str(payloads), amb)
                            else:
                                res[prog] = rodar_programa(prog, host, db, amb)
                            if t.contar_legadas():
                                sys.exit(f"{nome}: ficaram linhas no formato antigo")
                        for nome, v in res.items():
                            rotulo = "piso" if nome == "piso" else f"corrida {nome}"
                            extra = ""
                            if nome == "piso":
                                extra = " contagem %.2f ms no início, %.2f ms no fim" % v["contagem_ms"]
                            elif "piso" in res:
                                extra = " tempo corrida/piso %.2f (primeiros) %.2f (últimos) %.2f (todo)" % (
                                    res["piso"]["primeiros"] / v["primeiros"],
                                    res["piso"]["ultimos"] / v["ultimos"] if v["ultimos"] else 0,
                                    res["piso"]["total"] / v["total"])
                                razoes.setdefault(nome, []).append(res["piso"]["total"] / v["total"])
                            print(f"{banco} {n} linhas{' +índice' if o.indice else ''}, {rotulo}: "
                                  f"{v['primeiros']:.1f} linhas/s nos primeiros mil, {v['ultimos']:.1f} nos últimos "
                                  f"mil, {v['total']:.1f} no todo; pico {v['pico_mb']:.0f} MB;{extra}", flush=True)
                    for nome, v in razoes.items():
                        print(f"{banco} {n} linhas{' +índice' if o.indice else ''}, corrida {nome}: tempo corrida/piso "
                              f"no todo, mediana de {len(v)}: {statistics.median(v):.2f}", flush=True)
                    if o.verificacao:
                        verificar = str(build / "bench/corrida/bench_verificacao")
                        taxas = {1: [], 0: []}
                        for r in range(max(o.rodadas, 3)):
                            for conv in ([1, 0] if r % 2 == 0 else [0, 1]):
                                host, db = t.nova()
                                saida = subprocess.run([verificar, host, db, str(conv)], env=amb, check=True,
                                                       capture_output=True, text=True).stdout.split()
                                taxas[conv].append(float(saida[saida.index("linhas_s") + 1]))
                        um, todos = statistics.median(taxas[1]), statistics.median(taxas[0])
                        print(f"{banco} {n} linhas, verificação: {um:.1f} linhas/s com um conversor, {todos:.1f} com "
                              f"um por núcleo (medianas de {len(taxas[1])}); razão {todos / um:.2f}", flush=True)
                finally:
                    t.fim()
                    shutil.rmtree(sub, ignore_errors=True)


if __name__ == "__main__":
    main()
