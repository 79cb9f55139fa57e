#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each in turn for SECONDS seconds
# (60 by default). Any crash, leak, sanitizer report, input slower than a
# second or above 2 GiB makes the script fail; the input that did it is
# copied into tests/fuzz/crashers/TARGET/, which fuzz.replay.TARGET replays.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# LUMETRA_FUZZ_OPCOES adds libFuzzer options to every run; -runs=10000000
# there ends a long campaign at ten million executions instead of at SECONDS.
#
# Seeds are made at run time from the corpus of real photographs (var/corpus,
# made by scripts/corpus.sh) and the XPM files of /usr/share/pixmaps, besides
# the hand seeds of tests/fuzz/sementes. What each target learns is kept in
# build-fuzz/fuzz/corpus/TARGET, so later runs go on from there.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$(pwd)

SEGUNDOS=${1:-60}
shift || true
ALVOS=("$@")
[ "${#ALVOS[@]}" -gt 0 ] || ALVOS=(HexParaBitmap AbrirXPM SetText IdaVoltaXPM HexParaBinario Ppm Diferencial)
CORPUS_FOTOS=${LUMETRA_CORPUS:-$RAIZ/var/corpus}
SAIDA=$RAIZ/build-fuzz/fuzz

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${ALVOS[@]/#/fuzz_}"

# Seeds in each target's input form.
mkdir -p "$SAIDA"
python3 - "$CORPUS_FOTOS" "$SAIDA/sementes" <<'PY'
import glob, os, struct, sys
fotos, destino = sys.argv[1], sys.argv[2]

def gravar(alvo, nome, dados):
    pasta = os.path.join(destino, alvo)
    os.makedirs(pasta, exist_ok=True)
    with open(os.path.join(pasta, nome), 'wb') as f:
        f.write(dados)

def ler(caminho):
    with open(caminho, 'rb') as f:
        return f.read()

if not glob.glob(os.path.join(fotos, '*.tamanho')):
    print(f'fuzz.sh: sem corpus de fotos em {fotos} (scripts/corpus.sh); só as sementes à mão', file=sys.stderr)
for tamanho in sorted(glob.glob(os.path.join(fotos, '*.tamanho'))):
    base = tamanho[:-len('.tamanho')]
    nome = os.path.basename(base)
    hexa, xpm, ppm = ler(base + '.hex'), ler(base + '.xpm'), ler(base + '.ppm')
    gravar('HexParaBitmap', nome, struct.pack('<i', int(ler(tamanho))) + hexa)
    gravar('Diferencial', nome, struct.pack('<i', int(ler(tamanho))) + hexa)
    gravar('HexParaBinario', nome, hexa)
    gravar('AbrirXPM', nome, b'\x01' + xpm)
    gravar('Ppm', nome, ppm)
    if len(xpm) < 64 * 1024:
        gravar('SetText', nome, xpm.decode('latin-1').encode('utf-16-le'))
    # The photo's pixels as the round trip's input: width, height, mode 0, RGB.
    # The target wraps width and height into its own budget, so a small photo
    # gives the first pixels of its rows as colours.
    cabecalho = ppm.split(b'\n', 3)
    largura, altura = map(int, cabecalho[1].split())
    if largura <= 64 and altura <= 64:
        gravar('IdaVoltaXPM', nome, bytes([largura - 1, altura - 1, 0]) + cabecalho[3])
for caminho in glob.glob('/usr/share/pixmaps/*.xpm'):
    nome = os.path.basename(caminho)
    texto = ler(caminho)
    gravar('AbrirXPM', nome, b'\x01' + texto)
    gravar('AbrirXPM', nome + '.desabilitado', b'\x00' + texto)
    gravar('SetText', nome, texto.decode('latin-1').encode('utf-16-le'))
PY

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Longest input libFuzzer makes for each target: enough for small photos and
# their payloads, short enough to keep executions fast. Longer seeds are cut.
declare -A COMPRIMENTO=([HexParaBitmap]=8192 [AbrirXPM]=16384 [SetText]=8192
                        [IdaVoltaXPM]=2048 [HexParaBinario]=4096 [Ppm]=16384
                        [Diferencial]=8192)
falhas=0
resumo=()
for alvo in "${ALVOS[@]}"; do
  corpus=$SAIDA/corpus/$alvo
  achados=$SAIDA/achados/$alvo
  mkdir -p "$corpus" "$achados" "$SAIDA/sementes/$alvo"
  registro=$SAIDA/$alvo.log
  rm -f "$achados"/*  # what earlier runs found is already under crashers/
  echo "== $alvo: $SEGUNDOS s (registro em $registro)"
  estado=0
  "build-fuzz/tests/fuzz/fuzz_$alvo" -rss_limit_mb=2048 -timeout=1 -max_total_time="$SEGUNDOS" \
    -max_len="${COMPRIMENTO[$alvo]:-16384}" \
    -print_final_stats=1 -artifact_prefix="$achados/" ${LUMETRA_FUZZ_OPCOES:-} \
    "$corpus" "$SAIDA/sementes/$alvo" "tests/fuzz/sementes/$alvo" >"$registro" 2>&1 || estado=$?
  execucoes=$(sed -n 's/^stat::number_of_executed_units: *//p' "$registro" | tail -1)
  porSegundo=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$registro" | tail -1)
  lenta=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$registro" | tail -1)
  pico=$(sed -n 's/^stat::peak_rss_mb: *//p' "$registro" | tail -1)
  linha="$alvo: ${execucoes:-?} execuções, ${porSegundo:-?}/s, entrada mais lenta ${lenta:-?} s, pico ${pico:-?} MB"
  if [ "$estado" -ne 0 ]; then
    falhas=$((falhas + 1))
    mkdir -p "tests/fuzz/crashers/$alvo"
    for achado in "$achados"/*; do
      [ -f "$achado" ] && cp "$achado" "tests/fuzz/crashers/$alvo/" && linha="$linha; guardado $(basename "$achado")"
    done
    linha="$linha; FALHOU (estado $estado)"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz: )" "$registro" | head -5 >&2 || true
  fi
  resumo+=("$linha")
done

printf '%s\n' "${resumo[@]}"
[ "$falhas" -eq 0 ]
