#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default: build/default) and checks
# it without installing it: its file list, the desktop entry, the AppStream description, lintian,
# and a start of the unpacked program with an empty home, which must set up its per-user folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

cmake --build "$build" >/dev/null
rm -f "$build"/tevra3_*.deb
if ! (cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1; then
    cat "$build/cpack.log" >&2
    exit 1
fi
deb=$(ls "$build"/tevra3_*_"$(dpkg --print-architecture)".deb)
echo "== package: $deb"

scratch=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected="./usr/bin/tevra3
./usr/bin/tevra3-instrument-sim
./usr/lib/tevra3/plugins/libtevra3viewer.so
./usr/share/applications/tevra3.desktop
./usr/share/doc/tevra3/changelog.gz
./usr/share/doc/tevra3/copyright
./usr/share/icons/hicolor/scalable/apps/tevra3.svg
./usr/share/man/man1/tevra3-instrument-sim.1.gz
./usr/share/man/man1/tevra3.1.gz
./usr/share/metainfo/tevra3.metainfo.xml
./usr/share/tevra3/Tevra.cfg
./usr/share/tevra3/default.cfg"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
if [ "$actual" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "the package's files differ from the expected list"
fi
# muparser, GDAL, libpq and SQLite are loaded on first use, not linked: their packages must be
# named all the same.
for dep in fonts-ipafont-gothic qt6-translations-l10n libqt6serialport6 libqt6sql6-sqlite libqt6charts6 \
    'libmuparser[0-9a-z]*' 'libgdal[0-9a-z]*' 'libpq[0-9]+' 'libsqlite3-[0-9]+'; do
    dpkg-deb -f "$deb" Depends | grep -qwE "$dep" || fail "no dependency on $dep"
done
dpkg-deb -f "$deb" Recommends | grep -qw libqt6sql6-psql || fail "does not recommend libqt6sql6-psql"
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
# Every start would pay for loading muparser, GDAL, libpq, SQLite and their libraries again: they
# are loaded on first use.
if readelf -d "$root/usr/bin/tevra3" | grep -qE 'NEEDED.*(libmuparser|libgdal|libpq|libsqlite)'; then
    fail "the program links muparser, GDAL, libpq or SQLite"
fi
# Nor the viewer's libraries: they come with its module, when a viewer first opens.
if readelf -d "$root/usr/bin/tevra3" | grep -qE 'NEEDED.*(Charts|Svg|Network)'; then
    fail "the program links the viewer's libraries"
fi
desktop-file-validate "$root/usr/share/applications/tevra3.desktop"
# The component id is the program's name; the project has no domain to build a reverse-domain id
# from (see the README).
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$root/usr/share/metainfo/tevra3.metainfo.xml" >/dev/null
lintian --fail-on error,warning "$deb" 2> >(grep -v "running with root privileges" >&2)

# The program sets up its per-user folder at start, before its first window; it is stopped once
# the files are there.
home=$scratch/home
mkdir "$home"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/tevra3" >"$scratch/log" 2>&1 &
pid=$!
user=$home/.local/share/tevra3
for _ in $(seq 100); do
    [ -f "$user/Tevra.cfg" ] && [ -f "$user/default.cfg" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null || { cat "$scratch/log" >&2; fail "the unpacked program ended early"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
for f in Tevra.cfg default.cfg; do
    cmp -s "$root/usr/share/tevra3/$f" "$user/$f" || fail "$f was not set up in $user"
done
[ -z "$(ls "$root/usr/bin" | grep -v '^tevra3')" ] || fail "files were written beside the program"

# The installed program finds the viewer's module in its own library folder.
HOME="$home" QT_QPA_PLATFORM=offscreen "$root/usr/bin/tevra3" --view "$scratch/none.dat" \
    >"$scratch/log" 2>&1 &
pid=$!
for _ in $(seq 100); do
    grep -q tevra3viewer "/proc/$pid/maps" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "$root/usr/lib/tevra3/plugins/libtevra3viewer.so" "/proc/$pid/maps" 2>/dev/null || {
    cat "$scratch/log" >&2
    fail "the unpacked program did not load the viewer's module"
}
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "== package checks passed"
