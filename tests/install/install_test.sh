#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout, and starts
# the installed program offscreen in demo mode: it must load its libraries
# from the installed folder, run its window (a second start reaches it and
# ends with 0) and write its settings where it was told. What the install
# grants as root is checked by bootp_privileges_test.sh.
set -euo pipefail
BUILD=$1
PORT_GUARD=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)
. "$(dirname "$0")/common.sh"
install_build "$BUILD"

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

export XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME/Quenlor Vida" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nDemoMode=1\nNetworkAdapterIndex=-1\nNetworkAdapterName=\n' \
  >"$XDG_CONFIG_HOME/Quenlor Vida/Halvane.conf"
export QT_QPA_PLATFORM=offscreen HALVANE_SPLASH_MS=200
unset LD_LIBRARY_PATH
cd "$WORK"   # never the build or install folder

# Started as a desktop session starts it, with a soft limit of 1,024 open
# files: the program raises it to the hard limit.
HARD_NOFILE=$(ulimit -Hn)
(ulimit -Sn "$(( HARD_NOFILE < 1024 ? HARD_NOFILE : 1024 ))" && exec "$PREFIX/bin/halvane") >"$WORK/first.log" 2>&1 &
FIRST=$!
PIDS+=("$FIRST")
for _ in $(seq 1 100); do
  grep -q "$P/libQuenlorComponents.so" "/proc/$FIRST/maps" 2>/dev/null && break
  kill -0 "$FIRST" 2>/dev/null || { cat "$WORK/first.log"; fail "the installed program ended at once"; }
  sleep 0.1
done
grep -q "$P/libQuenlorComponents.so" "/proc/$FIRST/maps" || fail "libraries not loaded from $P"
grep -q "$BUILD/bin" "/proc/$FIRST/maps" && fail "a library came from the build tree"
sleep 1
kill -0 "$FIRST" 2>/dev/null || { cat "$WORK/first.log"; fail "the installed program did not keep running"; }
soft=$(awk '/^Max open files/ { print $4 }' "/proc/$FIRST/limits")
[ "$soft" = "$HARD_NOFILE" ] || [ "$HARD_NOFILE" = unlimited ] || fail "open files limited to $soft of $HARD_NOFILE"

# A second start reaches the running window and ends with 0.
timeout 20 "$PREFIX/bin/halvane" >"$WORK/second.log" 2>&1 || { cat "$WORK/second.log"; fail "second start"; }
kill -0 "$FIRST" 2>/dev/null || fail "the first program ended"
grep -q "^DemoMode=1" "$XDG_CONFIG_HOME/Quenlor Vida/Halvane.conf" || fail "settings"
[ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)" = "$PORT_GUARD" ] || fail "the port guard changed"
echo "installed program ran from $P"
