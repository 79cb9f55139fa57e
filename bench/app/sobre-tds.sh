#!/usr/bin/env bash
# The terminal's run (lumetra-foto converter-banco) over SQL Server's protocol:
# FreeTDS's driver against the tests' TDS server, on a table of N legacy
# photos of 180 x 180 pixels (the corpus's four, in turn), in three runs on
# fresh copies of the table:
#   1. on a pseudo-terminal, under the driver name that asks for MARS: rows
#      per second at the start and at the end (the progress line's pace over
#      the last seconds) and the whole run's, peak memory of lumetra-foto;
#   2. the same under "SQL Server" (one result at a time);
#   3. as 2, through a relay that reads the TDS packets (contador_tds.py):
#      bytes the server sends per row, and what each re-read of a batch
#      costs, its cancel included (bytes, and time to the cancel's answer).
#
#   bash bench/app/sobre-tds.sh [BUILD] [LINHAS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build}")
LINHAS=${2:-1000}
FOTO=$BUILD/app/foto/lumetra-foto
[ -x "$FOTO" ] || { echo "compile lumetra-foto em $BUILD" >&2; exit 1; }
[ -d var/corpus ] || bash scripts/corpus.sh var/corpus "$FOTO"
PY=/usr/bin/python3

PASTA=$(mktemp -d /tmp/lumetra-bench-tds-XXXXXX)
SERVIDOR=
trap '[ -n "$SERVIDOR" ] && kill "$SERVIDOR" 2>/dev/null; rm -rf "$PASTA"' EXIT

# The table: the four photos, then copies of them up to N rows.
{
  echo 'CREATE TABLE Foto (Id int PRIMARY KEY, Valor "varchar(max)", Tamanho bigint);'
  echo 'BEGIN;'
  i=0
  for f in astronaut camera ihc retina; do
    i=$((i + 1))
    echo "INSERT INTO Foto VALUES ($i, '$(cat "var/corpus/$f-inteira.hex")', $(cat "var/corpus/$f-inteira.tamanho"));"
  done
  echo "WITH RECURSIVE n(k) AS (SELECT 5 UNION ALL SELECT k + 1 FROM n WHERE k < $LINHAS)"
  echo "INSERT INTO Foto SELECT k, (SELECT Valor FROM Foto WHERE Id = 1 + (k - 1) % 4),"
  echo "  (SELECT Tamanho FROM Foto WHERE Id = 1 + (k - 1) % 4) FROM n;"
  echo 'COMMIT;'
} | sqlite3 "$PASTA/base.db"
bytes_tabela=$(stat -c %s "$PASTA/base.db")

DRIVER=$(find /usr/lib -name libtdsodbc.so -path '*odbc*' 2>/dev/null | head -n1)
printf '[global]\n\ttds version = 7.4\n' >"$PASTA/freetds.conf"
: >"$PASTA/odbc.ini"
export FREETDSCONF=$PASTA/freetds.conf ODBCSYSINI=$PASTA ODBCINI=$PASTA/odbc.ini

# A program in the background that prints its port first: its pid in PID, the port in PORTA.
em_fundo() {
  : >"$PASTA/porta"
  "$@" >"$PASTA/porta" 2>>"$PASTA/servidor.log" &
  PID=$!
  until [ -s "$PASTA/porta" ]; do sleep 0.05; done
  PORTA=$(head -n1 "$PASTA/porta")
}
iniciar() {  # a fresh copy of the table, served as database Fotos
  [ -n "$SERVIDOR" ] && { kill "$SERVIDOR"; wait "$SERVIDOR" 2>/dev/null || true; }
  cp "$PASTA/base.db" "$PASTA/Fotos.db"
  em_fundo "$PY" tests/tds/servidor_tds.py --porta 0 --banco "$PASTA/Fotos.db"
  SERVIDOR=$PID
}
registrar() {  # the driver's name
  printf '[%s]\nDriver=%s\n' "$1" "$DRIVER" >"$PASTA/odbcinst.ini"
}

# A run on a pseudo-terminal: its progress lines and its peak memory.
no_terminal() {
  script -qfec "/usr/bin/time -f 'pico_kib %M' $FOTO converter-banco 127.0.0.1,$PORTA Fotos" /dev/null \
    | tr '\r' '\n' >"$PASTA/terminal"
  local ritmos
  ritmos=$(sed -n 's/^\([0-9]*\) de [0-9]* linhas ([0-9]*%), \([0-9.]*\) linhas\/s.*/\1 \2/p' "$PASTA/terminal")
  # Paces of the first samples past 100 rows and of the last one.
  echo "  ritmo no início: $(echo "$ritmos" | awk '$1 >= 100 {print $2 " linhas/s (em " $1 ")"; exit}')"
  echo "  ritmo no fim:    $(echo "$ritmos" | tail -n1 | awk '{print $2 " linhas/s (em " $1 ")"}')"
  echo "  $(grep -a 'Conversão concluída' "$PASTA/terminal" | sed 's/.*Conversão concluída: //')"
  echo "  memória de pico de lumetra-foto: $(sed -n 's/.*pico_kib \([0-9]*\).*/\1/p' "$PASTA/terminal") KiB"
}

echo "tabela: $LINHAS linhas de fotos 180 x 180 no formato antigo, $((bytes_tabela / 1048576)) MiB em SQLite"
registrar "ODBC Driver 13 for SQL Server"
iniciar
echo "1. driver que pede MARS (servidor com MARS):"
no_terminal
registrar "SQL Server"
iniciar
echo "2. driver \"SQL Server\" (um resultado por vez):"
no_terminal

# The reference: the same table through the SQLite ODBC driver, no server
# (which holds a whole result in memory: not for large tables).
if [ "$LINHAS" -le 2000 ]; then
DRIVER_TDS=$DRIVER
DRIVER=$(find /usr/lib -name libsqlite3odbc.so -path '*odbc*' 2>/dev/null | head -n1)
registrar "SQL Server"
cp "$PASTA/base.db" "$PASTA/Fotos.db"
echo "0. referência: o mesmo arquivo pelo driver ODBC do SQLite, sem servidor:"
script -qfec "/usr/bin/time -f 'pico_kib %M' $FOTO converter-banco localhost $PASTA/Fotos.db" /dev/null \
  | tr '\r' '\n' | grep -a -E 'Conversão concluída|pico_kib' | sed 's/^/  /; s/.*Conversão concluída: /  /'
DRIVER=$DRIVER_TDS
registrar "SQL Server"
fi

iniciar
em_fundo "$PY" bench/app/contador_tds.py "$PORTA" "$PASTA/contagem.json"
"$FOTO" converter-banco "127.0.0.1,$PORTA" Fotos 2>"$PASTA/erro3" || { cat "$PASTA/erro3" >&2; exit 1; }
wait "$PID" || true
echo "3. \"SQL Server\" pelo contador de pacotes: $(tail -n1 "$PASTA/erro3" | sed 's/.*Conversão concluída: //')"
"$PY" - "$PASTA/contagem.json" "$LINHAS" "$(sqlite3 "$PASTA/base.db" 'SELECT avg(length(Valor)) FROM Foto')" <<'EOF'
import json, statistics, sys
c = json.load(open(sys.argv[1])); n = int(sys.argv[2])
print("  bytes do servidor: %d (%.0f por linha); do cliente: %d (%.0f por linha)"
      % (c["bytes_do_servidor"], c["bytes_do_servidor"] / n, c["bytes_do_cliente"], c["bytes_do_cliente"] / n))
for k, v in sorted(c["por_tipo"].items()):
    print("  %-14s %6d pedidos, %12d bytes do servidor (%.0f por pedido)"
          % (k, v["pedidos"], v["bytes_do_servidor"], v["bytes_do_servidor"] / max(v["pedidos"], 1)))
linha = float(sys.argv[3])
r = [x for x in c["releituras"] if x["tipo"] == "releitura"]
if r:
    b = [x["bytes"] + x["bytes_depois_do_cancelamento"] for x in r]
    ms = [x["ms"] for x in r]
    depois = [x["bytes_depois_do_cancelamento"] for x in r]
    mc = [x["ms_do_cancelamento"] for x in r]
    print("  releituras de lote: %d; cada uma com seu cancelamento: mediana %.0f bytes (%.1f linhas antigas de %.0f "
          "bytes), %.1f ms do pedido ao fim do cancelamento (mín %.1f, máx %.1f); depois do cancelamento: mediana "
          "%.0f bytes (%.1f linhas), %.1f ms"
          % (len(r), statistics.median(b), statistics.median(b) / linha, linha, statistics.median(ms), min(ms), max(ms),
             statistics.median(depois), statistics.median(depois) / linha, statistics.median(mc)))
EOF
