#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests (with -Werror), the
# cloud's tests and the sync convergence suite again on a throwaway
# PostgreSQL, the real-window test under Xvfb, the UI's unit tests and the browser tests, then
# the C++ tests again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --no-build
. scripts/node_env.sh
kelvane_use_node || true
JOBS=${JOBS:-$(nproc)}

echo "== build"
CMAKE_ARGS="-DKELVANE_WERROR=ON" scripts/build.sh

echo "== C++ tests"
(cd build && ctest --output-on-failure -j "$JOBS" --timeout 600)

# The cloud's tests and the convergence suite once more with the service on a
# real PostgreSQL server (KELVANE_TEST_DATABASE_URL), started and removed here.
echo "== cloud tests on PostgreSQL"
scripts/with_postgres.sh sh -c 'build/bin/cloud_tests --gtest_brief=1 && build/bin/sync_convergence_tests --gtest_brief=1'

if [ -f ui/package.json ]; then
  echo "== UI unit tests"
  (cd ui && npm run --silent test)
fi
if [ -x tests/e2e/run.sh ]; then
  echo "== browser tests"
  tests/e2e/run.sh
fi

echo "== sanitizers"
BUILD_DIR=build-asan KELVANE_SKIP_UI=1 \
  CMAKE_ARGS="-DKELVANE_SANITIZE=ON -DKELVANE_BUILD_HOST=OFF -DKELVANE_BUILD_BENCH=OFF -DKELVANE_WERROR=ON" \
  BUILD_TYPE=Debug scripts/build.sh
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  KELVANE_TEST_SLOWDOWN=6 KELVANE_CONCURRENT_SECONDS=20 \
  ctest --output-on-failure -j "$JOBS" -L cpp --timeout 900)
echo "== all tests passed"
