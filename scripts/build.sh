#!/usr/bin/env bash
# Builds the UI bundle and every native binary into build/ (build/bin/).
#   BUILD_DIR   where to build (default build)
#   CMAKE_ARGS  extra arguments for cmake's configure step
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

if [ -f ui/package.json ] && [ "${KELVANE_SKIP_UI:-0}" != 1 ]; then
  (cd ui && npm run --silent build)
fi
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
