# Shared by the install tests: a temporary prefix that goes at exit, with the
# programs the test started and the group the install made for the test.
WORK=$(mktemp -d)
PREFIX="$WORK/prefix"
P="$PREFIX/lib/halvane"
PIDS=()
MADE_GROUP=
cleanup() {
  local rc=$?
  for p in "${PIDS[@]}"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then kill "$p"; wait "$p" 2>/dev/null || true; fi
  done
  if [ -n "$MADE_GROUP" ] && getent group "$MADE_GROUP" >/dev/null; then groupdel "$MADE_GROUP"; fi
  rm -rf "$WORK"
  exit $rc
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Installs the build tree $1 into the prefix. As root the install creates the
# BOOTP helper's group: one of the test's own, so the machine's groups stay
# as they were.
install_build() {
  if [ "$(id -u)" -eq 0 ]; then
    export HALVANE_BOOTP_GROUP="hvtest$$"
    getent group "$HALVANE_BOOTP_GROUP" >/dev/null && fail "the group $HALVANE_BOOTP_GROUP exists already"
    MADE_GROUP=$HALVANE_BOOTP_GROUP
  fi
  cmake --install "$1" --prefix "$PREFIX" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "install"; }
}
