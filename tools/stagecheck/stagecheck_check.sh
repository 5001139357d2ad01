#!/bin/sh
# The checking tool end to end: the sample data passes; a data folder whose stage script misuses
# banks and entities gives exit status 1 with the expected report lines; with the exit setting an
# ERROR ends the check at the first report.
#   stagecheck_check.sh <stagecheck> <generated data folder>
set -u
tool=$1
fs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

out=$("$tool" --frames 300 2>&1)
code=$?
printf '%s\n' "$out" | grep -E "Analyzing|Script (ERROR|WARNING)"
[ "$code" -eq 0 ] || fail "sample data: exit $code"
printf '%s\n' "$out" | grep -q "========== Cancel Analyzing Stage0.lua ==========" || fail "sample data: no cancel line"
printf '%s\n' "$out" | grep -q "Script ERROR" && fail "sample data: an ERROR"

# The fixture: the generated folder with a faulty stage script, beside the folder given to --work.
mkdir -p "$work/bin"
cp -r "$fs" "$work/fs"
cat > "$work/fs/script/Stage0.lua" <<'LUA'
GameSceneInit(0)
SendSignal(SIGNAL_SCENE_STARTED)
BackgroundAdd(7, BANK_Background, 0)
BackgroundAddObj(5, BANK_Background, 0)
BackgroundAddObj(5, BANK_Background, 0)
BackgroundSetMotionFrame(9, 1)
EntitySetMotion('hero', BANK_staffroll, 0)
BankReqUnload(BANK_Background)
SendSignal(SIGNAL_SCENE_ENDED)
LUA
out=$("$tool" --work "$work/bin" --frames 600 2>&1)
code=$?
printf '%s\n' "$out" | grep -E "Analyzing|Script (ERROR|WARNING)"
[ "$code" -eq 1 ] || fail "faulty script: exit $code"
prefix="Script ERROR in 'Stage0.lua (Line:0 SceneNo:0)': "
for message in "'Entity(ID:5)' is already exist." "Access inexistent 'Entity(ID:9)'." \
    "Access unloaded 'Bank(No:staffroll)'." \
    "Unload 'Bank(Background)' which is being used by 'Entity(ID:7)'." \
    "Unload 'Bank(Background)' which is being used by 'Entity(ID:5)'."; do
  printf '%s\n' "$out" | grep -qF "$prefix$message (MAY BE...)" || fail "missing: $message"
done
printf '%s\n' "$out" | grep -q "========== Finish Analyzing Stage0.lua ==========" || fail "no finish line"

# With the exit setting an ERROR ends the check: one report line.
echo "CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR = true" >> "$work/fs/script/config.lua"
out=$("$tool" --work "$work/bin" --frames 600 2>&1)
code=$?
printf '%s\n' "$out" | grep -E "Analyzing|Script (ERROR|WARNING)"
[ "$code" -eq 1 ] || fail "exit setting: exit $code"
[ "$(printf '%s\n' "$out" | grep -c "Script ERROR")" -eq 1 ] || fail "exit setting: not one ERROR"
printf '%s\n' "$out" | grep -q "Finish Analyzing" && fail "exit setting: the script finished"
echo "stagecheck: 3 passed, 0 failed"
