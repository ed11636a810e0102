#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop user
# gets: the programs (running from the prefix without LD_LIBRARY_PATH), their
# man pages, the desktop entry and icon, the shipped box files, the Python
# package's program, and the state directory the installed library writes to.
#
#   programs_test.sh BUILD_DIR SOURCE_DIR BINDIR DATADIR MANDIR LIBDIR PYTHONDIR STATE_DIR
# (directories as GNUInstallDirs gives them, relative to the prefix; STATE_DIR absolute)
set -euo pipefail
build=$1 src=$2 bindir=$3 datadir=$4 mandir=$5 libdir=$6 pythondir=$7 state=$8

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
bin="$prefix/$bindir"

# programs and man pages
for p in quorin-term tarvenix tarvenix-plot; do
  [ -x "$bin/$p" ] || fail "$bindir/$p not installed"
done
gui=0
[ -x "$build/bin/quorin" ] && gui=1
if [ $gui = 1 ]; then [ -x "$bin/quorin" ] || fail "$bindir/quorin not installed"; fi
for m in quorin quorin-term; do
  [ -f "$prefix/$mandir/man1/$m.1" ] || fail "man page $m(1) not installed"
done
groff -t -man -Tutf8 -rLL=78n -ww "$prefix/$mandir/man1/quorin.1" >"$tmp/man.txt" 2>"$tmp/man.err"
if [ -s "$tmp/man.err" ]; then cat "$tmp/man.err"; fail "quorin(1) formats with warnings"; fi
grep -q 'quorin-term' "$tmp/man.txt" || fail "quorin(1) does not describe quorin-term"

# desktop entry and icon
if [ $gui = 1 ]; then
  desktop="$prefix/$datadir/applications/quorin.desktop"
  [ -f "$desktop" ] || fail "desktop entry not installed"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects quorin.desktop"
  fi
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$prefix/$datadir/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon.svg not installed"
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$bin/$exe" ] || fail "the desktop entry starts $exe, which is not installed"
fi

# the shipped box files, byte for byte
for f in "$src"/boxes/*.box; do
  cmp -s "$f" "$prefix/$datadir/tarvenix/boxes/$(basename "$f")" || fail "box file $(basename "$f") not installed"
done

# quorin-term from the prefix (run path, installed bitstreams), on the shipped
# default box: a sampling with a trigger, and the plot of its files
mkdir -p "$tmp/data" "$tmp/work" "$tmp/state" "$tmp/config"
run_term() {
  (cd "$tmp/work" && env -u LD_LIBRARY_PATH -u TARVENIX_TRACE TARVENIX_BACKEND=sim TARVENIX_DIR="$tmp/data/" \
     XDG_STATE_HOME="$tmp/state" XDG_CONFIG_HOME="$tmp/config" TARVENIX_SIM_BOX="$1" "$bin/quorin-term") \
     >"$tmp/term.out" 2>&1
}
printf 'y\ncommand\n$ 50\nexit\nexit\nn\n' | run_term "$prefix/$datadir/tarvenix/boxes/default.box" \
  || { cat "$tmp/term.out"; fail "installed quorin-term failed"; }
grep -q 'samples saved to files' "$tmp/term.out" || { cat "$tmp/term.out"; fail "no sampling on the default box"; }
# the installed box file's EEPROM went to the user's state directory, not beside it
[ -f "$tmp/state/tarvenix/boxes/default.eeprom" ] || fail "the installed box's EEPROM image is not in the state directory"
[ ! -e "$prefix/$datadir/tarvenix/boxes/default.eeprom" ] || fail "an EEPROM image was written among the installed box files"
# each shipped case shows what it is for, through the automatic setup:
# box file, a line that must come, a line that must not
while IFS='|' read -r box want unwanted; do
  rm -rf "$tmp/data" && mkdir "$tmp/data"
  printf 'y\nexit\nn\n' | run_term "$prefix/$datadir/tarvenix/boxes/$box" || { cat "$tmp/term.out"; fail "$box: quorin-term failed"; }
  grep -Eq -- "$want" "$tmp/term.out" || { cat "$tmp/term.out"; fail "$box: no line matches $want"; }
  if grep -Eq -- "$unwanted" "$tmp/term.out"; then cat "$tmp/term.out"; fail "$box: a line matches $unwanted"; fi
done <<'CASES'
older.box|^ -> OK$|FATAL
no-box.box|Search device on I/O address 378h \.\.\.  --> not found|^ -> OK$
no-answer.box|FATAL ERROR, Tarvenix not ready|^ -> OK$
output-only-port.box|^ -> OK$|bi-directional
drifting.box|^ -> OK$|FATAL
CASES
if /usr/bin/python3 -c 'import numpy, matplotlib' 2>/dev/null; then
  (cd "$tmp/work" && MPLBACKEND=Agg MPLCONFIGDIR="$tmp/config" "$bin/tarvenix-plot" CH0TIME.DAT CH0VOLT.DAT -o plot.png) \
    || fail "tarvenix-plot failed"
  [ -s "$tmp/work/plot.png" ] || fail "tarvenix-plot wrote no PNG"
fi

# the installed library keeps its files in the state directory, not in <prefix>/lib:
# asked as a user who may not create it, so that the check makes nothing
probe=(/usr/bin/python3 -c 'import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
buf = ctypes.create_string_buffer(300)
lib.GetTarvenixDllDir(buf, len(buf))
print(buf.value.decode())' "$prefix/$libdir/libtarvenix.so.1")
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$tmp"
  probe=(setpriv --reuid=65534 --regid=65534 --clear-groups "${probe[@]}")
fi
answer=$(env -u TARVENIX_DIR "${probe[@]}") || fail "the installed library does not load"
[ "$answer" = "$state/" ] || fail "the installed library's data directory is '$answer', not $state/"
echo "programs install test passed"
