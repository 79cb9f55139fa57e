#!/usr/bin/env bash
# Installs the Debian package as a site would, runs the installed programs and
# removes the package again:
#
#   bash scripts/pacote-instalado.sh DEB [LUMETRA_FOTO]
#
# LUMETRA_FOTO is the build tree's lumetra-foto (build/app/foto/lumetra-foto
# by default): the installed one must convert every photo of the corpus
# (var/corpus) to the same text. Then the installed window works the
# demonstration database under Xvfb (scripts/demo.sh /usr/bin/lumetra) and
# must leave no photo in the old form.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "uso: $0 PACOTE.deb [LUMETRA_FOTO]" >&2
  exit 2
fi
DEB=$(realpath "$1")
CONSTRUIDO=$(realpath "${2:-build/app/foto/lumetra-foto}")
CORPUS=var/corpus
versao=$(dpkg-deb --field "$DEB" Version)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

echo "== apt-get install $DEB"
bash scripts/corpus.sh "$CORPUS" "$CONSTRUIDO" >/dev/null
# Fresh package lists: the recommended packages (tdsodbc) come from the archive.
$SUDO apt-get update -q >/dev/null
$SUDO apt-get install -y -q "$DEB"

echo "== versões"
[ "$(/usr/bin/lumetra-foto --version)" = "lumetra-foto $versao" ] || { echo "lumetra-foto --version errado" >&2; exit 1; }
[ "$(env -u DISPLAY /usr/bin/lumetra --version)" = "lumetra $versao" ] || { echo "lumetra --version errado" >&2; exit 1; }
/usr/bin/lumetra-foto --version
/usr/bin/lumetra --version
man -w lumetra lumetra-foto

echo "== converter: o instalado e o da construção"
fotos=0
trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
for arquivo in "$CORPUS"/*.tamanho; do
  nome=${arquivo%.tamanho}
  tamanho=$(cat "$arquivo")
  /usr/bin/lumetra-foto converter "$tamanho" <"$nome.hex" >"$trabalho/instalado"
  "$CONSTRUIDO" converter "$tamanho" <"$nome.hex" >"$trabalho/construido"
  cmp -s "$trabalho/instalado" "$trabalho/construido" || { echo "converter difere em $nome" >&2; exit 1; }
  fotos=$((fotos + 1))
done
[ "$fotos" -gt 0 ] || { echo "corpus vazio em $CORPUS" >&2; exit 1; }
echo "   $fotos fotos, o mesmo texto"

echo "== a janela instalada no banco de demonstração (Xvfb)"
env -u DISPLAY bash scripts/demo.sh /usr/bin/lumetra
restantes=$(sqlite3 var/demo/fotos.db "SELECT count(*) FROM Foto WHERE Valor IS NULL OR substr(Valor, 1, 4) <> '/9j/'")
[ "$restantes" -eq 0 ] || { echo "$restantes fotos ficaram no formato antigo" >&2; exit 1; }

echo "== apt-get purge lumetra"
$SUDO apt-get purge -y -q lumetra
[ ! -e /usr/bin/lumetra ] && [ ! -e /usr/bin/lumetra-foto ] || { echo "o pacote removido deixou programas" >&2; exit 1; }
echo "pacote instalado, executado e removido: $DEB"
