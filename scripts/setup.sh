#!/usr/bin/env bash
# Installs every Debian package Tallowin needs to build, test, benchmark and fuzz, then the
# browser extension's test tools from npm (`npm ci` in extension/, from its lockfile).
# Idempotent: packages already present are left alone; `apt-get update` runs only
# when something is missing, and `npm ci` only when the lockfile changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libssl-dev nlohmann-json3-dev libicu-dev liburiparser-dev
  libsecret-1-dev libdbus-1-dev libglib2.0-dev
  qt6-base-dev qcoro-qt6-dev libxkbcommon-dev
  qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtcore
  qt6-qpa-plugins libgl1-mesa-dri
  xvfb xauth xdotool at-spi2-core python3-gi gir1.2-atspi-2.0 python3-xlib imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
  oathtool xclip
  libzxing-dev libxcb1-dev qrencode zint
  dbus dbus-daemon gnome-keyring libsecret-tools
  syncthing python3 gdb
  python3-dbusmock
  desktop-file-utils appstream shared-mime-info librsvg2-bin dpkg-dev
  chromium
)
# Node.js and npm build and test the browser extension. Machines that already have them
# (from another source, whose nodejs package conflicts with Debian's npm) keep their own.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The extension's test tools (puppeteer-core, web-ext, linkedom); puppeteer-core never
# downloads a browser: the tests drive Debian's chromium.
extension=$root/extension
stamp=$extension/node_modules/.tallowin-lockfile.sha256
lock=$(sha256sum "$extension/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock" ]; then
  echo "Installing the extension's npm packages"
  (cd "$extension" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock" >"$stamp"
fi
