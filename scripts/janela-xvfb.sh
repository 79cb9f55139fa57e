#!/usr/bin/env bash
# Runs the window on a private Xvfb screen and works it as a person would:
# types the host and the database name, presses "Converter", waits for the
# completion box, keeps two screenshots and says how long the run took.
#
#   bash scripts/janela-xvfb.sh LUMETRA HOST BANCO PASTA_SAIDA
#
# LUMETRA is the program's path, or a name looked up in PATH as the desktop
# entry's Exec=lumetra is. The ODBC configuration comes from the caller's
# environment (ODBCSYSINI), or the system's without it.
# Writes PASTA_SAIDA/janela.png (the window at start), andamento.png (the
# window during the run) and conclusao.png (the screen with the completion
# box); prints
# "tempo_s=SECONDS" on success. Exits non-zero when the box never comes.
#
# LUMETRA_COMO_NO_MENU=1 starts the window as its desktop entry does
# (Exec=lumetra, found in PATH) with an environment of nothing but DISPLAY,
# HOME, a PATH holding LUMETRA's folder, ODBCSYSINI and, when set,
# LUMETRA_ESPERA_INSTRUCAO. When a failure box comes instead of the
# completion box, it keeps falha.png, prints "falha_s=SECONDS" and the
# window's record (its standard error, the message last), and exits 3.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "uso: $0 LUMETRA HOST BANCO PASTA_SAIDA" >&2
  exit 2
fi
case $1 in
  */*) LUMETRA=$(realpath "$1") ;;
  *) LUMETRA=$1 ;;  # started by name, through PATH
esac
HOST=$2
BANCO=$3
SAIDA=$4
ESPERA_S=${LUMETRA_ESPERA_S:-600}
mkdir -p "$SAIDA"

trabalho=$(mktemp -d)
xvfb_pid=""
lumetra_pid=""
encerrar() {
  [ -n "$lumetra_pid" ] && kill "$lumetra_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$trabalho"
}
trap encerrar EXIT

# A free display number, told by the server itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$trabalho/display" 2>"$trabalho/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do
  [ -s "$trabalho/display" ] && break
  sleep 0.1
done
[ -s "$trabalho/display" ] || { echo "Xvfb não iniciou" >&2; cat "$trabalho/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$trabalho/display")"

# Finds a window by its exact title, waiting up to $2 seconds.
janela() {
  local titulo=$1 limite=$2 id=""
  for _ in $(seq $((limite * 10))); do
    id=$(xdotool search --onlyvisible --name "^${titulo}\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

if [ "${LUMETRA_COMO_NO_MENU:-}" = 1 ]; then
  ambiente=(DISPLAY="$DISPLAY" HOME="$HOME" PATH="$(dirname "$LUMETRA"):/usr/local/bin:/usr/bin:/bin")
  [ -n "${ODBCSYSINI:-}" ] && ambiente+=(ODBCSYSINI="$ODBCSYSINI")
  [ -n "${LUMETRA_ESPERA_INSTRUCAO:-}" ] && ambiente+=(LUMETRA_ESPERA_INSTRUCAO="$LUMETRA_ESPERA_INSTRUCAO")
  env -i "${ambiente[@]}" "$(basename "$LUMETRA")" >"$trabalho/lumetra.log" 2>&1 &
else
  "$LUMETRA" >"$trabalho/lumetra.log" 2>&1 &
fi
lumetra_pid=$!
principal=$(janela 'Lumetra \(XPM -> Base64\)' 120) || { echo "a janela não abriu" >&2; cat "$trabalho/lumetra.log" >&2; exit 1; }
sleep 0.5
import -window "$principal" "$SAIDA/janela.png"

# The focus starts in the host field; Tab goes to the button, then to the
# database name.
xdotool windowfocus --sync "$principal"
xdotool type --delay 15 -- "$HOST"
xdotool key Tab Tab
xdotool type --delay 15 -- "$BANCO"
inicio=$(date +%s.%N)
xdotool mousemove --window "$principal" 61 79 click 1
# The walk under way (on a short table it may already be over).
sleep 1
import -window root "$SAIDA/andamento.png" 2>/dev/null || true

# The completion box, or the failure box (it carries the window's title).
caixa=""
falha=0
for _ in $(seq $((ESPERA_S * 10))); do
  caixa=$(xdotool search --onlyvisible --name '^Quintaval$' 2>/dev/null | head -n1 || true)
  [ -n "$caixa" ] && break
  if [ "$(xdotool search --onlyvisible --name '^Lumetra \(XPM -> Base64\)$' 2>/dev/null | wc -l)" -gt 1 ]; then
    falha=1
    break
  fi
  sleep 0.1
done
if [ "$falha" = 1 ]; then
  fim=$(date +%s.%N)
  awk -v a="$inicio" -v b="$fim" 'BEGIN { printf "falha_s=%.2f\n", b - a }'
  sleep 0.5
  import -window root "$SAIDA/falha.png" || true
  sed 's/^/registro: /' "$trabalho/lumetra.log"
  echo "a janela mostrou uma caixa de falha (tela em $SAIDA/falha.png)" >&2
  cat "$trabalho/lumetra.log" >&2
  exit 3
fi
if [ -z "$caixa" ]; then
  sleep 0.5
  import -window root "$SAIDA/conclusao.png" || true
  echo "a caixa de conclusão não apareceu (tela em $SAIDA/conclusao.png)" >&2
  cat "$trabalho/lumetra.log" >&2
  exit 1
fi
fim=$(date +%s.%N)
sleep 0.5
import -window root "$SAIDA/conclusao.png"
xdotool windowfocus --sync "$caixa" key Return
sleep 0.2
awk -v a="$inicio" -v b="$fim" 'BEGIN { printf "tempo_s=%.2f\n", b - a }'
