#!/usr/bin/env bash
# Runs a command on a home network of its own: a network namespace whose only
# multicast link is one end of a veth pair whose other end is in it too
# (nothing leaves it), a mount namespace with a /run of its own, a system bus
# of its own (dbus-daemon with the bus.conf made here) and an Avahi daemon on
# it, named HOST.local (SONARIX_HOME_HOST).
#
#   avahiHome.sh [--no-daemon] COMMAND [ARGUMENT...]
#
# --no-daemon: the system bus without an Avahi daemon. The command finds the
# daemon's process id in SONARIX_AVAHI_PID (empty without one) and its
# configuration in SONARIX_AVAHI_CONF (to start one itself); it runs as a
# child of this script, which ends the daemons after it.
set -euo pipefail

if [[ ${SONARIX_HOME_NETWORK:-} != inside ]]; then
  export SONARIX_HOME_NETWORK=inside
  if [[ $(id -u) -eq 0 ]]; then
    exec unshare --mount --net --fork -- "$0" "$@"
  fi
  exec unshare --map-root-user --mount --net --fork -- "$0" "$@"
fi

daemon=yes
if [[ ${1:-} == --no-daemon ]]; then
  daemon=no
  shift
fi
export SONARIX_HOME_HOST=sonarix-home

# The mounts made here stay in this namespace.
mount --make-rprivate /
mount -t tmpfs -o mode=0755 sonarix-run /run
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up
ip link add home0 type veth peer name home1
ip link set home1 up
ip link set home0 multicast on up
ip address add 169.254.53.1/16 dev home0

conf=$(mktemp -d)
cat >"$conf/bus.conf" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
BUS
cat >"$conf/avahi-daemon.conf" <<AVAHI
[server]
host-name=$SONARIX_HOME_HOST
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=home0
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
AVAHI

pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$conf"
}
trap finish EXIT

export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
dbus-daemon --config-file="$conf/bus.conf" --nofork --nopidfile --print-address=3 3>"$conf/address" &
pids+=($!)
# The bus is up once it has printed its address.
for _ in $(seq 100); do [[ -s $conf/address ]] && break; sleep 0.05; done
[[ -s $conf/address ]] || { echo "avahiHome.sh: the system bus did not start" >&2; exit 1; }

export SONARIX_AVAHI_PID= SONARIX_AVAHI_CONF=$conf/avahi-daemon.conf
if [[ $daemon == yes ]]; then
  avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$conf/avahi-daemon.conf" &
  SONARIX_AVAHI_PID=$!
  pids+=("$SONARIX_AVAHI_PID")
  # The daemon is up once it answers on the bus with its host name chosen.
  for _ in $(seq 200); do
    state=$(dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / \
      org.freedesktop.Avahi.Server.GetState 2>/dev/null || true)
    [[ $state == *"int32 2"* ]] && break
    sleep 0.05
  done
  [[ $state == *"int32 2"* ]] || { echo "avahi-daemon did not start" >&2; exit 1; }
fi

"$@"
