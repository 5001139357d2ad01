#!/bin/sh
# Runs the program (the first argument) with the environment the test gives and checks that its
# output holds the start-up steps in this order (other lines may come between) and that it exits 0.
out=$("$1" 2>&1)
code=$?
printf '%s\n' "$out"
if [ "$code" -ne 0 ]; then
  echo "startup_log_check: the program exited with $code" >&2
  exit 1
fi
printf '%s\n' "$out" | awk '
BEGIN {
  n = split("MyApp::Initialize()|OxThreadServerInitialize()|QeSystemInitBegin()|OxAdxSystemInit()|" \
            "QeSystemInitEnd()|JvsMgr_DebugInit()|AfsMgr_Init()|JobMgr_Init()|DataMgr_Init()|" \
            "g_CPauseMgr.Init()|ShaderMgrInit()|SoundMgr_Init()|ScriptMgr_Init()|TicketMgr_Init()|" \
            "ArcadeMgr_Init()|MtRandomInitByArray()|TaskInit()|InitPowerOnTimer()|InitDeviceObjects|" \
            "MyApp::Finalize()", want, "|")
  next_step = 1
}
next_step <= n && index($0, want[next_step]) > 0 { next_step++ }
END {
  if (next_step <= n) {
    printf "startup_log_check: \"%s\" missing or out of order\n", want[next_step] > "/dev/stderr"
    exit 1
  }
}'
