#!/usr/bin/env bash
# Builds the Debian package from a build for the prefix /usr (a build folder
# of its own, without tests), then checks its control data, dependencies and
# contents, and runs the quorin-term it holds on the simulated box from the
# extracted files (no root needed). With DEB_TEST_INSTALL=1 and root it also
# installs it with apt, runs it from /usr and removes it again.
#
#   deb_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

build="$work/deb-build"
mkdir -p "$build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTARVENIX_BUILD_TESTS=OFF -DTARVENIX_BUILD_BENCH=OFF -DTARVENIX_BUILD_EXAMPLES=OFF >"$work/deb-configure.log" 2>&1 \
  || { cat "$work/deb-configure.log"; fail "configure for /usr"; }
cmake --build "$build" >"$work/deb-build.log" 2>&1 || { tail -50 "$work/deb-build.log"; fail "build"; }
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$build"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no .deb"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
echo "package: $(basename "$deb")"

# control data
dpkg-deb -f "$deb" Package Version Architecture Depends >"$work/control"
cat "$work/control"
grep -qx 'Package: tarvenix' "$work/control" || fail "package name"
grep -qx "Architecture: $arch" "$work/control" || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 libqt6core6 libedit2 libzip4; do
  case ", $depends," in *", $d "*|*", $d,"*) ;; *) fail "Depends lacks $d: $depends" ;; esac
done
if [ -x "$build/bin/quorin" ]; then
  case "$depends" in *libqt6widgets6*) ;; *) fail "Depends lacks libqt6widgets6: $depends" ;; esac
fi
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control-files"
grep -q '^\./postinst$' "$work/control-files" || fail "no postinst (state directory)"

# contents
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/quorin-term /usr/bin/tarvenix /usr/bin/tarvenix-plot \
         "/usr/lib/$multiarch/libtarvenix.so.1.0" /usr/include/tarvenix.h \
         /usr/share/tarvenix/007CA003.LCB /usr/share/tarvenix/boxes/default.box \
         /usr/share/man/man1/quorin.1 /usr/share/man/man3/tarvenix.3 \
         /usr/share/doc/tarvenix/copyright /usr/lib/udev/rules.d/60-tarvenix-parport.rules \
         /usr/lib/python3/dist-packages/tarvenix/box.py; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
if [ -x "$build/bin/quorin" ]; then
  for f in /usr/bin/quorin /usr/share/applications/quorin.desktop /usr/share/icons/hicolor/scalable/apps/quorin.svg; do
    grep -qx "$f" "$work/contents" || fail "the package lacks $f"
  done
fi
if grep -Eq '^/usr/local|/tests?/|\.eeprom$|__pycache__' "$work/contents"; then
  grep -E '^/usr/local|/tests?/|\.eeprom$|__pycache__' "$work/contents"; fail "the package holds files it should not"
fi

# the package's own quorin-term on the simulated box, extracted
root="$work/deb-root"
rm -rf "$root" && mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
mkdir -p "$work/deb-data" "$work/deb-work" "$work/deb-home"
(cd "$work/deb-work" && printf 'y\ncommand\nG 1 F3\n$ 50\nexit\nexit\nn\n' |
  env -u TARVENIX_SIM_BOX -u TARVENIX_TRACE TARVENIX_BACKEND=sim TARVENIX_DIR="$work/deb-data/" \
      HOME="$work/deb-home" XDG_STATE_HOME="$work/deb-home/state" XDG_CONFIG_HOME="$work/deb-home/config" \
      LD_LIBRARY_PATH="$root/usr/lib/$multiarch" "$root/usr/bin/quorin-term") >"$work/deb-term.out" 2>&1 \
  || { cat "$work/deb-term.out"; fail "the extracted quorin-term failed"; }
ldd "$root/usr/bin/quorin-term" >/dev/null
grep -q 'samples saved to files' "$work/deb-term.out" || { cat "$work/deb-term.out"; fail "no sampling"; }
grep -Eq 'MUX: F3 +VOLTAGE: 0\.(29|30)' "$work/deb-term.out" || { cat "$work/deb-term.out"; fail "in3 does not read 0.3 V"; }

if [ "${DEB_TEST_INSTALL:-0}" = 1 ] && [ "$(id -u)" = 0 ]; then
  apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt install ./$(basename "$deb")"; }
  [ -d /var/lib/tarvenix ] && [ "$(stat -c %G:%a /var/lib/tarvenix)" = lp:2775 ] || fail "/var/lib/tarvenix is not lp:2775"
  (cd "$work/deb-work" && printf 'y\ncommand\n$ 50\nexit\nexit\nn\n' |
    env -u TARVENIX_SIM_BOX -u TARVENIX_DIR TARVENIX_BACKEND=sim HOME="$work/deb-home" \
        XDG_STATE_HOME="$work/deb-home/state" XDG_CONFIG_HOME="$work/deb-home/config" /usr/bin/quorin-term) \
    >"$work/deb-term2.out" 2>&1 || { cat "$work/deb-term2.out"; fail "the installed quorin-term failed"; }
  grep -q 'samples saved to files' "$work/deb-term2.out" || { cat "$work/deb-term2.out"; fail "no sampling from /usr"; }
  [ -f /var/lib/tarvenix/TARVENIX.PAR ] || fail "the setup did not store TARVENIX.PAR in /var/lib/tarvenix"
  apt-get purge -y -q tarvenix >>"$work/apt.log" 2>&1 || fail "apt purge"
  echo "installed with apt, ran from /usr, purged"
fi
echo "Debian package test passed"
