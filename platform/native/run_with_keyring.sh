#!/bin/sh
# Runs a test command on a private D-Bus session bus with an unlocked GNOME
# Keyring whose files live in a throw-away home, so the keyring tests never
# touch the user's own keyring. Without gnome-keyring-daemon, dbus-run-session
# or dbus-send the command runs as is (the keyring tests then skip).
set -eu

for tool in gnome-keyring-daemon dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null 2>&1 || exec "$@"
done

home=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" "$home/data" "$home/config"
chmod 700 "$home/run"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" dbus-run-session -- sh -c '
    # --unlock reads the password on standard input and creates the login
    # keyring, which becomes the default collection.
    printf "kelvane-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    daemon=$!
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
      i=$((i + 1))
      if [ "$i" -gt 100 ]; then echo "gnome-keyring-daemon did not start" >&2; kill "$daemon" 2>/dev/null; exit 1; fi
      sleep 0.05
    done
    status=0
    KELVANE_TEST_KEYRING=1 "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit $status' sh "$@" || status=$?
exit $status
