#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout, and starts
# the installed program offscreen in demo mode: it must load its libraries
# from the installed folder, run its window (a second start reaches it and
# ends with 0) and write its settings where it was told. As root it also
# checks that only the BOOTP helper carries a capability and that the
# installed program, run by an ordinary user, gets the BOOTP port through it.
set -euo pipefail
BUILD=$1
BIND_CHECK=$2
PORT_GUARD=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)
WORK=$(mktemp -d)
PREFIX="$WORK/prefix"
FIRST=
AS_USER=
cleanup() {
  for p in "$FIRST" "$AS_USER"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then kill "$p"; wait "$p" 2>/dev/null || true; fi
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "install"; }

P="$PREFIX/lib/halvane"
for f in Halvane libQuenlorComponents.so libcruncher.so libQuenlor_Grellan_DLL.so TessaroRev2.so \
         QuenlorSetup.ini "Tessaro42Rev2[DSP].xml" "WDX[DSP].xml" halvane-route-helper cnsim; do
  [ -e "$P/$f" ] || fail "missing $P/$f"
done
[ -x "$P/Halvane" ] && [ -x "$P/halvane-route-helper" ] || fail "programs not executable"
ls "$P"/Firmware/*.qfw >/dev/null 2>&1 || fail "no firmware images"
[ -d "$P/DevicePrograms" ] || fail "no DevicePrograms folder"
[ -z "$(ls -A "$P/DevicePrograms")" ] || fail "DevicePrograms is not empty"
[ ! -e "$P/qc-gallery" ] || fail "a developer tool was installed"
[ "$(readlink -f "$PREFIX/bin/halvane")" = "$(readlink -f "$P/Halvane")" ] || fail "launcher"
grep -qx "Exec=$PREFIX/bin/halvane" "$PREFIX/share/applications/halvane.desktop" || fail "desktop entry"
[ -f "$PREFIX/share/icons/hicolor/scalable/apps/halvane.svg" ] || fail "icon"
grep -q ">$P/halvane-route-helper<" "$PREFIX/share/polkit-1/actions/org.quenlorvida.halvane.route.policy" \
  || fail "polkit action does not name the installed helper"
[ -f "$PREFIX/lib/udev/rules.d/70-grellan.rules" ] || fail "udev rule"

# The installed helper refuses anything but its one command.
set +e
"$P/halvane-route-helper" add 0.0.0.0/0 192.168.1.20 2>/dev/null
[ $? -eq 2 ] || fail "route helper accepted a foreign destination"
"$P/halvane-bootp-helper" 3</dev/null
[ $? -eq 2 ] || fail "the BOOTP helper ran without its channel"
set -e

# The programs that run with more rights load nothing from the program folder.
for h in halvane-route-helper halvane-bootp-helper; do
  readelf -d "$P/$h" | grep -Eq "RPATH|RUNPATH" && fail "$h has a run path"
  readelf -d "$P/$h" | grep NEEDED | grep -Ev "\[(libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_]*\.so\.2)\]" && fail "$h needs more than libc"
done

# Port 67: installed as root, the BOOTP helper alone carries the right to
# bind it, and an ordinary user's program binds it through the helper. In a
# network namespace of our own, where the port guard is the kernel's default.
if [ "$(id -u)" -eq 0 ]; then
  [ "$(getcap -r "$PREFIX" | sed "s|^$P/||")" = "halvane-bootp-helper cap_net_bind_service=ep" ] \
    || { getcap -r "$PREFIX"; fail "capabilities other than the BOOTP helper's"; }
  cp "$P/halvane-bootp-helper" "$WORK/plain-helper"   # a copy carries no capability
  chmod 755 "$WORK"
  as_user() { unshare -n setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  [ "$(unshare -n cat /proc/sys/net/ipv4/ip_unprivileged_port_start)" -gt 67 ] || fail "port guard lowered"
  out=$(as_user "$BIND_CHECK" "$P/halvane-bootp-helper") || fail "bind through the helper: $out"
  [ "$out" = "bound 67" ] || fail "bind through the helper: $out"
  set +e
  out=$(as_user "$BIND_CHECK" "$WORK/plain-helper")
  rc=$?
  set -e
  [ $rc -eq 1 ] && [[ "$out" == "Permission denied"* ]] || fail "bound without the capability: $out"

  # The installed program itself, run by that user with auto-assign on for
  # the namespace's loopback, holds the BOOTP port while it runs.
  U="$WORK/user"
  mkdir -p "$U/config/Quenlor Vida" "$U/runtime"
  printf '[General]\nDemoMode=0\nNetworkAdapterIndex=0\nNetworkAdapterName=lo\nNetworkAdapterAutoAssign=1\nNetworkAdapterIPStart=127.0.0.100\nNetworkAdapterIPEnd=127.0.0.200\n' \
    >"$U/config/Quenlor Vida/Halvane.conf"
  chown -R 65534:65534 "$U"
  chmod 700 "$U/runtime"
  unshare -n sh -c 'ip link set lo up && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
      env -i HOME="$1" XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" QT_QPA_PLATFORM=offscreen \
      HALVANE_SPLASH_MS=200 "$2"' sh "$U" "$PREFIX/bin/halvane" >"$WORK/user.log" 2>&1 &
  AS_USER=$!
  # Its own UDP socket on port 67 (0043), found through the socket's inode.
  holds_port_67() {
    local inode
    for inode in $(awk '$2 ~ /:0043$/ { print $10 }' "/proc/$AS_USER/net/udp" 2>/dev/null); do
      ls -l "/proc/$AS_USER/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && return 0
    done
    return 1
  }
  for _ in $(seq 1 100); do
    holds_port_67 && break
    kill -0 "$AS_USER" 2>/dev/null || { cat "$WORK/user.log"; fail "the installed program ended at once as an ordinary user"; }
    sleep 0.1
  done
  holds_port_67 || { cat "$WORK/user.log"; fail "the installed program did not bind the BOOTP port"; }
  [ "$(stat -c %u "/proc/$AS_USER")" = 65534 ] || fail "the program did not run as the ordinary user"
  kill "$AS_USER"
  wait "$AS_USER" 2>/dev/null || true
  AS_USER=
else
  echo "not root: the capability of the BOOTP helper is not checked"
fi

export XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME/Quenlor Vida" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nDemoMode=1\nNetworkAdapterIndex=-1\nNetworkAdapterName=\n' \
  >"$XDG_CONFIG_HOME/Quenlor Vida/Halvane.conf"
export QT_QPA_PLATFORM=offscreen HALVANE_SPLASH_MS=200
unset LD_LIBRARY_PATH
cd "$WORK"   # never the build or install folder

"$PREFIX/bin/halvane" >"$WORK/first.log" 2>&1 &
FIRST=$!
for _ in $(seq 1 100); do
  grep -q "$P/libQuenlorComponents.so" "/proc/$FIRST/maps" 2>/dev/null && break
  kill -0 "$FIRST" 2>/dev/null || { cat "$WORK/first.log"; fail "the installed program ended at once"; }
  sleep 0.1
done
grep -q "$P/libQuenlorComponents.so" "/proc/$FIRST/maps" || fail "libraries not loaded from $P"
grep -q "$BUILD/bin" "/proc/$FIRST/maps" && fail "a library came from the build tree"
sleep 1
kill -0 "$FIRST" 2>/dev/null || { cat "$WORK/first.log"; fail "the installed program did not keep running"; }

# A second start reaches the running window and ends with 0.
timeout 20 "$PREFIX/bin/halvane" >"$WORK/second.log" 2>&1 || { cat "$WORK/second.log"; fail "second start"; }
kill -0 "$FIRST" 2>/dev/null || fail "the first program ended"
grep -q "^DemoMode=1" "$XDG_CONFIG_HOME/Quenlor Vida/Halvane.conf" || fail "settings"
[ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)" = "$PORT_GUARD" ] || fail "the port guard changed"
echo "installed program ran from $P"
