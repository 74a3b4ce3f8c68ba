#!/usr/bin/env bash
# Installs what is missing, builds every Tallowin deliverable, then starts the application.
# With a command it runs the command-line companion instead, on this user's vault.
# Usage: scripts/run.sh                          the Tallowin window
#        scripts/run.sh COMMAND [ARGUMENTS...]   tallowin-cli COMMAND, e.g. scripts/run.sh init
# Everything but the command's own output goes to standard error, so that
# `scripts/run.sh list --json | jq` works.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh" >&2
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" >&2
echo "Built Tallowin in $build" >&2
if (($# > 0)); then
  # Advice such as "create one with …" names this script, as the user started it.
  export TALLOWIN_CLI_COMMAND="$0"
  exec "$build/src/cli/tallowin-cli" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: use the command line instead, $build/src/cli/tallowin-cli (or scripts/run.sh status)." >&2
  exit 0
fi
exec "$build/src/app/tallowin"
