# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the packaging checks: require TOOL… exits 77 (skipped) when one is missing,
# or fails in CI (CI=true), where setup.sh has installed them all.
require() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is not installed (scripts/setup.sh installs it)" >&2
      if [ "${CI:-}" = true ]; then exit 1; fi
      exit 77
    fi
  done
}
