#!/usr/bin/env bash
# The run command twice in one run folder, in its non-interactive mode: a fresh start provisions
# an identity, starts everything, sees the program's window and its login at the double, prints
# through the queue and stops it all; the second start goes on with the same identity and
# database, and the double's log with the first run's part. Both must leave no process of theirs
# running. The fresh start runs as a login of an ordinary user without a locale: no LANG or LC_*
# (the POSIX locale) and no administrators' folders on PATH (where Debian installs lpadmin).
# Usage: tst_runcommand.sh TOOLS_RUN RUN_FOLDER (BUILD_DIR names the build folder)
set -euo pipefail
run_command="$1"
export RUN_DIR="$2"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

as_user_without_locale=(env)
for name in $(compgen -e); do
    case "$name" in LANG | LANGUAGE | LC_*) as_user_without_locale+=(-u "$name") ;; esac
done
user_path="$(tr ':' '\n' <<<"$PATH" | grep -v '/sbin$' | paste -s -d ':')"
as_user_without_locale+=(PATH="$user_path")

"${as_user_without_locale[@]}" "$run_command" --fresh --no-build --check || fail "the fresh run failed"
work="$RUN_DIR/xdg/Ordel/Zorvik"
for file in identity.ini identity.state config.ini ca.pem dravek.db.sqlite; do
    [ -f "$work/$file" ] || fail "the fresh run left no $work/$file"
done
grep -q '^PrinterName=zorvik-labels$' "$work/config.ini" || fail "config.ini does not name the queue"
grep -q '^Servers=127\.0\.0\.1:[0-9]\+$' "$work/config.ini" || fail "config.ini does not point at the double"
[ -s "$RUN_DIR/screenshots/start.png" ] || fail "no screenshot of the start"
identity="$(sha256sum <"$work/identity.ini")"
sed -i 's/^MinPermittedForAlarm=.*/MinPermittedForAlarm=1234/' "$work/config.ini"

"$run_command" --no-build --check || fail "the second run failed"
[ "$(sha256sum <"$work/identity.ini")" = "$identity" ] || fail "the second run provisioned a new identity"
grep -q '^MinPermittedForAlarm=1234$' "$work/config.ini" || fail "the second run lost a setting of the operator"
# The double's log keeps the first run's part: both logins are on record.
logins="$(grep -c '/api/v1/auth/login' "$RUN_DIR/logs/marking-server.log" || true)"
[ "$logins" -ge 2 ] || fail "the double's log holds $logins login(s) after two runs: the first run's part is lost"
[ -z "$(ls -A "$RUN_DIR/pids")" ] || fail "pid files left: $(ls "$RUN_DIR/pids")"
# The double, the listener and the scheduler name the run folder on their command lines.
if left="$(pgrep -a -f -- "$RUN_DIR/")"; then
    fail "still running: $left"
fi
echo "PASS"
