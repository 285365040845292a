#!/bin/sh
# Runs the app of a test build against the local stand-in service, on the user's own display.
#   tools/run-local.sh BUILD_DIR [APP ARGUMENTS...]
# Makes the stand-in's certificate when it is missing (or a week old), starts the stand-in,
# runs BUILD_DIR/plenvak in the foreground and stops the stand-in when the app ends.
set -eu

build=${1:?"usage: run-local.sh BUILD_DIR [APP ARGUMENTS...]"}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

for program in plenvak plenvak-stand-in; do
    if [ ! -x "$build/$program" ]; then
        echo "run-local.sh: $build/$program is missing: build the test configuration first (make build)" >&2
        exit 1
    fi
done

# The app of a test build trusts the certificate at this place (PLENVAK_TEST_CERT).
"$root/tests/fixtures/make-cert.sh" --if-older-than 7 "$build/service"

log=$(mktemp "${TMPDIR:-/tmp}/plenvak-stand-in.XXXXXX")
"$build/plenvak-stand-in" --cert "$build/service/cert.pem" --key "$build/service/key.pem" >"$log" 2>&1 &
stand_in=$!
stop_stand_in() {
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" 2>/dev/null || true
    rm -f "$log"
}
trap stop_stand_in EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Bounded wait for the stand-in to listen (about 10 s).
tries=0
until grep -q '^ready$' "$log"; do
    if ! kill -0 "$stand_in" 2>/dev/null || [ "$tries" -ge 100 ]; then
        echo "run-local.sh: the stand-in service did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
grep -v '^ready$' "$log"

status=0
"$build/plenvak" "$@" || status=$?
exit "$status"
