#!/usr/bin/env bash
# Makes the corpus of real photographs that tests and benchmarks read:
# legacy payloads nobody here drew.
#
#   bash scripts/corpus.sh OUT_DIR LUMETRA_FOTO
#
# The photographs come from Debian's python3-skimage package (fetched with
# apt-get download and unpacked, nothing installed). Each is cropped and
# scaled to a few sizes of at most 180 x 180 and, for each, OUT_DIR holds:
#   NAME.ppm      the pixels (binary PPM, P6)
#   NAME.xpm      the XPM text, as lumetra-foto salvar-xpm writes it
#   NAME.hex      the Valor text: the XPM text compressed by Python's zlib,
#                 spelled in hexadecimal with mixed case
#   NAME.tamanho  the Tamanho: the XPM text's length in bytes, decimal
# A photo whose NAME.tamanho exists is done and is not made again; the files
# of one photo appear whole (written aside, then renamed, .tamanho last).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "uso: $0 PASTA_SAIDA LUMETRA_FOTO" >&2
  exit 2
fi
SAIDA=$1
FOTO=$(realpath "$2")
mkdir -p "$SAIDA"
SAIDA=$(realpath "$SAIDA")

# Several build folders may run this at once on the same folder.
exec 9>"$SAIDA/.trava"
flock 9

# Photo name in the package, and the stem used in the corpus.
FOTOS=(
  astronaut.png:astronaut
  camera.png:camera
  chelsea.png:chelsea
  coffee.png:coffee
  coins.png:coins
  hubble_deep_field.jpg:hubble
  ihc.png:ihc
  motorcycle_left.png:motorcycle
  retina.jpg:retina
  rocket.jpg:rocket
)
# Size name and ImageMagick geometry: a 1:1 crop of the middle (the sensor's
# own detail, thousands of colours), the whole photo fitted into 180 x 180,
# and two small crops of scaled photos (odd sizes leave partial JPEG blocks).
TAMANHOS=(
  "recorte:-gravity center -crop 180x180+0+0 +repage"
  "inteira:-resize 180x180"
  "media:-resize 64x48^ -gravity center -extent 64x48"
  "mini:-resize 13x7^ -gravity center -extent 13x7"
)

faltam=0
for f in "${FOTOS[@]}"; do
  for t in "${TAMANHOS[@]}"; do
    [ -e "$SAIDA/${f#*:}-${t%%:*}.tamanho" ] || faltam=1
  done
done
[ "$faltam" -eq 0 ] && exit 0

FONTES="$SAIDA/.fontes"
if [ ! -e "$FONTES/.completo" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (
    cd "$tmp"
    apt-get download python3-skimage >/dev/null 2>&1 || {
      # A machine that never listed the archive cannot name the package yet.
      if [ "$(id -u)" -eq 0 ]; then apt-get update -q >/dev/null; else sudo apt-get update -q >/dev/null; fi
      apt-get download python3-skimage >/dev/null
    }
    dpkg-deb -x python3-skimage_*.deb pacote
  )
  mkdir -p "$FONTES"
  for f in "${FOTOS[@]}"; do
    cp "$tmp"/pacote/usr/lib/python3/dist-packages/skimage/data/"${f%%:*}" "$FONTES/"
  done
  touch "$FONTES/.completo"
fi

for f in "${FOTOS[@]}"; do
  arquivo=${f%%:*}
  radical=${f#*:}
  for t in "${TAMANHOS[@]}"; do
    nome="$radical-${t%%:*}"
    [ -e "$SAIDA/$nome.tamanho" ] && continue
    geometria=${t#*:}
    # shellcheck disable=SC2086  # the geometry is several words on purpose
    convert -quiet "$FONTES/$arquivo" -alpha off $geometria -colorspace sRGB -type TrueColor -depth 8 -strip \
      "ppm:$SAIDA/$nome.ppm.tmp"
    "$FOTO" salvar-xpm <"$SAIDA/$nome.ppm.tmp" >"$SAIDA/$nome.xpm.tmp"
    python3 - "$SAIDA/$nome" <<'PY'
import random, sys, zlib
base = sys.argv[1]
texto = open(base + ".xpm.tmp", "rb").read()
if not texto:
    sys.exit("salvar-xpm gave an empty text for " + base)
# Levels vary so that the streams hold different kinds of deflate blocks.
nome = base.rsplit("/", 1)[-1]
sorte = random.Random(nome)
nivel = sorte.choice([1, 6, 9])
digitos = zlib.compress(texto, nivel).hex()
misto = "".join(c.upper() if sorte.random() < 0.5 else c for c in digitos)
open(base + ".hex.tmp", "w").write(misto)
open(base + ".tamanho.tmp", "w").write(str(len(texto)))
PY
    for ext in ppm xpm hex tamanho; do
      mv "$SAIDA/$nome.$ext.tmp" "$SAIDA/$nome.$ext"
    done
  done
done
