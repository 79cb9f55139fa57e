#!/usr/bin/env bash
# The safety net's cost, side by side in one run on fresh copies of the same
# table of legacy rows (the corpus laid down until it has LINHAS rows), the
# three interleaved (their order rotated every round), medians:
#   verificar-banco          rows per second, against the run's (for the
#                            record: both now convert on every core; the
#                            check's own goal is against one converter thread,
#                            bench/corrida/corrida.py --verificacao)
#   converter-banco          the reference
#   converter-banco --copia  time against the run's without a copy (goal: 1.1 x at most)
# The table lives in /dev/shm (no flush latency of its own); the copy on the
# disk of /tmp, synced as in use. Peak memory (maximum resident set) of each.
#
#   bash bench/app/rede-seguranca.sh [BUILD] [ROUNDS] [LINHAS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build}")
RODADAS=${2:-5}
LINHAS=${3:-1000}
FOTO=$BUILD/app/foto/lumetra-foto
[ -x "$FOTO" ] || { echo "compile lumetra-foto em $BUILD" >&2; exit 1; }
[ -d var/corpus ] || bash scripts/corpus.sh var/corpus "$FOTO"

PASTA=$(mktemp -d /dev/shm/lumetra-bench-rede-XXXXXX 2>/dev/null || mktemp -d)
DISCO=$(mktemp -d /tmp/lumetra-bench-rede-XXXXXX)
trap 'rm -rf "$PASTA" "$DISCO"' EXIT
python3 - "$PASTA/base.db" "$LINHAS" <<'PY'
import pathlib, sqlite3, sys
corpus = pathlib.Path("var/corpus")
nomes = sorted(p.stem for p in corpus.glob("*.tamanho"))
banco = sqlite3.connect(sys.argv[1])
banco.execute("CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Valor TEXT, Tamanho INTEGER)")
for i in range(int(sys.argv[2])):
    nome = nomes[i % len(nomes)]
    banco.execute("INSERT INTO Foto (Valor, Tamanho) VALUES (?, ?)",
                  ((corpus / f"{nome}.hex").read_text("ascii").strip(),
                   int((corpus / f"{nome}.tamanho").read_text("ascii").strip())))
banco.commit()
PY
DRIVER=$(find /usr/lib -name libsqlite3odbc.so -path '*odbc*' 2>/dev/null | head -n1)
printf '[SQL Server]\nDriver=%s\n' "$DRIVER" >"$PASTA/odbcinst.ini"
: >"$PASTA/odbc.ini"
export ODBCSYSINI=$PASTA ODBCINI=$PASTA/odbc.ini

# One run of a kind: its seconds and peak kilobytes, "S K".
rodar() {  # verificar|converter|copia
  cp "$PASTA/base.db" "$PASTA/fotos.db"
  rm -f "$DISCO"/copia.db*
  case $1 in
    verificar) set -- verificar-banco localhost "$PASTA/fotos.db" ;;
    converter) set -- converter-banco localhost "$PASTA/fotos.db" ;;
    copia) set -- converter-banco localhost "$PASTA/fotos.db" --copia "$DISCO/copia.db" ;;
  esac
  /usr/bin/time -f '%e %M' -o "$PASTA/tempo" "$FOTO" "$@" 2>/dev/null || [ "$1" = verificar-banco ]
  cat "$PASTA/tempo"
}
mediana() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

for quem in verificar converter copia; do : >"$PASTA/$quem"; done
for ((i = 0; i < RODADAS; i++)); do
  case $((i % 3)) in
    0) ordem="verificar converter copia" ;;
    1) ordem="converter copia verificar" ;;
    *) ordem="copia verificar converter" ;;
  esac
  for quem in $ordem; do rodar "$quem" >>"$PASTA/$quem"; done
done
for quem in verificar converter copia; do
  s=$(cut -d' ' -f1 <"$PASTA/$quem" | mediana); k=$(cut -d' ' -f2 <"$PASTA/$quem" | mediana)
  printf '%-10s segundos: %s -> mediana %s s, %.1f linhas/s; memória máxima mediana %s KB\n' \
    "$quem" "$(cut -d' ' -f1 <"$PASTA/$quem" | tr '\n' ' ')" "$s" "$(awk -v n="$LINHAS" -v s="$s" 'BEGIN {print n / s}')" "$k"
  eval "m_$quem=$s"
done
echo "tabela: $LINHAS linhas antigas; $RODADAS rodadas intercaladas; $(nproc) processadores"
awk -v v="$m_verificar" -v c="$m_converter" -v k="$m_copia" \
  'BEGIN {printf "verificar/converter (linhas/s): %.2f\nconverter com cópia/sem cópia (tempo): %.2f\n", c / v, k / c}'
