#!/usr/bin/env bash
# Installs the Debian package as a site would, runs the installed programs and
# removes the package again:
#
#   bash scripts/pacote-instalado.sh DEB [LUMETRA_FOTO]
#
# LUMETRA_FOTO is the build tree's lumetra-foto (build/app/foto/lumetra-foto
# by default): the installed one must convert every photo of the corpus
# (var/corpus) to the same text.
#
# The site's first hour: FreeTDS (tdsodbc) registered as [FreeTDS], no name
# the program looks for registered. Installed, the package registers FreeTDS
# under one; the window, started as its desktop entry starts it (Exec=lumetra)
# with a clean environment (no ODBCSYSINI, TDSVER nor FREETDSCONF), types
# 127.0.0.1,PORT of the tests' TDS server and a database, presses "Converter"
# and must show the completion box with every row converted; the check over
# the same server says what it connected through. Removed, the package leaves
# /etc/odbcinst.ini as it was, byte for byte. Before that, with a listed name
# already registered, the install must add nothing and change nothing, and
# FreeTDS's arrival later (its trigger) registers it then. The installed
# window also works the demonstration database under Xvfb (scripts/demo.sh
# /usr/bin/lumetra) and must leave no photo in the old form. Screenshots of
# the site's window stay in var/pacote/.
#
# Run as root (or with sudo) on a machine whose /etc/odbcinst.ini names none
# of the program's drivers; the file is put back as it was at the end.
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

INI=/etc/odbcinst.ini
LISTA='SQL SERVER NATIVE CLIENT 11\.0|ODBC DRIVER 13 FOR SQL SERVER|ODBC DRIVER 11 FOR SQL SERVER|SQL SERVER NATIVE CLIENT 10\.0|SQL NATIVE CLIENT|SQL SERVER'
NOME="SQL Native Client"
trabalho=$(mktemp -d)
chmod 755 "$trabalho"
servidor_pid=""
original=$trabalho/odbcinst.original
if [ -e "$INI" ]; then cp -p "$INI" "$original"; fi
# Whatever happens, the machine's driver list as it was, and no package left.
encerrar() {
  [ -n "$servidor_pid" ] && kill "$servidor_pid" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' lumetra 2>/dev/null | grep -q 'install ok'; then
    $SUDO apt-get purge -y -q lumetra >/dev/null 2>&1 || true
  fi
  if [ -e "$original" ]; then
    cmp -s "$original" "$INI" || $SUDO cp -p "$original" "$INI"
  fi
  rm -rf "$trabalho"
}
trap encerrar EXIT

igual_ao_original() {  # the driver list byte for byte as it was (missing if it was)
  if [ -e "$original" ]; then cmp -s "$original" "$INI"; else [ ! -e "$INI" ]; fi
}
mostrar_ini() {
  echo "-- $INI ($1):"
  if [ -e "$INI" ]; then sed 's/^/   /' "$INI"; else echo "   (ausente)"; fi
}
# Lumetra's section, as the driver manager reads it: its library.
biblioteca_registrada() { odbcinst -q -d -n "$NOME" 2>/dev/null | sed -n 's/^Driver=//p'; }

bash scripts/corpus.sh "$CORPUS" "$CONSTRUIDO" >/dev/null
# Fresh package lists: the recommended packages (tdsodbc) come from the archive.
$SUDO apt-get update -q >/dev/null
if [ -e "$INI" ] && grep -Eiq "^\[($LISTA)\]" "$INI"; then
  echo "$INI já registra um nome que o programa procura; este teste precisa de uma máquina sem nenhum:" >&2
  grep -Ei "^\[($LISTA)\]" "$INI" >&2
  exit 1
fi
mostrar_ini "antes"

echo "== com um nome da lista já registrado: o pacote não acrescenta nem muda nada"
FREETDS=$(dpkg -L tdsodbc 2>/dev/null | grep '/libtdsodbc\.so$' | head -n1 || true)
FREETDS=${FREETDS:-/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/odbc/libtdsodbc.so}
printf '; escrito à mão pelo administrador\n[ODBC Driver 13 for SQL Server]\nDriver = %s\n' "$FREETDS" | $SUDO tee -a "$INI" >/dev/null
cp "$INI" "$trabalho/com-listado"
$SUDO apt-get install -y -q "$DEB" >"$trabalho/instalacao-listado" 2>&1 || { cat "$trabalho/instalacao-listado" >&2; exit 1; }
grep '^lumetra: ' "$trabalho/instalacao-listado" || true
cmp -s "$trabalho/com-listado" "$INI" || { echo "a instalação mudou $INI:" >&2; diff "$trabalho/com-listado" "$INI" >&2; exit 1; }
echo "   $INI intocado"
# The administrator takes the section away, then FreeTDS "arrives": its
# library's trigger, as dpkg fires it when tdsodbc is unpacked.
$SUDO cp -p "$original" "$INI"
$SUDO dpkg-trigger --no-await "$FREETDS"
$SUDO dpkg --triggers-only --pending
[ "$(biblioteca_registrada)" = "$FREETDS" ] || { echo "o gatilho do FreeTDS não registrou [$NOME]" >&2; mostrar_ini "depois do gatilho" >&2; exit 1; }
echo "   o gatilho do FreeTDS registrou [$NOME] = $FREETDS"
$SUDO apt-get remove -y -q lumetra >/dev/null
igual_ao_original || { echo "removido, $INI não voltou ao que era" >&2; diff "$original" "$INI" >&2; exit 1; }
echo "   removido: $INI como era"

echo "== apt-get install $DEB"
$SUDO apt-get install -y -q "$DEB"
mostrar_ini "depois da instalação"
[ "$(biblioteca_registrada)" = "$FREETDS" ] || { echo "[$NOME] não registrado com $FREETDS" >&2; exit 1; }
# Only added: everything that was there, as it was, comes first.
if [ -e "$original" ]; then
  head -c "$(stat -c %s "$original")" "$INI" | cmp -s - "$original" ||
    { echo "a instalação mudou o que já estava em $INI" >&2; exit 1; }
fi

echo "== versões"
[ "$(/usr/bin/lumetra-foto --version)" = "lumetra-foto $versao" ] || { echo "lumetra-foto --version errado" >&2; exit 1; }
[ "$(env -u DISPLAY /usr/bin/lumetra --version)" = "lumetra $versao" ] || { echo "lumetra --version errado" >&2; exit 1; }
/usr/bin/lumetra-foto --version
/usr/bin/lumetra --version
man -w lumetra lumetra-foto

echo "== converter: o instalado e o da construção"
fotos=0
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

echo "== a primeira hora: a janela como o menu a abre, no servidor TDS dos testes, pelo FreeTDS"
banco=$trabalho/fotos.db
python3 scripts/banco-demo.py "$CORPUS" "$banco" /usr/bin/lumetra-foto 2
antigas() { sqlite3 "$banco" "SELECT count(*) FROM Foto WHERE Valor IS NULL OR substr(Valor, 1, 4) <> '/9j/'"; }
python3 tests/tds/servidor_tds.py --banco "$banco" --porta 0 >"$trabalho/porta" 2>"$trabalho/servidor.log" &
servidor_pid=$!
for _ in $(seq 100); do [ -s "$trabalho/porta" ] && break; sleep 0.1; done
porta=$(head -n1 "$trabalho/porta")
[ -n "$porta" ] || { echo "o servidor TDS não disse sua porta" >&2; cat "$trabalho/servidor.log" >&2; exit 1; }
host="127.0.0.1,$porta"
# What a site has: no ODBCSYSINI, TDSVER nor FREETDSCONF; the system's files.
limpo=(env -i HOME="${HOME:-/root}" PATH=/usr/local/bin:/usr/bin:/bin)
echo "-- lumetra-foto verificar-banco $host fotos"
"${limpo[@]}" lumetra-foto verificar-banco "$host" fotos 2>&1 | grep -v ' linhas/s, faltam ' | tee "$trabalho/verificacao"
grep -q "^Conexão: driver $NOME (biblioteca $FREETDS, arquivo libtdsodbc.so); servidor Microsoft SQL Server .*; chave: Id; várias consultas ativas (MARS_Connection=yes): pedidas$" \
  "$trabalho/verificacao" || { echo "a verificação não disse por onde conectou" >&2; exit 1; }
antes=$(antigas)
[ "$antes" -gt 0 ] || { echo "nenhuma foto antiga no banco do teste" >&2; exit 1; }
comando=$(sed -n 's/^Exec=//p' /usr/share/applications/lumetra.desktop)
[ "$comando" = lumetra ] || { echo "Exec= da entrada do menu mudou: $comando" >&2; exit 1; }
mkdir -p var/pacote
echo "-- $comando (Exec= de lumetra.desktop), Host: $host, Banco: fotos"
"${limpo[@]}" bash scripts/janela-xvfb.sh "$comando" "$host" fotos var/pacote
[ "$(antigas)" -eq 0 ] || { echo "$(antigas) de $antes fotos ficaram no formato antigo" >&2; exit 1; }
echo "   $antes fotos antigas convertidas pela janela; capturas em var/pacote/ (janela.png, andamento.png, conclusao.png)"
kill "$servidor_pid" 2>/dev/null || true
wait "$servidor_pid" 2>/dev/null || true
servidor_pid=""

echo "== a janela instalada no banco de demonstração (Xvfb)"
env -u DISPLAY bash scripts/demo.sh /usr/bin/lumetra
restantes=$(sqlite3 var/demo/fotos.db "SELECT count(*) FROM Foto WHERE Valor IS NULL OR substr(Valor, 1, 4) <> '/9j/'")
[ "$restantes" -eq 0 ] || { echo "$restantes fotos ficaram no formato antigo" >&2; exit 1; }

echo "== apt-get remove lumetra"
$SUDO apt-get remove -y -q lumetra
mostrar_ini "depois da remoção"
igual_ao_original || { echo "removido, $INI não voltou ao que era" >&2; diff "$original" "$INI" >&2; exit 1; }
echo "   $INI byte a byte como antes da instalação"

echo "== apt-get purge lumetra"
$SUDO apt-get purge -y -q lumetra
[ ! -e /usr/bin/lumetra ] && [ ! -e /usr/bin/lumetra-foto ] || { echo "o pacote removido deixou programas" >&2; exit 1; }
[ ! -e /var/lib/lumetra ] || { echo "o expurgo deixou /var/lib/lumetra" >&2; exit 1; }
igual_ao_original || { echo "expurgado, $INI não é o de antes" >&2; exit 1; }
echo "pacote instalado, executado e removido: $DEB"
