#!/bin/sh
# Runs a test inside a D-Bus session of its own with GNOME Keyring's secret service, its
# login keyring made and unlocked with a throw-away password (in the throw-away XDG_DATA_HOME of
# run-isolated.sh). Exit 77 (skipped) when the service cannot be started.
#   secret-service.sh TEST [ARGS...]
set -u
command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null ||
    { echo "SKIP: dbus-run-session or gnome-keyring-daemon is missing"; exit 77; }
export PINLEAF_SECRET_SERVICE=1
exec dbus-run-session -- sh -c '
    printf "pinleaf-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
        { echo "SKIP: the secret service did not start"; exit 77; }
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true" && exec "$@"
        sleep 0.1
    done
    echo "SKIP: the secret service did not answer"; exit 77' sh "$@"
