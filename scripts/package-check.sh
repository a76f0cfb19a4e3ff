#!/usr/bin/env bash
# Installs the Debian package on this machine as a user would (apt-get), runs the
# installed programs, purges the package and checks that nothing of it is left.
# Usage: scripts/package-check.sh zarion-monitor_<version>_<arch>.deb  (as root or with sudo)
set -euo pipefail
deb="$(realpath "$1")"
package=zarion-monitor
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=600)
work="$(mktemp -d)"
sim_pid=

fail() { echo "package-check: $*" >&2; exit 1; }
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    "${apt_get[@]}" purge "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Builds that share this machine install one at a time.
exec 9>"${TMPDIR:-/tmp}/zarion-package-check.lock"
flock -w 1200 9 || fail "another package check holds the lock"

echo "package-check: installing $(basename "$deb")"
"${apt_get[@]}" install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
version="$(dpkg-query -W -f='${Version}' "$package")"
dpkg-query -L "$package" >"$work/files"

/usr/bin/zarion-monitor --help | grep -q "^Использование: zarion-monitor" || fail "zarion-monitor --help"
for program in zarion-monitor virma-sim zarionctl; do
  [ -x "/usr/bin/$program" ] || { [ "$program" = zarionctl ] && continue; fail "/usr/bin/$program missing"; }
  said="$("/usr/bin/$program" --version)"
  [ "$said" = "$program $version" ] || fail "$program --version says '$said', the package is $version"
done

if [ -x /usr/bin/zarionctl ]; then
  /usr/bin/virma-sim --no-publish </dev/null >"$work/sim.out" 2>"$work/sim.log" &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  port="$(head -n1 "$work/sim.out")"
  [ -n "$port" ] || fail "/usr/bin/virma-sim did not start: $(cat "$work/sim.log")"
  /usr/bin/zarionctl status --port "$port" >"$work/status.out" 2>&1 \
    || { cat "$work/status.out"; fail "zarionctl status --port $port"; }
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  echo "package-check: zarionctl status from /usr/bin against /usr/bin/virma-sim on $port"
else
  echo "package-check: no zarionctl in the package, its steps skipped"
fi

"${apt_get[@]}" purge "$package" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" && fail "still installed after purge"
# Everything the package brought is gone, except folders other packages still own
# (asked in one query: each dpkg-query reads the whole database).
left=()
folders=()
while read -r path; do
  [ "$path" != "/." ] || continue
  # /lib and its like are links into /usr on a merged system, not the package's.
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
[ ${#left[@]} -eq 0 ] || fail "left behind after purge: ${left[*]}"
[ ! -e /etc/zarion ] || fail "left behind after purge: /etc/zarion"
echo "package-check: $package $version installed, ran, purged; nothing left behind"
