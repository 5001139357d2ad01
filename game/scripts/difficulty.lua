-- Difficulty tables, one row per difficulty level 1 to 10. A phase cell is
-- "type_start_length_levelmask_speedrate_powerupmode"; a range cell is "a_b". Only defines
-- globals; safe to run again.

-- The mask of the track levels near a row's level (levels level - 1 to level + 1 within 1 to 10),
-- level L as bit L - 1, written as a number.
local function near_mask(level)
    local mask = 0
    for l = math.max(1, level - 1), math.min(10, level + 1) do
        mask = mask + 2 ^ (l - 1)
    end
    return string.format("%d", mask)
end

local function phase(kind, start, length, mask, speed, powerup)
    return string.format("%d_%d_%d_%s_%.1f_%d", kind, start, length, mask, speed, powerup)
end

GAME_STAGE_ONE_PARAM = {}
GAME_STAGE_TWO_PARAM = {}
GAME_STAGE_BOSS_PARAM = {}
GAME_STAGE_REDEMPTION_PARAM = {}

for level = 1, 10 do
    local m = near_mask(level)
    local speed = 1.0 + 0.05 * (level - 1)
    GAME_STAGE_ONE_PARAM[level] = {
        3,
        phase(0, 0, 200, "1", 1.0, 0),
        phase(1, 200, 460, m, speed, 1),
        phase(2, 660, 600, m, speed, 1),
        string.format("1_%d", math.ceil(level / 4)),
    }
    GAME_STAGE_TWO_PARAM[level] = {
        4,
        phase(3, 0, 400, m, speed, 1),
        phase(4, 400, 400, m, speed, 1),
        phase(5, 800, 400, m, speed, 1),
        phase(6, 1200, 400, m, speed, 1),
    }
    GAME_STAGE_BOSS_PARAM[level] = {
        2,
        phase(7, 0, 300, m, speed, 0),
        phase(8, 300, 600, m, speed, 0),
        string.format("0_%d", math.min(4, math.floor((level - 1) / 2))),
        string.format("0_%d", math.min(2, math.floor((level - 1) / 4))),
    }
    GAME_STAGE_REDEMPTION_PARAM[level] = {
        6,
        "0_0_200_1_1.0_0",
        "1_200_160_" .. m .. "_1.0_1",
        "2_360_300_" .. m .. "_1.0_1",
        "3_660_300_" .. m .. "_1.0_1",
        "4_960_300_" .. m .. "_1.0_1",
        "5_1260_300_" .. m .. "_1.1_1",
    }
end

-- Within each mode (levels 1-3, 4-6, 7-9), the chance of its first, second and third level.
GAME_DIFFICULTY_RANDOM_PARAM = {}
local chances = {0.5, 0.3, 0.2}
for level = 1, 9 do
    GAME_DIFFICULTY_RANDOM_PARAM[level] = {level, chances[math.fmod(level - 1, 3) + 1]}
end

-- Boss missile sets: entry count, the pattern's duration in seconds, then one cell per rocket,
-- "firedelay_trackoffset_laneflags_speedbonus" (delay in seconds after the previous rocket,
-- distance ahead of the runner, target lanes 0, 1, 2 as the values 2, 4, 8, speed added).
-- Rows 1-5, 6-10 and 11-15 are the three variants, one row per boss range.
GAME_STAGE_BOSS_MISSILE_PARAM = {}
local missile_patterns = {
    {"1.0_40_2_0", "1.2_40_8_0", "1.2_40_4_2", "1.0_40_10_0"},
    {"0.8_40_8_0", "1.0_40_2_2", "1.0_40_4_0", "1.2_40_6_2"},
    {"1.0_40_4_0", "0.8_40_2_0", "0.8_40_8_2", "1.2_40_12_2"},
}
for row = 1, 15 do
    local cells = missile_patterns[math.floor((row - 1) / 5) + 1]
    GAME_STAGE_BOSS_MISSILE_PARAM[row] = {4, 6.0, cells[1], cells[2], cells[3], cells[4]}
end

-- Difficulty mode from the payout-rate difference x (percentage points).
function GetRealDifficulty(a, x)
    if x > 5 then
        return 0
    elseif x < -5 then
        return 2
    end
    return 1
end

function GetArcadeGameDifficulty()
    return 1
end
