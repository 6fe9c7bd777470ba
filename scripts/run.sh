#!/usr/bin/env bash
# Sets up and builds Kelvane, then starts it: the desktop window where a
# display exists, otherwise the loopback server for a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --no-build
# Only what the program needs: no tests, no benchmarks.
TARGETS="kelvane kelvane-cli" scripts/build.sh
if [ -x build/bin/kelvane ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec build/bin/kelvane "$@"; fi
  exec build/bin/kelvane --serve "$@"
fi
# Without the desktop host, show the core through the CLI on a demo database.
demo=${KELVANE_DEMO_DB:-$PWD/build/demo/kelvane.db}
mkdir -p "$(dirname "$demo")"
build/bin/kelvane-cli --db "$demo" call store.diagnoseLegacySchema
build/bin/kelvane-cli --db "$demo" sql "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
