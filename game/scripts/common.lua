-- Common rules and tuning values. Only defines globals and functions; safe to run again; calls
-- no game function while it loads.

-- Per-frame scheduler of script coroutines: each registered coroutine is resumed once a frame
-- until it ends.
TRAVERSAL_COROUTINES = TRAVERSAL_COROUTINES or {}

function TraversalCoroutine()
    local running = TRAVERSAL_COROUTINES
    local kept = {}
    for i = 1, table.getn(running) do
        local co = running[i]
        if coroutine.status(co) == "suspended" then
            local ok, message = coroutine.resume(co)
            if not ok then
                print("TraversalCoroutine: " .. tostring(message))
            elseif coroutine.status(co) == "suspended" then
                table.insert(kept, co)
            end
        end
    end
    TRAVERSAL_COROUTINES = kept
end

function StartTraversalCoroutine(f)
    table.insert(TRAVERSAL_COROUTINES, coroutine.create(f))
end

-- A cell of a bank list: a string names a global, read when the cell is evaluated (so rows may
-- name BANK_ globals before they exist); anything else stays as it is.
function eval(value)
    if type(value) == "string" then
        return _G[value]
    end
    return value
end

-- The console logger of the stage-script checker's reports.
function LogPrintToConsole(text)
    print(text)
end

-- The stage script's current line, as the stage script keeps it (0 while it is unset).
function GetStageScriptCurrentLine()
    return STAGE_SCRIPT_CURRENT_LINE or 0
end

-- Banks of stage 0: {bank, ranged, from scene, to scene}; a ranged row applies to start scenes
-- from..to (a negative bound is open), an unranged one when from is 0 or less.
BankList_Stage0 = {
    {"BANK_Background", false, 0, -1},
    {"BANK_Grass", true, 0, -1},
}

SPRING_ASCENT_SPEED_RATE = 1.0
SPRING_DESCENT_SPEED_RATE = 1.0
STUMBLE_REDUCE_SPEED_RATE = 0.5
TRANSFER_LENGTH = 300

-- Rings: pick-up pitch multiplier, longest gap of a pick-up chain (seconds at speed rate 1.0).
RING_PICKUPSFXPITCH_FACTOR = 500.0
RING_CHAINBUFFERTIME = 0.5
-- Power-up capsules: turn of the capsule body (degrees per frame).
POWERUP_FLY_SPEED = 3.0

DUCKDIS_MIN_JUMP = 2
DUCKDIS_MAX_JUMP = 8
DUCKDIS_MIN_ROLL = 2
DUCKDIS_MAX_ROLL = 8
DUCKDIS_MIN_LR = 1
DUCKDIS_MAX_LR = 6
DUCKDIS_MIN_JUMPMISSIL = 0
DUCKDIS_MAX_JUMPMISSIL = 4
DUCKDIS_MIN_DUCKMISSIL = 0
DUCKDIS_MAX_DUCKMISSIL = 4

PREPARE_GESTURE_FRAME = 60
-- Frames each arrow of the boss attack's roulette stays lit.
PREPARE_GESTURE_PAUSE_FRAME = 5
PREPARE_GESTURE_PAUSE_FRAME_PHASE_1 = 6
PREPARE_GESTURE_PAUSE_FRAME_PHASE_2 = 4
PREPARE_GESTURE_PAUSE_FRAME_PHASE_3 = 3

function GetGestureFrame(level, s)
    return 90 - 10 * (level - 1) - 5 * (s - 1)
end

function GetMagnetDuration()
    return 10
end

function GetShieldDuration()
    return 15
end

-- Drawn at play time, when the bindings exist.
function GetItemRatio()
    return MtRandomRandomI(4)
end

function GetPerRingPickUpValue()
    return 0.05
end

function GetDeltaRings()
    return 0
end

DASH_BURN_DOWN_TIME = 5
-- Frames the boss attack reticule takes to appear before its markers travel.
UITARGET_APPEAR_FRAME = 20
PAYOUT_BASE_VALUE_NORMAL = 100

-- Automatic play: reaction ranges per AI level and parameter, and button intervals per level.
local levels = {
    {name = "GENIUS", min = 2, max = 6, scale = 1.0},
    {name = "SMART", min = 6, max = 12, scale = 1.2},
    {name = "NORMAL", min = 10, max = 20, scale = 1.5},
    {name = "STUPID", min = 16, max = 30, scale = 2.0},
}
local params = {"STANDARD", "GESTUREACTION", "SETPIECE", "BOSSMISSILE", "BOSSACTION"}
local directions = {"UP", "DOWN", "LR"}

for _, level in ipairs(levels) do
    for _, param in ipairs(params) do
        _G[level.name .. "_" .. param .. "_MIN"] = level.min
        _G[level.name .. "_" .. param .. "_MAX"] = level.max
    end
    for _, dir in ipairs(directions) do
        _G[level.name .. "_SAMEBUTTON_" .. dir .. "_INTERVAL_MIN"] = 10 * level.scale
        _G[level.name .. "_SAMEBUTTON_" .. dir .. "_INTERVAL_MAX"] = 20 * level.scale
        _G[level.name .. "_DIFFERENTBUTTON_" .. dir .. "_INTERVAL_MIN"] = 4 * level.scale
        _G[level.name .. "_DIFFERENTBUTTON_" .. dir .. "_INTERVAL_MAX"] = 8 * level.scale
    end
end

-- Boss gesture parameters by difficulty rank and entry n (1 to 21): entries 1 to 3 are the input
-- windows of the three hits in seconds of attack time (2.0 down to 1.0; the final tap keeps 2.0
-- so that it outlasts its 50-frame cooldown), entries 4 to 6 are counts, the others times in
-- seconds.
local boss_windows = {2.0, 1.5, 2.0}

function GetBossGestureParam(rank, n)
    if n >= 1 and n <= 3 then
        if n == 3 then
            return boss_windows[n]
        end
        return math.max(1.0, boss_windows[n] - 0.1 * (rank - 1))
    end
    if n >= 4 and n <= 6 then
        return 3
    end
    return 1.0
end

-- Redemption play gives every hit the longest window.
function GetBossGestureParamRedemption(rank, n)
    if n >= 1 and n <= 3 then
        return 2.0
    end
    return GetBossGestureParam(rank, n)
end

-- Seconds the boss's attack may miss the runner, for try n.
function GetBossHitMissTimes(n)
    return 0.3
end

-- The game speed around a missed final hit: key i (1 to 6) of a dip to almost standstill and
-- back over the miss's 0.6 s, field j 1 time, 2 value, 3 in slope, 4 out slope, 5 flags (25 holds
-- the key's value until the next key).
local boss_miss_curve = {
    {0.0, 1.0, 0.0, 0.0, 0},
    {0.05, 0.99, -0.9659321, -0.9659321, 0},
    {0.1, 0.05, -1.332386, 3.4028234e38, 25},
    {0.15, 0.05, 0.8822922, 0.8822922, 0},
    {0.35, 0.9, 2.317876, 2.317876, 0},
    {0.6, 1.0, 0.0, 0.0, 0},
}

function GetBossHitMissCure(i, j)
    local key = boss_miss_curve[i]
    if key == nil or key[j] == nil then
        return 0
    end
    return key[j]
end
