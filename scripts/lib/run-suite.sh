#!/usr/bin/env bash
# Runs inside dbus-run-session (see scripts/test): makes a throw-away HOME,
# starts an unlocked Secret Service there, then runs CTest.
set -euo pipefail
sandbox=$(mktemp -d /tmp/quorvane-test.XXXXXX)
trap 'rm -rf "$sandbox"' EXIT
export HOME=$sandbox/home
export XDG_RUNTIME_DIR=$sandbox/run
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUORVANE_DEBUG
# The password only unlocks this sandbox's own keyring.
eval "$(printf 'quorvane-test-only' | gnome-keyring-daemon --unlock --components=secrets)"
export QUORVANE_KEYRING_AVAILABLE=1
# One test per core at a time, the end-to-end stories among them (those that
# may touch the keyring take turns). QUORVANE_TEST_JOBS overrides.
jobs=${QUORVANE_TEST_JOBS:-$(nproc)}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$jobs" --timeout 600 "$@"
