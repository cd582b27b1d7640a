#!/usr/bin/env bash
# package_test.sh SOURCE WORK BUILD: installs BUILD with cmake --install into WORK/prefix and runs the
# installed game; builds the two .deb files from SOURCE in WORK/build, unpacks them in WORK/root
# (nothing is installed on this machine), runs the unpacked game headless and checks that it found
# its pictures and levels beside itself, and runs lintian on both packages.
set -euo pipefail
src="$1"
work="$2"
current="$3"
prefix="$work/prefix"
build="$work/build"
debs="$work/debs"
root="$work/root"
home="$work/home"
jobs="$(nproc)"
if [ "$jobs" -gt 6 ]; then jobs=6; fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work"
rm -rf "$debs" "$root" "$home" "$prefix"
mkdir -p "$debs" "$root" "$home"

cat >"$work/script.txt" <<'SCRIPT'
wait 2.5
dump level
trace 1 2
wait 1
dump board
SCRIPT
echo "screenshot $work/game.png" >>"$work/script.txt"

# Runs an installed game on the script, its data in WORK/home/xdg, from a folder without the sources;
# checks that it used the files under $2.
runGame() {
  rm -rf "$home"
  mkdir -p "$home"
  (cd "$home" && env -u PELLIX_PACKAGE_DIR HOME="$home" XDG_DATA_HOME="$home/xdg" SDL_AUDIODRIVER=dummy \
    "$1" --headless --script "$work/script.txt" --scene Offline --seed 1) >"$work/game.out" 2>"$work/game.err" ||
    { cat "$work/game.err"; fail "the game in $1 failed"; }
  cat "$work/game.out"
  local log="$home/xdg/pellix/pellix.log"
  [ -f "$log" ] || fail "no log in the XDG data home"
  grep -qx "Package folder: $2" "$log" || { grep 'Package folder' "$log"; fail "the game did not use its own files"; }
  grep -q '"level_id":1' "$work/game.out" || fail "level 1 did not load"
  [ -f "$home/xdg/pellix/db_tessaro.db" ] || fail "the level database was not copied to the data folder"
  if grep -E 'Picture missing|Font|cannot read|not found' "$log"; then fail "the game missed some of its files"; fi
  [ "$(stat -c %s "$work/game.png")" -gt 20000 ] || fail "the screenshot is empty"
  # Level 1's wheel is چ ب ه: buttons 1 and 2 spell its column word "به".
  grep -q '"ب"' "$work/game.out" || fail "the traced word did not reach the board"
}

echo "== cmake --install of this build"
cmake --install "$current" --prefix "$prefix" --component game >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
for f in bin/pellix share/pellix/data/db_tessaro.db share/pellix/assets/pictures/coin.png \
  share/applications/pellix.desktop share/icons/hicolor/scalable/apps/pellix.svg; do
  [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done
runGame "$prefix/bin/pellix" "$prefix/share/pellix"

echo "== building the packages ($jobs jobs)"
cmake -S "$src" -B "$build" -DPELLIX_PACKAGE=ON -DPELLIX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DPELLIX_PARTS="platform;kit;puzzle;board;coins;game;shell;online;account;app;server" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure"; }
cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -60 "$work/build.log"; fail "build"; }
(cd "$build" && cpack -G DEB -B "$debs") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
game="$(ls "$debs"/pellix_*.deb)"
server="$(ls "$debs"/pellix-server_*.deb)"
echo "$game"
echo "$server"

echo "== dependencies as dpkg-shlibdeps found them"
gameDeps="$(dpkg-deb -f "$game" Depends)"
serverDeps="$(dpkg-deb -f "$server" Depends)"
echo "pellix: $gameDeps"
echo "pellix-server: $serverDeps"
for lib in libc6 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libharfbuzz0b libfribidi0 libcurl4 libsqlite3-0; do
  grep -q "$lib" <<<"$gameDeps" || fail "pellix does not depend on $lib"
done
for lib in adduser libc6 libsqlite3-0 libssl3; do
  grep -q "$lib" <<<"$serverDeps" || fail "pellix-server does not depend on $lib"
done
grep -q "libsdl2" <<<"$serverDeps" && fail "pellix-server depends on SDL"

echo "== files where the conventions put them"
gameFiles="$(dpkg-deb -c "$game" | awk '{print $6}')"
serverFiles="$(dpkg-deb -c "$server" | awk '{print $6}')"
for f in ./usr/games/pellix ./usr/share/pellix/data/db_tessaro.db ./usr/share/pellix/assets/fonts/Vazirmatn-Regular.ttf \
  ./usr/share/pellix/assets/pictures/coin.png ./usr/share/pellix/assets/sounds/tap.ogg \
  ./usr/share/applications/pellix.desktop ./usr/share/icons/hicolor/scalable/apps/pellix.svg \
  ./usr/share/doc/pellix/copyright; do
  grep -qx -- "$f" <<<"$gameFiles" || fail "pellix lacks $f"
done
for f in ./usr/bin/pellix-server ./usr/lib/systemd/system/pellix-server.service ./etc/default/pellix-server \
  ./usr/share/pellix-server/db_tessaro.db ./usr/share/doc/pellix-server/copyright; do
  grep -qx -- "$f" <<<"$serverFiles" || fail "pellix-server lacks $f"
done
controlFiles="$(dpkg-deb --ctrl-tarfile "$server" | tar -t)"
grep -qx './postinst' <<<"$controlFiles" || fail "pellix-server has no postinst"

echo "== the unpacked game on its own files"
dpkg-deb -x "$game" "$root"
dpkg-deb -x "$server" "$root"
unit="$root/usr/lib/systemd/system/pellix-server.service"
grep -qx 'User=pellix-server' "$unit" || fail "the unit does not run as pellix-server"
grep -qx 'StateDirectory=pellix-server' "$unit" || fail "the unit keeps no store under /var/lib"
grep -q -- '--levels /usr/share/pellix-server/db_tessaro.db' "$unit" || fail "the unit's levels are not the package's"
# No data folder given: the game keeps its data in the XDG data home. The source tree is not
# reachable from here: a package build has no fallback to it, and the working folder is elsewhere.
runGame "$root/usr/games/pellix" "$root/usr/share/pellix"

echo "== lintian"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
status=0
lintian --fail-on error --tag-display-limit 0 "$game" "$server" >"$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || echo "(no tags)"
[ "$status" -eq 0 ] || fail "lintian found errors"
echo "== the packages are good"
