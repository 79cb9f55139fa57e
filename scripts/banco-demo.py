#!/usr/bin/env python3
"""Makes the demonstration database: table Foto in a SQLite file, one row per
photo of the corpus, most of them in the legacy form (hexadecimal text of the
zlib-compressed XPM, Tamanho its inflated size) and every third one already
converted by lumetra-foto (Base64 of the JPEG, Tamanho its length). The
corpus is laid down COPIAS times (default 5), so the run lasts long enough to
be watched.

    banco-demo.py CORPUS ARQUIVO_DB LUMETRA_FOTO [COPIAS]
"""
import pathlib
import sqlite3
import subprocess
import sys


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    corpus, arquivo, lumetra_foto = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    copias = int(sys.argv[4]) if len(sys.argv) == 5 else 5
    nomes = sorted(p.stem for p in corpus.glob("*.tamanho"))
    if not nomes:
        sys.exit(f"nenhuma foto em {corpus}")
    convertidas = {}
    linhas = []
    for i, nome in enumerate(nomes * copias):
        valor = (corpus / f"{nome}.hex").read_text(encoding="ascii").strip()
        tamanho = int((corpus / f"{nome}.tamanho").read_text(encoding="ascii").strip())
        if i % 3 == 2:
            if nome not in convertidas:
                convertidas[nome] = subprocess.run(
                    [lumetra_foto, "converter", str(tamanho)], input=valor.encode("ascii"),
                    capture_output=True, check=True).stdout.decode("ascii").strip()
            valor = convertidas[nome]
            tamanho = len(valor)
        linhas.append((nome, valor, tamanho))
    arquivo.parent.mkdir(parents=True, exist_ok=True)
    provisorio = arquivo.with_suffix(".novo")
    provisorio.unlink(missing_ok=True)
    with sqlite3.connect(provisorio) as banco:
        banco.execute("CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Nome TEXT, Valor TEXT, Tamanho INTEGER)")
        banco.executemany("INSERT INTO Foto (Nome, Valor, Tamanho) VALUES (?, ?, ?)", linhas)
        # The run counts the rows three times a row; a narrow index lets
        # SQLite count it instead of walking the table's pages of long rows.
        banco.execute("CREATE INDEX FotoContagem ON Foto (Id)")
    provisorio.replace(arquivo)
    antigas = sum(1 for _, v, _ in linhas if not v.startswith("/9j/"))
    print(f"{arquivo}: {len(linhas)} fotos, {antigas} no formato antigo, {len(linhas) - antigas} já convertidas")


if __name__ == "__main__":
    main()
