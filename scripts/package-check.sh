#!/usr/bin/env bash
# Installs the Debian packages on this machine as an administrator would (apt-get), first
# as an upgrade from the single package of the release before, runs the installed
# programs, starts the agent as its unit does and waits for its READY, purges the packages
# and checks that nothing of them is left.
# Usage: scripts/package-check.sh zarion-monitor_V_A.deb zarion-tools_V_A.deb virma-sim_V_A.deb
#        (as root or with sudo; the -dbgsym .ddeb files are looked for beside them)
# The previous release's package is built from this repository's history (the commit in
# ZARION_PREVIOUS_COMMIT, by default the last one of 1.1) unless ZARION_PREVIOUS_DEB names it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 3 ] || { echo "usage: $0 zarion-monitor.deb zarion-tools.deb virma-sim.deb" >&2; exit 2; }
debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
packages=(zarion-monitor zarion-tools virma-sim)
previous_commit="${ZARION_PREVIOUS_COMMIT:-eef9fa9}"
previous_dir="$(dirname "${debs[0]}")/previous-release"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=600)
work="$(mktemp -d)"
chmod 755 "$work"
sim_pid=
agent_pid=
listener_pid=

say() { echo "package-check: $*"; }
fail() { echo "package-check: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
stop_process() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop_process "$agent_pid"
  stop_process "$sim_pid"
  stop_process "$listener_pid"
  for package in "${packages[@]}"; do
    if installed "$package"; then
      "${apt_get[@]}" purge "$package" >/dev/null 2>&1 || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Builds that share this machine install one at a time.
exec 9>"${TMPDIR:-/tmp}/zarion-package-check.lock"
flock -w 1200 9 || fail "another package check holds the lock"

version="$(dpkg-deb -f "${debs[0]}" Version)"
for package in "${packages[@]}"; do
  if installed "$package"; then
    say "$package is installed already; purging it first"
    "${apt_get[@]}" purge "$package" >/dev/null 2>&1
  fi
done

# --- What the packages are made of -------------------------------------------------------
# The tools package needs nothing of Qt's GUI, not even through what it depends on.
tools_deb="${debs[1]}"
[ "$(dpkg-deb -f "$tools_deb" Package)" = zarion-tools ] || fail "the second package is not zarion-tools"
mapfile -t tools_needs < <(dpkg-deb -f "$tools_deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | grep -v '^$')
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances "${tools_needs[@]}" 2>/dev/null | grep -v '^ ' | sort -u >"$work/tools-closure"
grep -qx libqt5core5a "$work/tools-closure" || fail "the dependency closure of zarion-tools looks incomplete"
if grep -E '^(libqt5widgets5|libqt5gui5|libqt5printsupport5|libqwt-qt5-6)$' "$work/tools-closure"; then
  fail "zarion-tools pulls in Qt's GUI libraries"
fi
say "zarion-tools depends on $(wc -l <"$work/tools-closure") packages, none of Qt's GUI"

# Each program's debug symbols are in its -dbgsym package, under the program's build id.
for deb in "${debs[@]}"; do
  package="$(dpkg-deb -f "$deb" Package)"
  ddeb="$(dirname "$deb")/${package}-dbgsym_${version}_$(dpkg-deb -f "$deb" Architecture).ddeb"
  [ -f "$ddeb" ] || fail "no $(basename "$ddeb")"
  mkdir -p "$work/unpacked/$package"
  dpkg-deb -x "$deb" "$work/unpacked/$package"
  for program in "$work/unpacked/$package"/usr/bin/*; do
    id="$(readelf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
    [ -n "$id" ] || fail "$(basename "$program") has no build id"
    dpkg-deb -c "$ddeb" | grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" \
      || fail "$(basename "$ddeb") lacks the symbols of $(basename "$program")"
    if readelf -S "$program" | grep -qE ' \.(debug_info|symtab|comment) '; then
      fail "$(basename "$program") is not stripped"
    fi
  done
done
say "programs stripped, their symbols in the -dbgsym packages"

# --- Upgrade from the single package of the release before --------------------------------
previous_deb="${ZARION_PREVIOUS_DEB:-}"
if [ -z "$previous_deb" ]; then
  previous_deb="$(ls "$previous_dir"/zarion-monitor_*.deb 2>/dev/null | head -n1 || true)"
fi
if [ -z "$previous_deb" ]; then
  git -C "$root" rev-parse --verify -q "$previous_commit^{commit}" >/dev/null \
    || fail "no commit $previous_commit to build the previous release from (set ZARION_PREVIOUS_DEB)"
  say "building the previous release from $previous_commit (once; kept in $previous_dir)"
  rm -rf "$previous_dir/tree"
  mkdir -p "$previous_dir/tree"
  git -C "$root" archive "$previous_commit" | tar -x -C "$previous_dir/tree"
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  old="$("$previous_dir/tree/scripts/package.sh" "${launcher[@]}" 2>"$previous_dir/build.log" | tail -n1)" || { tail -n 30 "$previous_dir/build.log"; fail "the previous release did not build"; }
  cp "$old" "$previous_dir/"
  previous_deb="$previous_dir/$(basename "$old")"
  rm -rf "$previous_dir/tree"
fi
previous_version="$(dpkg-deb -f "$previous_deb" Version)"
dpkg --compare-versions "$previous_version" lt "$version" || fail "$previous_deb is not older than $version"
say "installing the previous release, zarion-monitor $previous_version"
"${apt_get[@]}" install "$previous_deb" >"$work/install-old.log" 2>&1 \
  || { cat "$work/install-old.log"; fail "apt-get install of $previous_version failed"; }
[ -x /usr/bin/zarionctl ] && [ -x /usr/bin/virma-sim ] || fail "$previous_version did not bring zarionctl and virma-sim"
getent passwd zarion-agent >/dev/null || fail "$previous_version did not create the agent's user"
# The agent's state as the old release left it must survive the move to zarion-tools.
mkdir -p /var/lib/zarion-agent/plant17

say "upgrading to $version: ${packages[*]}"
"${apt_get[@]}" install "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
for package in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Version}' "$package")" = "$version" ] || fail "$package is not at $version"
done
for owned in /usr/bin/zarion-monitor:zarion-monitor /usr/bin/zarionctl:zarion-tools /usr/bin/virma-sim:virma-sim \
  /etc/zarion/agent-example.conf:zarion-tools /lib/systemd/system/zarion-agent@.service:zarion-tools \
  /etc/zarion/agent-fleet-example.conf:zarion-tools /lib/systemd/system/zarion-agent.service:zarion-tools; do
  path="${owned%%:*}"
  [ -e "$path" ] || fail "$path missing after the upgrade"
  owner="$(dpkg-query -S "$path" 2>/dev/null | sed 's/:.*//')"
  [ "$owner" = "${owned##*:}" ] || fail "$path belongs to '$owner', not ${owned##*:}"
done
# dpkg keeps a moved conffile's old record as "obsolete" beside the new owner's; a live one
# would mean the file still belongs to zarion-monitor.
if dpkg-query -W -f='${Conffiles}\n' zarion-monitor | grep -v ' obsolete$' | grep -q .; then
  fail "zarion-monitor still owns conffiles: $(dpkg-query -W -f='${Conffiles}' zarion-monitor)"
fi
[ -d /var/lib/zarion-agent/plant17 ] || fail "the upgrade took the agent's state"
getent passwd zarion-agent >/dev/null || fail "the upgrade took the agent's user"
say "upgrade from $previous_version: files moved to their packages, user and state kept"

# --- The installed programs ------------------------------------------------------------------
/usr/bin/zarion-monitor --help | grep -q "^Использование: zarion-monitor" || fail "zarion-monitor --help"
/usr/bin/virma-sim --help | grep -q "^Использование: virma-sim" || fail "virma-sim --help is not in Russian"
for program in zarion-monitor virma-sim zarionctl; do
  for flag in --version -v; do
    said="$("/usr/bin/$program" "$flag")"
    [ "$said" = "$program $version" ] || fail "$program $flag says '$said', the package is $version"
  done
done
for page in zarionctl zarion-monitor virma-sim; do
  [ -f "/usr/share/man/man1/$page.1.gz" ] && [ -f "/usr/share/man/ru/man1/$page.1.gz" ] \
    || fail "the English or the Russian manual of $page is missing"
done
[ -f /usr/share/bash-completion/completions/zarionctl ] || fail "no bash completion for zarionctl"

/usr/bin/virma-sim --no-publish --listen 0 </dev/null >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port="$(head -n1 "$work/sim.out")"
[ -n "$port" ] || fail "/usr/bin/virma-sim did not start: $(cat "$work/sim.log")"
/usr/bin/zarionctl status --port "$port" >"$work/status.out" 2>&1 \
  || { cat "$work/status.out"; fail "zarionctl status --port $port"; }
say "zarionctl status from /usr/bin against /usr/bin/virma-sim on $port"

# --- The agent as its unit starts it -----------------------------------------------------------
unit=/lib/systemd/system/zarion-agent@.service
fleet_unit=/lib/systemd/system/zarion-agent.service
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
[ -n "$exec_start" ] || fail "$unit has no ExecStart"
if command -v systemd-analyze >/dev/null; then
  cp "$unit" "$work/zarion-agent@check.service"
  cp "$fleet_unit" "$work/zarion-agent.service"
  for checked in zarion-agent@check.service zarion-agent.service; do
    exposure="$(cd "$work" && systemd-analyze security --offline=yes "./$checked" 2>/dev/null \
      | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')"
    say "systemd-analyze security of $checked: exposure ${exposure:-unknown}"
    awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 1.5) }' || fail "$checked: exposure ${exposure:-unknown} is above 1.5"
    # As installed: the program and its manual are there, the user exists.
    man_check=(--man=no)
    if command -v man >/dev/null; then man_check=(--man=yes); fi
    (cd "$work" && systemd-analyze verify "${man_check[@]}" "./$checked") >"$work/verify.log" 2>&1 \
      || { cat "$work/verify.log"; fail "systemd-analyze verify finds fault with $checked"; }
  done
  say "systemd-analyze verify: both units of the agent as installed"
fi
if [ -d /run/systemd/system ]; then
  # systemd runs this machine: the real unit, with a configuration of its own for the check.
  printf 'PORT=%s\nAGENT_OPTIONS=--metrics 127.0.0.1:0\n' "$port" >/etc/zarion/agent-pkgcheck.conf
  systemctl daemon-reload
  systemctl start zarion-agent@pkgcheck.service || { journalctl -u zarion-agent@pkgcheck -n 30 --no-pager; fail "the agent's unit did not start"; }
  # Type=notify: "active" only once the agent said READY=1.
  [ "$(systemctl is-active zarion-agent@pkgcheck.service)" = active ] || fail "the agent's unit is not active"
  systemctl show -p StatusText --value zarion-agent@pkgcheck.service
  systemctl stop zarion-agent@pkgcheck.service
  rm -f /etc/zarion/agent-pkgcheck.conf
  say "the agent's unit started, reported READY and stopped under systemd"
else
  # No systemd here: its ExecStart line by hand, as the unit's user, with a notify socket of
  # our own in place of systemd's and the watchdog asked for every two seconds.
  PORT="$port"
  AGENT_OPTIONS="--metrics 127.0.0.1:0"
  # shellcheck disable=SC2086
  eval "set -- ${exec_start//\$\{PORT\}/\"\$PORT\"}"
  notify_socket="$work/notify"
  socat -u UNIX-RECV:"$notify_socket",mode=666 STDOUT >"$work/notify.log" 2>"$work/socat.log" &
  listener_pid=$!
  for _ in $(seq 50); do [ -S "$notify_socket" ] && break; sleep 0.1; done
  [ -S "$notify_socket" ] || fail "no notify socket: $(cat "$work/socat.log")"
  install -d -o zarion-agent -g zarion-agent "$work/state"
  (cd "$work/state" && exec setpriv --reuid=zarion-agent --regid=zarion-agent --init-groups -- env NOTIFY_SOCKET="$notify_socket" WATCHDOG_USEC=2000000 "$@") \
    >"$work/agent.out" 2>"$work/agent.log" &
  agent_pid=$!
  for _ in $(seq 300); do
    grep -q 'READY=1' "$work/notify.log" && grep -q 'WATCHDOG=1' "$work/notify.log" && break
    kill -0 "$agent_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'READY=1' "$work/notify.log" || { cat "$work/agent.log"; fail "the agent did not report READY=1"; }
  grep -q 'WATCHDOG=1' "$work/notify.log" || { cat "$work/agent.log"; fail "the agent did not feed the watchdog"; }
  for _ in $(seq 300); do grep -q 'STATUS=контроллер на связи' "$work/notify.log" && break; sleep 0.1; done
  grep -q 'STATUS=контроллер на связи' "$work/notify.log" || { tr '\n' ' ' <"$work/notify.log"; fail "no STATUS= of a link that is up"; }
  kill -TERM "$agent_pid"
  wait "$agent_pid" || fail "the agent did not end cleanly on SIGTERM"
  agent_pid=
  grep -q 'STOPPING=1' "$work/notify.log" || fail "the agent did not say STOPPING=1"
  say "the agent started by its unit's ExecStart reported READY=1, its link's STATUS= and WATCHDOG=1"
fi
stop_process "$sim_pid"
sim_pid=

# --- Purge: nothing left -------------------------------------------------------------------
for package in "${packages[@]}"; do dpkg-query -L "$package"; done | sort -u >"$work/files"
"${apt_get[@]}" purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
for package in "${packages[@]}"; do
  installed "$package" && fail "$package still installed after purge"
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "config-files" && fail "$package left its configuration"
done
# Everything the packages brought is gone, except folders other packages still own
# (asked in one query: each dpkg-query reads the whole database).
left=()
folders=()
while read -r path; do
  [ "$path" != "/." ] || continue
  # /lib and its like are links into /usr on a merged system, not the packages'.
  if [ -L "$path" ] && [ -d "$path" ]; then continue; fi
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then folders+=("$path"); else left+=("$path"); fi
done <"$work/files"
if [ ${#folders[@]} -gt 0 ]; then
  dpkg-query -S "${folders[@]}" 2>/dev/null | sed 's/.*: //' | sort -u >"$work/owned" || true
  for folder in "${folders[@]}"; do
    grep -qxF "$folder" "$work/owned" || left+=("$folder")
  done
fi
for path in /etc/zarion /var/lib/zarion-agent /etc/systemd/system/multi-user.target.wants/zarion-agent@*.service \
  /var/lib/systemd/deb-systemd-helper-enabled/zarion-agent* /var/lib/systemd/deb-systemd-helper-enabled/*/zarion-agent*; do
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done
getent passwd zarion-agent >/dev/null && left+=("user zarion-agent")
getent group zarion-agent >/dev/null && left+=("group zarion-agent")
[ ${#left[@]} -eq 0 ] || fail "left behind after purge: ${left[*]}"
say "${packages[*]} $version installed over $previous_version, ran, purged; nothing left behind"
