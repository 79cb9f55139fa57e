#!/usr/bin/env bash
# Builds Lumetra's Debian package from this tree and checks it:
#
#   bash scripts/pacote.sh [PASTA]      (PASTA: where the package goes, build-pacote by default)
#
# The package is made the Debian way, from debian/ by dpkg-buildpackage and
# debhelper, on a copy of the tree, so the build needs only the packages named
# in debian/control (dpkg-checkbuilddeps refuses otherwise) and nothing of a
# build folder or var/ gets in. Then lintian, desktop-file-validate and
# appstreamcli look at what the package holds. The last line printed is the
# path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$(pwd)
SAIDA=$(realpath -m "${1:-build-pacote}")

bash scripts/setup.sh pacote

# One version: the project's, told by CMake, is the package's.
versao=$(sed -n 's/^project(Lumetra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
versao_deb=$(dpkg-parsechangelog -l debian/changelog -SVersion)
if [ "$versao" != "$versao_deb" ]; then
  echo "versão do projeto ($versao) difere da de debian/changelog ($versao_deb)" >&2
  exit 1
fi

rm -rf "$SAIDA"
fonte=$SAIDA/fonte/lumetra-$versao
mkdir -p "$fonte"
# The files of the tree, tracked or new, not the ignored ones (build folders, var/).
if git -C "$RAIZ" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$RAIZ" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp -P --parents -t "$fonte"
else
  tar -C "$RAIZ" --exclude='./build*' --exclude=./var -cf - . | tar -C "$fonte" -xf -
fi

echo "== dpkg-buildpackage"
(cd "$fonte" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$SAIDA/construcao.log" 2>&1 || {
  tail -n 40 "$SAIDA/construcao.log" >&2
  echo "dpkg-buildpackage falhou (log em $SAIDA/construcao.log)" >&2
  exit 1
}
arquitetura=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$SAIDA/fonte/lumetra_${versao}_${arquitetura}.deb
[ -f "$deb" ] || { echo "o pacote não foi feito: $deb" >&2; exit 1; }
mv "$SAIDA"/fonte/lumetra*_"${versao}"_* "$SAIDA"/
deb=$SAIDA/lumetra_${versao}_${arquitetura}.deb
rm -rf "$SAIDA/fonte"

echo "== conteúdo"
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg-deb --contents "$deb" | awk '{print $6}'

echo "== gatilhos (o driver ODBC que chega ou sai depois)"
gatilhos=$(dpkg-deb --info "$deb" triggers)
echo "$gatilhos"
grep -qx "interest-noawait /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/odbc/libtdsodbc.so" <<<"$gatilhos" ||
  { echo "o pacote não vigia a biblioteca do FreeTDS" >&2; exit 1; }

echo "== lintian"
lintian --info --display-info --tag-display-limit 0 "$deb" | tee "$SAIDA/lintian.txt"
if grep -q '^E: ' "$SAIDA/lintian.txt"; then
  echo "lintian achou erros" >&2
  exit 1
fi

echo "== desktop-file-validate, appstreamcli validate"
dentro=$SAIDA/dentro
dpkg-deb -x "$deb" "$dentro"
desktop-file-validate "$dentro"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$dentro"/usr/share/metainfo/*.metainfo.xml
rm -rf "$dentro"

echo "$deb"
