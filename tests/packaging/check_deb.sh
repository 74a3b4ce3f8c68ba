#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build folder and checks what it holds: the programs,
# the desktop files and every icon, nothing outside /usr, and dependencies that were
# computed from the binaries.
# Usage: check_deb.sh BUILD-FOLDER [EXTRA-FILE…]
set -euo pipefail
. "$(dirname "$0")/require_tools.sh"
require cpack dpkg-deb dpkg-shlibdeps
build=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
deb=$(ls "$out"/tallowin_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's/ ->.*//' >"$out/files"

id=com.tallowin.app
expected=(
  ./usr/bin/tallowin-cli
  ./usr/bin/TallowinChromeHost
  ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/mime/packages/$id.xml
  ./usr/share/icons/hicolor/scalable/apps/$id.svg
  "$@"
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
status=0
for file in "${expected[@]}"; do
  [ -n "$file" ] || continue
  if ! grep -qxF "$file" "$out/files"; then
    echo "missing from the package: $file" >&2
    status=1
  fi
done
if grep -v -e '^\./$' -e '^\./usr/' "$out/files"; then
  echo "files outside /usr (above)" >&2
  status=1
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6core6 libssl3 libc6; do
  if ! grep -q "$library" <<<"$depends"; then
    echo "computed dependencies lack $library" >&2
    status=1
  fi
done
[ "$(dpkg-deb -f "$deb" Package)" = tallowin ] || { echo "wrong package name" >&2; status=1; }
exit $status
