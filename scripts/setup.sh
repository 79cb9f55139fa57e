#!/usr/bin/env bash
# Installs the Debian packages Lumetra needs, by purpose:
#
#   bash scripts/setup.sh programa   building and running the program
#   bash scripts/setup.sh testes     the program, plus the tests, benchmarks, fuzzing and the demo
#   bash scripts/setup.sh pacote     the program, plus building and checking its Debian package
#   bash scripts/setup.sh            all of the above
#
# The tests also need tedious, from the npm registry (see below).
# Safe to run again: only what is missing is installed. The tests start
# PostgreSQL servers of their own, so only the server's programs are installed:
# no system cluster is created, and none is started.
set -euo pipefail

PROGRAMA=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  zlib1g-dev libjpeg62-turbo-dev
  unixodbc unixodbc-dev
  libsqlite3-dev nettle-dev
  fonts-wine
)
TESTES=(
  libgtest-dev libbenchmark-dev
  libjpeg-turbo-progs libsqliteodbc odbc-postgresql tdsodbc sqlite3
  clang libclang-rt-14-dev
  python3 imagemagick libxpm-dev
  freetds-bin tdsodbc python3-tds
  xvfb xdotool x11-utils
)
PACOTE=(
  dpkg-dev debhelper lintian desktop-file-utils appstream
)

grupos=("$@")
[ "${#grupos[@]}" -gt 0 ] || grupos=(programa testes pacote)
pacotes=("${PROGRAMA[@]}")
servidor_pg=""
for g in "${grupos[@]}"; do
  case $g in
    programa) ;;
    testes) pacotes+=("${TESTES[@]}"); servidor_pg=sim ;;
    pacote) pacotes+=("${PACOTE[@]}") ;;
    *) echo "uso: $0 [programa|testes|pacote]..." >&2; exit 2 ;;
  esac
done

instalado() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
faltam=()
for p in "${pacotes[@]}"; do
  instalado "$p" || faltam+=("$p")
done

# The tests also take tedious (Node's TDS client) from the npm registry, at the
# versions tests/tds/package-lock.json pins, into tests/tds/node_modules, with
# the machine's Node.js and npm (Debian's, on a machine that has none). Done
# again only when the lock file changed since the last install.
node_testes=""
case " ${grupos[*]} " in *" testes "*)
  node_testes=sim
  command -v node >/dev/null && command -v npm >/dev/null || faltam+=(nodejs npm) ;;
esac
instalar_node_testes() {
  [ -n "$node_testes" ] || return 0
  local pasta carimbo trava
  pasta="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/tds"
  carimbo="$pasta/node_modules/.lumetra-lock"
  trava=$(sha256sum < "$pasta/package-lock.json")
  if [ -f "$carimbo" ] && [ "$(cat "$carimbo")" = "$trava" ]; then
    return 0
  fi
  (cd "$pasta" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  printf '%s\n' "$trava" > "$carimbo"
}
# Any PostgreSQL server version will do (tests/comum takes the newest).
if [ -n "$servidor_pg" ] && compgen -G '/usr/lib/postgresql/*/bin/initdb' >/dev/null; then
  servidor_pg=""
fi
[ "${#faltam[@]}" -gt 0 ] || [ -n "$servidor_pg" ] || { instalar_node_testes; exit 0; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q

if [ -n "$servidor_pg" ]; then
  # The server package of the distribution's default version (what the
  # "postgresql" metapackage would pull in), without the metapackage.
  servidor=$(apt-cache show postgresql | sed -n 's/^Depends:.*\(postgresql-[0-9][0-9]*\).*/\1/p' | head -n1)
  [ -n "$servidor" ] || { echo "pacote do servidor PostgreSQL não encontrado" >&2; exit 1; }
  # postgresql-common makes and starts a "main" cluster when a server version
  # is first installed, unless told otherwise before; its configuration reads
  # this folder.
  $SUDO mkdir -p /etc/postgresql-common/createcluster.d
  printf '# Lumetra: the tests start PostgreSQL servers of their own.\ncreate_main_cluster = false\n' |
    $SUDO tee /etc/postgresql-common/createcluster.d/lumetra.conf >/dev/null
  faltam+=("$servidor")
fi

$SUDO apt-get install -y -q --no-install-recommends "${faltam[@]}"
instalar_node_testes
