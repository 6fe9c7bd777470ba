#!/usr/bin/env bash
# Builds the UI bundle and every native binary into build/ (build/bin/).
#   BUILD_DIR   where to build (default build)
#   CMAKE_ARGS  extra arguments for cmake's configure step
#   TARGETS     build only these targets (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node_env.sh
kelvane_use_node || true
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

if [ -f ui/package.json ] && [ "${KELVANE_SKIP_UI:-0}" != 1 ]; then
  (cd ui && npm run --silent build)
fi
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-} >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j "$JOBS" ${TARGETS:+--target $TARGETS}
