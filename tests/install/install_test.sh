#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the installed files, and
# builds two examples against them, one through pkg-config and one through the
# CMake package, then runs both on the simulated box.
#
#   install_test.sh BUILD_DIR SOURCE_DIR LIBDIR INCLUDEDIR DATADIR MANDIR DOCDIR
# (the last five as GNUInstallDirs gives them, relative to the prefix)
set -euo pipefail
build=$1 src=$2 libdir=$3 includedir=$4 datadir=$5 mandir=$6 docdir=$7

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }

# library with its SONAME and the usual links
lib="$prefix/$libdir"
[ "$(readlink "$lib/libtarvenix.so")" = libtarvenix.so.1 ] || fail "libtarvenix.so is not a link to libtarvenix.so.1"
real=$(readlink "$lib/libtarvenix.so.1") || fail "libtarvenix.so.1 is not a link"
[ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "libtarvenix.so.1 -> $real is not the library file"
readelf -d "$lib/$real" >"$tmp/dynamic"
grep -q 'Library soname: \[libtarvenix.so.1\]' "$tmp/dynamic" || fail "SONAME is not libtarvenix.so.1"
if grep -Eq 'RPATH|RUNPATH' "$tmp/dynamic"; then fail "installed library carries a run path"; fi

cmp -s "$src/library/tarvenix.h" "$prefix/$includedir/tarvenix.h" || fail "header not installed"
[ -f "$prefix/$mandir/man3/tarvenix.3" ] || fail "man page not installed"
# the SCPI server, its man page and its systemd units (ExecStart where it was installed)
if [ -x "$build/bin/tarvenix-scpid" ]; then
  [ -x "$prefix/bin/tarvenix-scpid" ] || fail "tarvenix-scpid not installed"
  [ -f "$prefix/$mandir/man8/tarvenix-scpid.8" ] || fail "tarvenix-scpid(8) not installed"
  [ -f "$prefix/lib/systemd/system/tarvenix-scpid.socket" ] || fail "tarvenix-scpid.socket not installed"
  grep -qx "ExecStart=$prefix/bin/tarvenix-scpid" "$prefix/lib/systemd/system/tarvenix-scpid.service" \
    || fail "tarvenix-scpid.service does not start $prefix/bin/tarvenix-scpid"
  "$prefix/bin/tarvenix-scpid" --version >"$tmp/scpid_version" || fail "installed tarvenix-scpid does not run"
  ldd "$prefix/bin/tarvenix-scpid" >"$tmp/ldd_scpid"
  grep -q "libtarvenix.so.1 => $prefix/bin/../$libdir/libtarvenix.so.1" "$tmp/ldd_scpid" \
    || fail "installed tarvenix-scpid does not load $lib/libtarvenix.so.1"
fi
cmp -s "$src/LICENSE" "$prefix/$docdir/LICENSE" || fail "LICENSE not in $docdir"
examples="$prefix/$docdir/examples"
for f in read_voltages.c outputs_and_ports.c triggered_sampling.c; do
  cmp -s "$src/examples/$f" "$examples/$f" || fail "example $f not in $docdir/examples"
done
for f in 004CA000.LCB 007CA000.LCB 007CA003.LCB 007CA004.LCB 012CA000.LCB; do
  cmp -s "$build/bin/$f" "$prefix/$datadir/tarvenix/$f" || fail "bitstream $f not in $datadir/tarvenix"
done

# the installed examples build through pkg-config, as in the README
export PKG_CONFIG_PATH="$lib/pkgconfig"
flags=$(pkg-config --cflags --libs tarvenix) || fail "pkg-config does not know tarvenix"
case "$flags" in *"-I$prefix/$includedir"*"-L$lib"*) ;; *) fail "pkg-config flags: $flags" ;; esac
cc -std=c99 -Wall -Wextra -Werror -o "$tmp/read_voltages" "$examples/read_voltages.c" $flags \
  || fail "example does not build through pkg-config"

# through find_package(Tarvenix)
cmake -S "$src/tests/install/consumer" -B "$tmp/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DTARVENIX_EXAMPLES="$examples" >"$tmp/consumer.log" 2>&1 \
  || { cat "$tmp/consumer.log"; fail "find_package(Tarvenix) project does not configure"; }
cmake --build "$tmp/consumer" >>"$tmp/consumer.log" 2>&1 || { cat "$tmp/consumer.log"; fail "find_package build"; }

# both programs load the installed library, not the one in the build tree
# (ldd into a file: grep -q would end the pipe early, and pipefail fail it)
LD_LIBRARY_PATH="$lib" ldd "$tmp/read_voltages" >"$tmp/ldd1"
grep -q "libtarvenix.so.1 => $lib/libtarvenix.so.1" "$tmp/ldd1" \
  || fail "pkg-config build does not load $lib/libtarvenix.so.1"
ldd "$tmp/consumer/outputs_and_ports" >"$tmp/ldd2"
grep -q "libtarvenix.so.1 => $lib/libtarvenix.so.1" "$tmp/ldd2" \
  || fail "find_package build does not load $lib/libtarvenix.so.1"

# and run on the simulated box with the installed bitstream files, which the
# installed library finds by itself: its data directory starts empty
run="$src/tests/examples/run_example.sh --box $src/tests/examples/examples.box"
LD_LIBRARY_PATH="$lib" $run --expect '^-> OK$' --expect '^AO1 set 2\.5000 V' -- "$tmp/read_voltages"
$run --bitstreams "$prefix/$datadir/tarvenix" --expect '^P0 <- A5h, P1 = 5Ah$' -- "$tmp/consumer/outputs_and_ports"
echo "install test passed"
