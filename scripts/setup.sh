#!/usr/bin/env bash
# Installs everything Kelvane needs on a fresh Debian 12 machine, then
# configures and builds it. Safe to run again: packages already present are
# skipped, npm installs from the lock file only when it changed.
#
#   scripts/setup.sh            release build in build/
#   scripts/setup.sh --no-build only the packages
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libcrypt-dev libsecret-1-dev
  libcpp-httplib-dev libbrotli-dev libicu-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  xvfb xauth x11-utils libxtst6 imagemagick dbus dbus-x11 gnome-keyring fonts-dejavu-core
  chromium nodejs npm wrk poppler-utils
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "Kelvane setup needs root (or sudo) to install: ${missing[*]}" >&2; exit 1; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  # Skip packages that are installed, and tools a machine already has outside apt.
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then continue; fi
  case "$pkg" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
    cmake) command -v cmake >/dev/null && continue ;;
  esac
  missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A Node.js new enough for the UI build (the machine's own, or one kept in .tools/node).
. scripts/node_env.sh
kelvane_provision_node

# Front-end packages, exactly as locked.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.kelvane-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi

[ "${1:-}" = "--no-build" ] && exit 0
exec scripts/build.sh "$@"
