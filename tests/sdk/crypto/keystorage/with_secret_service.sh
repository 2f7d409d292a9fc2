#!/bin/sh
# Runs a test against a private, unlocked gnome-keyring secret service.
# Start it inside dbus-run-session so the bus and the daemon die with the test;
# the throw-away password only creates and unlocks the login keyring.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'zivra-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
"$@"
