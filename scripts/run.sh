#!/usr/bin/env bash
# Installs what is missing, builds every Tallowin deliverable, then starts the application.
# With a command it runs the command-line companion instead, on this user's vault.
# Usage: scripts/run.sh                          the Tallowin window
#        scripts/run.sh COMMAND [ARGUMENTS...]   tallowin-cli COMMAND, e.g. scripts/run.sh init
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
echo "Built Tallowin in $build"
if (($# > 0)); then
  exec "$build/src/cli/tallowin-cli" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: use the command line instead, $build/src/cli/tallowin-cli (or scripts/run.sh status)."
  exit 0
fi
exec "$build/src/app/tallowin"
