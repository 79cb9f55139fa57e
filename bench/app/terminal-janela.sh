#!/usr/bin/env bash
# Rows per second of the run from a terminal (lumetra-foto converter-banco)
# against the window's (the real window, offscreen, pressed once by
# lumetra-teste-conversao), on fresh copies of the same demonstration table,
# the two interleaved (their order swapped every round); medians of the
# figure each run writes in its own record, and their ratio.
#
#   bash bench/app/terminal-janela.sh [BUILD] [ROUNDS] [COPIES]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build}")
RODADAS=${2:-7}
COPIAS=${3:-5}
FOTO=$BUILD/app/foto/lumetra-foto
JANELA=$BUILD/tests/app/lumetra-teste-conversao
[ -x "$FOTO" ] && [ -x "$JANELA" ] || { echo "compile lumetra-foto e lumetra-teste-conversao em $BUILD" >&2; exit 1; }
[ -d var/corpus ] || bash scripts/corpus.sh var/corpus "$FOTO"

PASTA=$(mktemp -d /dev/shm/lumetra-bench-terminal-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$PASTA"' EXIT
python3 scripts/banco-demo.py var/corpus "$PASTA/base.db" "$FOTO" "$COPIAS" >&2
DRIVER=$(find /usr/lib -name libsqlite3odbc.so -path '*odbc*' 2>/dev/null | head -n1)
printf '[SQL Server]\nDriver=%s\n' "$DRIVER" >"$PASTA/odbcinst.ini"
: >"$PASTA/odbc.ini"
export ODBCSYSINI=$PASTA ODBCINI=$PASTA/odbc.ini QT_QPA_PLATFORM=offscreen

# The rows/s of a run's record line "Conversão concluída: ... (R linhas/s)".
taxa() { sed -n 's/^Conversão concluída: .*(\([0-9.]*\) linhas\/s)$/\1/p' "$PASTA/erro"; }
rodar() {  # terminal|janela
  cp "$PASTA/base.db" "$PASTA/fotos.db"
  if [ "$1" = terminal ]; then
    "$FOTO" converter-banco localhost "$PASTA/fotos.db" 2>"$PASTA/erro"
  else
    "$JANELA" localhost "$PASTA/fotos.db" >/dev/null 2>"$PASTA/erro"
  fi
  taxa
}
mediana() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

: >"$PASTA/terminal"; : >"$PASTA/janela"
for ((i = 0; i < RODADAS; i++)); do
  if ((i % 2)); then ordem="janela terminal"; else ordem="terminal janela"; fi
  for quem in $ordem; do rodar "$quem" >>"$PASTA/$quem"; done
done
linhas=$(sqlite3 "$PASTA/base.db" "SELECT count(*) FROM Foto")
t=$(mediana <"$PASTA/terminal"); j=$(mediana <"$PASTA/janela")
echo "tabela: $linhas linhas; $RODADAS rodadas intercaladas"
echo "terminal: $(tr '\n' ' ' <"$PASTA/terminal")-> mediana $t linhas/s"
echo "janela:   $(tr '\n' ' ' <"$PASTA/janela")-> mediana $j linhas/s"
awk -v t="$t" -v j="$j" 'BEGIN {printf "terminal/janela: %.2f\n", t / j}'
