#!/usr/bin/env bash
# The package's driver registration (debian/registro-odbc), run as its
# maintainer scripts run it, on a private odbcinst.ini (ODBCSYSINI) with the
# real odbcinst and FreeTDS's real library:
#
#   bash tests/debian/registro-odbc.sh REGISTRO_ODBC BIBLIOTECA_FREETDS
#
# For every starting file of the table: what is registered (or that nothing
# is), that a second run changes nothing, and that taking it back leaves the
# file as it was, byte for byte (a missing file missing again). Then the
# driver leaving, a count shared with another package, and a section changed
# or added by someone else.
set -euo pipefail
REGISTRO=$(realpath "$1")
FREETDS=$2
[ -e "$FREETDS" ] || { echo "biblioteca do FreeTDS ausente: $FREETDS" >&2; exit 1; }
OUTRA=$(find /usr/lib -name libsqlite3odbc.so -path '*odbc*' | head -n1)  # any existing library

pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT
export ODBCSYSINI=$pasta/ini ODBCINI=$pasta/ini/odbc.ini
INI=$ODBCSYSINI/odbcinst.ini
ESTADO=$pasta/estado/registro-odbc
falhas=0
falhar() { echo "FALHA ($caso): $*" >&2; falhas=$((falhas + 1)); }

registrar() { sh "$REGISTRO" registrar "$ESTADO" "$1" >"$pasta/saida" 2>&1 || falhar "registrar saiu com $?: $(cat "$pasta/saida")"; }
retirar() { sh "$REGISTRO" retirar "$ESTADO" >"$pasta/saida" 2>&1 || falhar "retirar saiu com $?: $(cat "$pasta/saida")"; }

# The section as the package writes it.
secao() { printf '[SQL Native Client]\nDescription=%s\nDriver=%s\nUsageCount=1\n\n' "$2" "$1"; }
FREETDS_DESC="FreeTDS (tdsodbc), registrado para o Lumetra"
MS17_DESC="Microsoft ODBC Driver 17 for SQL Server, registrado para o Lumetra"

CANONICO=$'[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=libtdsodbc.so\nSetup=libtdsS.so\nCPTimeout=\nCPReuse=\nUsageCount=1\n\n'
A_MAO=$'# escrito à mão\n[FreeTDS]\nDescription\t= TDS driver (Sybase/MS SQL)\nDriver\t\t= libtdsodbc.so\n\n; outro\n[Meu]\nDriver = /x/y.so'

# caso | starting file (AUSENTE: none) | FreeTDS library given | what gets added (empty: nothing)
while IFS='|' read -r caso inicio biblioteca esperado; do
  rm -rf "$pasta/ini" "$pasta/estado"
  mkdir -p "$pasta/ini"
  : >"$ODBCINI"
  case $inicio in
    AUSENTE) ;;
    *) eval "conteudo=\"$inicio\""; printf '%b' "$conteudo" >"$INI" ;;
  esac
  [ -e "$INI" ] && cp "$INI" "$pasta/antes"
  eval "biblioteca=\"$biblioteca\""
  registrar "$biblioteca"
  # The file as expected: what it was (a blank line closing it), then the section.
  if [ -n "$esperado" ]; then
    {
      if [ -e "$pasta/antes" ] && [ -s "$pasta/antes" ]; then
        cat "$pasta/antes"
        case $(tail -c 2 "$pasta/antes" | od -An -c | tr -d ' ') in
          '\n\n') ;;
          *'\n') printf '\n' ;;
          *) printf '\n\n' ;;
        esac
      fi
      eval "$esperado"
    } >"$pasta/esperado"
    cmp -s "$INI" "$pasta/esperado" || falhar "odbcinst.ini depois de registrar: $(diff "$pasta/esperado" "$INI" || true)"
    odbcinst -q -d -n "SQL Native Client" >/dev/null 2>&1 || falhar "odbcinst não lê a seção"
  elif [ -e "$pasta/antes" ]; then
    cmp -s "$INI" "$pasta/antes" || falhar "odbcinst.ini mudou sem registro: $(diff "$pasta/antes" "$INI" || true)"
  else
    [ ! -e "$INI" ] || falhar "odbcinst.ini criado sem registro"
  fi
  cp "$INI" "$pasta/depois" 2>/dev/null || rm -f "$pasta/depois"
  registrar "$biblioteca"
  if [ -e "$pasta/depois" ]; then cmp -s "$INI" "$pasta/depois" || falhar "a segunda vez mudou odbcinst.ini"; fi
  retirar
  if [ -e "$pasta/antes" ]; then
    cmp -s "$INI" "$pasta/antes" || falhar "retirado, odbcinst.ini não voltou: $(diff "$pasta/antes" "$INI" || true)"
  else
    [ ! -e "$INI" ] || falhar "retirado, odbcinst.ini ficou: $(od -c "$INI" | head -3)"
  fi
  rm -f "$pasta/antes"
  echo "ok: $caso"
done <<'CASOS'
FreeTDS escrito pelo odbcinst|$CANONICO|$FREETDS|secao "$FREETDS" "$FREETDS_DESC"
escrito à mão, sem fim de linha|$A_MAO|$FREETDS|secao "$FREETDS" "$FREETDS_DESC"
com um só fim de linha|[FreeTDS]\nDriver = libtdsodbc.so\n|$FREETDS|secao "$FREETDS" "$FREETDS_DESC"
sem arquivo|AUSENTE|$FREETDS|secao "$FREETDS" "$FREETDS_DESC"
arquivo vazio||$FREETDS|secao "$FREETDS" "$FREETDS_DESC"
um nome da lista já registrado (outra caixa)|${CANONICO}[sql server]\nDriver=/x.so\n\n|$FREETDS|
o primeiro nome da lista já registrado|${CANONICO}[SQL Server Native Client 11.0]\nDriver=$FREETDS\n\n|$FREETDS|
o próprio nome do registro já escrito por outro|[SQL Native Client]\nDescription=meu\nDriver=/x.so\n\n|$FREETDS|
driver da Microsoft 17 antes do FreeTDS|${CANONICO}[ODBC Driver 17 for SQL Server]\nDescription=Microsoft ODBC Driver 17 for SQL Server\nDriver=$OUTRA\nUsageCount=1\n\n|$FREETDS|secao "$OUTRA" "$MS17_DESC"
driver da Microsoft 18 sem biblioteca: FreeTDS|${CANONICO}[ODBC Driver 18 for SQL Server]\nDriver=/opt/nada/libmsodbcsql-18.so\n\n|$FREETDS|secao "$FREETDS" "$FREETDS_DESC"
nenhum driver instalado|$CANONICO|/nao/existe/libtdsodbc.so|
nenhum driver, sem arquivo|AUSENTE|/nao/existe/libtdsodbc.so|
CASOS

# The driver leaves (its library gone, a trigger runs the postinst): the
# section goes with it; it comes back, and so does the section.
caso="o driver sai e volta"
rm -rf "$pasta/ini" "$pasta/estado"; mkdir -p "$pasta/ini"
printf '%s' "$CANONICO" >"$INI"; cp "$INI" "$pasta/antes"
registrar "$FREETDS"
registrar /nao/existe/libtdsodbc.so
cmp -s "$INI" "$pasta/antes" || falhar "o driver saiu e a seção ficou"
registrar "$FREETDS"
grep -qxF "Driver=$FREETDS" "$INI" || falhar "o driver voltou e não foi registrado"
retirar
cmp -s "$INI" "$pasta/antes" || falhar "retirado depois da volta"
echo "ok: $caso"

# Microsoft's driver arrives after FreeTDS was registered: ours now names it.
caso="o driver da Microsoft chega depois"
rm -rf "$pasta/ini" "$pasta/estado"; mkdir -p "$pasta/ini"
printf '%s' "$CANONICO" >"$INI"; cp "$INI" "$pasta/antes"
registrar "$FREETDS"
printf '[ODBC Driver 17 for SQL Server]\nDriver=%s\n\n' "$OUTRA" >>"$INI"
printf '%s[ODBC Driver 17 for SQL Server]\nDriver=%s\n\n' "$CANONICO" "$OUTRA" >"$pasta/antes"
registrar "$FREETDS"
[ "$(odbcinst -q -d -n "SQL Native Client" | sed -n 's/^Driver=//p')" = "$OUTRA" ] || falhar "não passou ao driver da Microsoft"
retirar
cmp -s "$INI" "$pasta/antes" || falhar "retirado: $(diff "$pasta/antes" "$INI" || true)"
echo "ok: $caso"

# Another package registers the same name with odbcinst (count 2): taking
# ours back only lowers the count.
caso="contagem de uso compartilhada"
rm -rf "$pasta/ini" "$pasta/estado"; mkdir -p "$pasta/ini"
printf '%s' "$CANONICO" >"$INI"
registrar "$FREETDS"
printf '[SQL Native Client]\nDescription=%s\nDriver=%s\n' "$FREETDS_DESC" "$FREETDS" >"$pasta/modelo"
odbcinst -i -d -f "$pasta/modelo" >/dev/null 2>&1
retirar
[ "$(odbcinst -q -d -n "SQL Native Client" | sed -n 's/^UsageCount=//p')" = 1 ] || falhar "a contagem não ficou em 1"
echo "ok: $caso"

# Someone changes our section, or appends another after it: a changed one
# is left alone; behind an appended one ours goes and the other stays.
caso="seção mudada por outro"
rm -rf "$pasta/ini" "$pasta/estado"; mkdir -p "$pasta/ini"
printf '%s' "$CANONICO" >"$INI"
registrar "$FREETDS"
sed -i "s|^Driver=$FREETDS\$|Driver=/outro/driver.so|" "$INI"; cp "$INI" "$pasta/mudado"
retirar
cmp -s "$INI" "$pasta/mudado" || falhar "a seção mudada foi mexida"
echo "ok: $caso"
caso="outra seção depois da nossa"
rm -rf "$pasta/ini" "$pasta/estado"; mkdir -p "$pasta/ini"
printf '%s' "$CANONICO" >"$INI"
registrar "$FREETDS"
printf '[Depois]\nDriver=/d.so\n\n' >>"$INI"
retirar
[ "$(cat "$INI")" = "$(printf '%s[Depois]\nDriver=/d.so\n' "$CANONICO")" ] || falhar "$(cat "$INI")"
echo "ok: $caso"

[ "$falhas" -eq 0 ] || { echo "$falhas falhas" >&2; exit 1; }
echo "registro do driver ODBC: todos os casos"
