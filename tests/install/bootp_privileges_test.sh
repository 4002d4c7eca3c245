#!/usr/bin/env bash
# What an install as root grants: the BOOTP helper alone carries a
# capability, and only for the members of a system group the install creates:
# root:GROUP, mode 0750. An ordinary user outside the group can neither run it
# nor get port 67 through it; one in the group gets port 67 through the
# installed program. Each user runs in a network namespace of its own, where
# the port guard is the kernel's default. Needs root (capabilities, other
# users); anyone else gets exit 77, counted as skipped.
set -euo pipefail
BUILD=$1
BIND_CHECK=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: what the install grants is not checked"
  exit 77
fi
. "$(dirname "$0")/common.sh"
install_build "$BUILD"

G=$HALVANE_BOOTP_GROUP
GID=$(getent group "$G" | cut -d: -f3) || fail "the install did not create the group $G"
H="$P/halvane-bootp-helper"
[ "$(stat -c '%U:%G %a' "$H")" = "root:$G 750" ] || fail "the helper is $(stat -c '%U:%G %a' "$H")"
[ "$(getcap -r "$PREFIX" | sed "s|^$P/||")" = "halvane-bootp-helper cap_net_bind_service=ep" ] \
  || { getcap -r "$PREFIX"; fail "capabilities other than the BOOTP helper's"; }
grep -q "Granted cap_net_bind_service to .* for the members of the group $G" "$WORK/install.log" \
  || { cat "$WORK/install.log"; fail "the install did not say what it granted"; }

chmod 755 "$WORK"
outside() { unshare -n setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
inside() { unshare -n setpriv --reuid=65534 --regid=65534 --groups="$GID" "$@"; }
[ "$(unshare -n cat /proc/sys/net/ipv4/ip_unprivileged_port_start)" -gt 67 ] || fail "port guard lowered"

# Outside the group: the helper does not even start, and port 67 is refused
# with the group named.
set +e
err=$(outside sh -c '"$0" 3</dev/null' "$H" 2>&1)
rc=$?
out=$(outside "$BIND_CHECK" "$H")
rc2=$?
set -e
[ $rc -eq 126 ] && [[ "$err" == *"Permission denied"* ]] || fail "a user outside the group ran the helper (exit $rc: $err)"
[ $rc2 -eq 1 ] && [[ "$out" == "Permission denied ("*"only for the members of the group $G)" ]] \
  || fail "outside the group: $out"

# In the group: port 67 through the helper; a copy of it carries no capability.
out=$(inside "$BIND_CHECK" "$H") || fail "bind through the helper: $out"
[ "$out" = "bound 67" ] || fail "bind through the helper: $out"
install -o root -g "$G" -m 0750 "$H" "$WORK/plain-helper"
set +e
out=$(inside "$BIND_CHECK" "$WORK/plain-helper")
rc=$?
set -e
[ $rc -eq 1 ] && [[ "$out" == "Permission denied"* ]] || fail "bound without the capability: $out"

# The installed program itself with auto-assign on for the namespace's
# loopback, run by a user in the group and by one outside it.
run_program() {  # NAME, then the setpriv group option
  local U="$WORK/$1"
  mkdir -p "$U/config/Quenlor Vida" "$U/runtime"
  printf '[General]\nDemoMode=0\nNetworkAdapterIndex=0\nNetworkAdapterName=lo\nNetworkAdapterAutoAssign=1\nNetworkAdapterIPStart=127.0.0.100\nNetworkAdapterIPEnd=127.0.0.200\n' \
    >"$U/config/Quenlor Vida/Halvane.conf"
  chown -R 65534:65534 "$U"
  chmod 700 "$U/runtime"
  unshare -n sh -c 'ip link set lo up && exec setpriv --reuid=65534 --regid=65534 "$3" \
      env -i HOME="$1" XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" QT_QPA_PLATFORM=offscreen \
      HALVANE_SPLASH_MS=200 "$2"' sh "$U" "$PREFIX/bin/halvane" "$2" >"$WORK/$1.log" 2>&1 &
  PIDS+=($!)
}
# Its own UDP socket on port 67 (0043), found through the socket's inode.
holds_port_67() {
  local inode
  for inode in $(awk '$2 ~ /:0043$/ { print $10 }' "/proc/$1/net/udp" 2>/dev/null); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && return 0
  done
  return 1
}
run_program member "--groups=$GID"
MEMBER=${PIDS[-1]}
run_program stranger --clear-groups
STRANGER=${PIDS[-1]}
for _ in $(seq 1 100); do
  holds_port_67 "$MEMBER" && grep -q "automatic address assignment is off" "$WORK/stranger.log" && break
  for p in "$MEMBER" "$STRANGER"; do
    kill -0 "$p" 2>/dev/null || { cat "$WORK"/*.log; fail "the installed program ended at once as an ordinary user"; }
  done
  sleep 0.1
done
holds_port_67 "$MEMBER" || { cat "$WORK/member.log"; fail "a member of the group did not get the BOOTP port"; }
[ "$(stat -c %u "/proc/$MEMBER")" = 65534 ] || fail "the program did not run as the ordinary user"
grep -q "BOOTP server port 67 cannot be bound: Permission denied (.*only for the members of the group $G)" \
  "$WORK/stranger.log" || { cat "$WORK/stranger.log"; fail "outside the group the refusal does not name the group"; }
holds_port_67 "$STRANGER" && fail "a user outside the group got the BOOTP port"
echo "the BOOTP helper is for the members of $G alone"
