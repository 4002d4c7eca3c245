#!/usr/bin/env bash
# An install staged into DESTDIR, as a package is built (often as root, in a
# container or CI): it changes nothing on the building machine. No group is
# created, the staged BOOTP helper keeps the builder's owner and group and
# carries no capability, and the commands meant for the target machine are
# printed with the installed paths, not the staged ones.
set -euo pipefail
BUILD=$1
. "$(dirname "$0")/common.sh"

export HALVANE_BOOTP_GROUP="hvstage$$"
getent group "$HALVANE_BOOTP_GROUP" >/dev/null && fail "the group $HALVANE_BOOTP_GROUP exists already"
MADE_GROUP=$HALVANE_BOOTP_GROUP   # removed at exit should the install make it after all
TARGET_PREFIX="/nonexistent-halvane-$$"
STAGE="$WORK/stage"
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix "$TARGET_PREFIX" >"$WORK/install.log" \
  || { cat "$WORK/install.log"; fail "staged install"; }

H="$STAGE$TARGET_PREFIX/lib/halvane/halvane-bootp-helper"
[ -x "$H" ] || fail "the helper was not staged"
[ ! -e "$TARGET_PREFIX" ] || fail "the install wrote outside DESTDIR"
getent group "$HALVANE_BOOTP_GROUP" >/dev/null && fail "a staged install created the group $HALVANE_BOOTP_GROUP"
[ "$(stat -c '%u:%g' "$H")" = "$(id -u):$(id -g)" ] || fail "the staged helper is $(stat -c '%U:%G' "$H")"
if command -v getcap >/dev/null; then
  [ -z "$(getcap -r "$STAGE")" ] || { getcap -r "$STAGE"; fail "a staged file carries a capability"; }
fi
T="$TARGET_PREFIX/lib/halvane/halvane-bootp-helper"
G=$HALVANE_BOOTP_GROUP
for cmd in "groupadd --system $G" "chown root:$G $T;" "chmod 0750 $T;" "setcap cap_net_bind_service=+ep $T"; do
  grep -qF -- "$cmd" "$WORK/install.log" || { cat "$WORK/install.log"; fail "the commands for the target lack: $cmd"; }
done
grep -q "Created the system group\|Granted cap_net_bind_service" "$WORK/install.log" \
  && { cat "$WORK/install.log"; fail "the staged install says it changed this machine"; }
grep -qF "$STAGE" <(grep -i "groupadd\|setcap" "$WORK/install.log") \
  && { cat "$WORK/install.log"; fail "the commands name the staged path"; }
echo "a staged install leaves this machine as it was"
