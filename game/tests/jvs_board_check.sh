#!/bin/sh
# Runs the program (first argument) against one emulated I/O board (the board program, second
# argument) on a pseudo-terminal, with the state folder provisioned (third argument): the board is
# found, a coin dropped after the exchange has begun becomes a credit saved in the BACKUP record of
# the SRAM file, and the program ends cleanly. A second run finds the saved record intact.
program=$1
board=$2
provision=$3
work=$(mktemp -d) || exit 1
trap 'kill "$board_pid" 2>/dev/null; rm -rf "$work"' EXIT
"$provision" >/dev/null 2>&1 || { echo "jvs_board_check: provisioning failed" >&2; exit 1; }
mkfifo "$work/script"
"$board" "$work/script" >"$work/board.txt" 2>&1 &
board_pid=$!
exec 3>"$work/script"
i=0
while [ ! -s "$work/board.txt" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
port=$(head -n 1 "$work/board.txt")
[ -n "$port" ] || { echo "jvs_board_check: no terminal from the board" >&2; exit 1; }

run() {
  VELOTREK_JVS_PORT=$port VELOTREK_JVS_NODES=1 "$program" >"$work/run$1.txt" 2>&1
  code=$?
  cat "$work/run$1.txt"
  [ $code -eq 0 ] || { echo "jvs_board_check: run $1 exited with $code" >&2; exit 1; }
}
expect() {
  grep -qF "$2" "$work/run$1.txt" || { echo "jvs_board_check: run $1 lacks \"$2\"" >&2; exit 1; }
}

sram="$VELOTREK_STATE_DIR/sram.bin"
before=$(cksum <"$sram" 2>/dev/null)
# The coin drops while the first run exchanges with the board: once the run has found the board
# (a loaded machine can take long to get there), and some seconds later, once the exchange has
# taken its first coin counts.
(i=0
 while ! grep -qF "(I)ArcadeInit: 1 JVS node(s) found." "$work/run1.txt" 2>/dev/null && [ $i -lt 1200 ]; do
   sleep 0.1; i=$((i + 1))
 done
 sleep 5; echo "coin 0 1 1" >&3) &
run 1
expect 1 "(I)ArcadeInit: 1 JVS node(s) found."
expect 1 "backup updated"
[ -s "$sram" ] || { echo "jvs_board_check: no SRAM file" >&2; exit 1; }
[ "$(cksum <"$sram")" != "$before" ] || { echo "jvs_board_check: the SRAM file did not change" >&2; exit 1; }

run 2
expect 2 "(I)ArcadeInit: 1 JVS node(s) found."
if grep -qF "KC_SYSDATA_BACKUP broken" "$work/run2.txt"; then
  echo "jvs_board_check: the BACKUP record was not kept" >&2
  exit 1
fi
exit 0
