#!/bin/sh
# Runs the program (the first argument) with the environment the test gives and checks the boot and
# the attract loop in its output: the resident banks are loaded (their "entry" lines) before the
# first mode switch, none of them fails, the loop switches modes at least the second argument's
# number of times, and the program exits 0.
out=$("$1" 2>&1)
code=$?
printf '%s\n' "$out"
if [ "$code" -ne 0 ]; then
  echo "mode_loop_check: the program exited with $code" >&2
  exit 1
fi
printf '%s\n' "$out" | awk -v switches="$2" '
/entry : / { if (freed == 0) entries++ }
/modecontrol: ReqFreeAllDataBank/ { freed++ }
/couldn.t init databank|GetLastError|No Texture:/ { bad = bad $0 "\n" }
END {
  if (entries == 0) {
    print "mode_loop_check: no bank was loaded before the first mode switch" > "/dev/stderr"
    exit 1
  }
  if (bad != "") {
    printf "mode_loop_check: bank failures:\n%s", bad > "/dev/stderr"
    exit 1
  }
  if (freed < switches) {
    printf "mode_loop_check: %d mode switches, expected at least %d\n", freed, switches > "/dev/stderr"
    exit 1
  }
}'
