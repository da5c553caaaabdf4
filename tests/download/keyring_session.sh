#!/usr/bin/env bash
# Runs a test in a D-Bus session of its own with gnome-keyring's secret service, its keyring
# unlocked with a throw-away password, in private home and runtime folders.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home" "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- bash -c '
  printf "throw-away" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' keyring "$@"
