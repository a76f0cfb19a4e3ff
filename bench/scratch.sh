# Sourced by the bench scripts: a scratch folder of the run's own ($work) and the
# processes it starts ($pids), all stopped and removed however the run ends.
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
# Interrupted, the run ends (and cleans up on its way out) rather than carrying on.
trap cleanup EXIT
trap 'exit 130' INT TERM
