#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5serialbus5-dev libqt5svg5-dev libqwt-qt5-dev libpugixml-dev libsqlite3-dev sqlite3
  qttranslations5-l10n
  xvfb socat imagemagick poppler-utils fonts-liberation fonts-dejavu-core tzdata
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
  libcurl4-openssl-dev libmosquitto-dev mosquitto mosquitto-clients libmicrohttpd-dev prometheus openssl curl bc
  faketime mbpoll nut-client
  libsnmp-dev snmpd snmp snmptrapd smitools
  python3-markdown python3-jsonschema python3-jinja2
  libsystemd-dev mandoc bash-completion init-system-helpers
  clang-14 libclang-rt-14-dev llvm-14 ccache
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# Right after boot the system's automatic updates often hold the package manager's
# lock for minutes; wait for it (bounded) instead of failing at once.
lock_wait="${ZARION_PACKAGE_LOCK_WAIT:-900}"
lock_poll="${ZARION_PACKAGE_LOCK_POLL:-10}"

# Runs one apt-get command; while it fails only because another process holds the
# package lock, says so and tries again until the wait is used up.
apt_get_when_unlocked() {
  local started=$SECONDS announced=false output status
  while true; do
    status=0
    output="$("${sudo_cmd[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=0 "$@" 2>&1)" || status=$?
    if [ "$status" -eq 0 ]; then
      [ -z "$output" ] || printf '%s\n' "$output"
      return 0
    fi
    if ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' <<<"$output"; then
      printf '%s\n' "$output" >&2
      return "$status"
    fi
    if [ $((SECONDS - started)) -ge "$lock_wait" ]; then
      printf '%s\n' "$output" >&2
      echo "The package manager is still in use by another program after ${lock_wait} s" \
        "(probably the system's automatic updates). Wait until it has finished, or stop it," \
        "then run this again." >&2
      return 1
    fi
    if ! $announced; then
      echo "Another program (probably the system's automatic updates) is using the package" \
        "manager; waiting up to ${lock_wait} s for it to finish..."
      announced=true
    fi
    sleep "$lock_poll"
  done
}

apt_get_when_unlocked update -qq
apt_get_when_unlocked install -y -qq --no-install-recommends "${missing[@]}"
