#!/usr/bin/env bash
# scripts/install-deps.sh while another program holds the package manager's lock:
# it waits, saying so, and installs once the lock is free; a lock that stays held
# ends the wait after the bound with a clear text. apt-get, dpkg-query and sudo
# are stand-ins here, since a test cannot take the system's own lock.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Every package reads as missing.
cat > "$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
cat > "$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
# The lock is held for the first $LOCKED_CALLS calls, as apt reports it.
cat > "$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
count_file="$STUB_DIR/calls"
calls=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$calls" > "$count_file"
if [ "$calls" -le "$LOCKED_CALLS" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
echo "$*" >> "$STUB_DIR/done"
STUB
chmod +x "$work/bin/"*

fail() { echo "FAIL: $*" >&2; exit 1; }

run_script() {
  rm -f "$work/calls" "$work/done"
  status=0
  PATH="$work/bin:$PATH" STUB_DIR="$work" LOCKED_CALLS="$1" \
    ZARION_PACKAGE_LOCK_WAIT="$2" ZARION_PACKAGE_LOCK_POLL=0.05 \
    bash "$script" >"$work/out" 2>"$work/err" || status=$?
}

# Lock released after three tries: waits with a message, then updates and installs.
run_script 3 60
[ "$status" -eq 0 ] || fail "lock released later: exit $status; $(cat "$work/err")"
grep -q "waiting up to 60 s" "$work/out" || fail "no waiting message: $(cat "$work/out")"
[ "$(grep -c "waiting up to" "$work/out")" -eq 1 ] || fail "waiting message repeated"
grep -q " update -qq" "$work/done" || fail "no update after the lock was released"
grep -q " install .*cmake" "$work/done" || fail "no install after the lock was released"

# Lock never released: gives up after the bound with a clear text.
run_script 1000000 1
[ "$status" -ne 0 ] || fail "lock never released: the script succeeded"
grep -q "still in use by another program after 1 s" "$work/err" || fail "no clear text: $(cat "$work/err")"
[ ! -e "$work/done" ] || fail "something was installed under a held lock"

# A failure that is not the lock is not waited out.
cat > "$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "E: Unable to locate package nonsense" >&2
exit 100
STUB
run_script 0 60
[ "$status" -ne 0 ] || fail "an apt failure passed"
grep -q "Unable to locate package" "$work/err" || fail "apt's own error not shown"
! grep -q "waiting" "$work/out" || fail "waited on a failure that is not the lock"
echo "PASS"
