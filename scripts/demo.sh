#!/usr/bin/env bash
# The main job, on the demonstration database: installs what is missing,
# builds the program (or takes the one given, with lumetra-foto beside it:
# bash scripts/demo.sh /usr/bin/lumetra), makes a SQLite database of real
# photos (most in the old form, some already converted) reached through the
# SQLite ODBC driver registered as "SQL Server" in a private ODBC
# configuration under var/demo/ (the system's own is never touched), and runs
# the window on it.
#
# With a display: opens the window and says what to type.
# Without one ($DISPLAY empty): runs the same window on Xvfb, types the two
# fields and presses "Converter" as a person would, waits for the completion
# box, keeps screenshots in var/demo/ and says how many rows were converted
# and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$(pwd)
DEMO=$RAIZ/var/demo
BANCO=$DEMO/fotos.db

echo "== instalando o que falta"
bash scripts/setup.sh testes

if [ $# -ge 1 ]; then
  # A program built elsewhere (the installed package: /usr/bin/lumetra), with
  # its companion beside it.
  LUMETRA=$(realpath "$1")
  LUMETRA_FOTO=$(dirname "$LUMETRA")/lumetra-foto
  [ -x "$LUMETRA" ] && [ -x "$LUMETRA_FOTO" ] || { echo "uso: $0 [LUMETRA] (com lumetra-foto ao lado)" >&2; exit 2; }
else
  echo "== compilando"
  CONSTRUCAO=${LUMETRA_CONSTRUCAO:-build}  # the build folder, shared with scripts/test.sh
  cmake -S . -B "$CONSTRUCAO" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$CONSTRUCAO" -j"$(nproc)" --target lumetra lumetra-foto >/dev/null
  LUMETRA=$(realpath "$CONSTRUCAO")/app/lumetra
  LUMETRA_FOTO=$(realpath "$CONSTRUCAO")/app/foto/lumetra-foto
fi

echo "== fotos reais (var/corpus)"
bash scripts/corpus.sh var/corpus "$LUMETRA_FOTO"

echo "== banco de demonstração"
mkdir -p "$DEMO"
python3 scripts/banco-demo.py var/corpus "$BANCO" "$LUMETRA_FOTO"

# The program looks only for SQL Server drivers by name; here the SQLite
# driver answers to the last name of its list.
DRIVER=$(find /usr/lib -name libsqlite3odbc.so -path '*odbc*' 2>/dev/null | head -n1)
[ -n "$DRIVER" ] || { echo "driver ODBC do SQLite não encontrado (libsqliteodbc)" >&2; exit 1; }
printf '[SQL Server]\nDescription=SQL Server (SQLite, demonstração)\nDriver=%s\n' "$DRIVER" >"$DEMO/odbcinst.ini"
: >"$DEMO/odbc.ini"
export ODBCSYSINI=$DEMO ODBCINI=$DEMO/odbc.ini

antigas() { sqlite3 "$BANCO" "SELECT count(*) FROM Foto WHERE Valor IS NULL OR substr(Valor, 1, 4) <> '/9j/'"; }
total=$(sqlite3 "$BANCO" "SELECT count(*) FROM Foto")
antes=$(antigas)

if [ -n "${DISPLAY:-}" ]; then
  cat <<FIM

== a janela vai abrir; digite nos dois campos:
   Host SQL Server:   localhost        (qualquer texto não vazio)
   Nome Banco Dados:  $BANCO
   e pressione "Converter". Feche a janela ao terminar.
FIM
  "$LUMETRA"
  tempo=""
else
  echo "== sem tela: a mesma janela no Xvfb, operada com xdotool"
  saida=$(bash scripts/janela-xvfb.sh "$LUMETRA" localhost "$BANCO" "$DEMO")
  tempo=$(sed -n 's/^tempo_s=//p' <<<"$saida")
fi

depois=$(antigas)
echo
echo "== resultado"
echo "   fotos na tabela:         $total"
echo "   no formato antigo antes: $antes, depois: $depois"
echo "   convertidas nesta vez:   $((antes - depois))"
[ -n "$tempo" ] && echo "   tempo da conversão:      ${tempo} s (do clique em \"Converter\" à caixa de conclusão)"
if [ -z "${DISPLAY:-}" ]; then
  echo "   capturas de tela:        var/demo/janela.png, var/demo/andamento.png, var/demo/conclusao.png"
fi
echo "   ver uma foto convertida:"
echo "     sqlite3 var/demo/fotos.db \"SELECT Valor FROM Foto WHERE Id = 1\" | base64 -d > foto1.jpg"
