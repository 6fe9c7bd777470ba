#!/usr/bin/env bash
# Runs the browser tests: the built UI in Debian's Chromium against
# `build/bin/kelvane --serve` (see tests/e2e/harness.mjs for the settings).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/node_env.sh
kelvane_use_node || true
exec node tests/e2e/run.mjs "$@"
