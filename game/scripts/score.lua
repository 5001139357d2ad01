-- Score values. Only defines globals and functions; safe to run again.

function GetPointsPerRing()
    return 10
end

function GetPointsPerMeter()
    return 1.0
end

POINTS_PER_DUCK_OBSTACLE_UP = 100
POINTS_PER_DUCK_OBSTACLE_DOWN = 100
POINTS_PER_DUCK_OBSTACLE_LR = 50
POINTS_PER_DUCK_PASSMISSILE = 50
POINTS_PER_DUCK_JUMPMISSILE = 150
POINTS_PER_DUCK_DUCKMISSILE = 150

RING_STREAK_POINTS = 500

GESTURE_HIT_POINTS_1 = 500
GESTURE_HIT_POINTS_2 = 1000
-- Points of the boss attack's first and second hit (times BOSS_HIT_MULTIPLIER).
BOSS_HIT_POINTS_1 = 500
BOSS_HIT_POINTS_2 = 1000

GESTURE_RANK_D_POINTS = 100
GESTURE_RANK_C_POINTS = 300
GESTURE_RANK_B_POINTS = 500
GESTURE_RANK_A_POINTS = 1000
GESTURE_RANK_S_POINTS = 2000

BOSS_HIT_MULTIPLIER = 10
BOSS_BATTLE_S_SUCCESS_POINTS = 30000
BOSS_BATTLE_A_SUCCESS_POINTS = 20000
BOSS_BATTLE_B_SUCCESS_POINTS = 10000

POINTS_PER_ROLLINGKILL = 200
COMBO_MULTIPLIER = 1.0

-- Score threshold of rank k (4 lowest to 1 highest) at difficulty d (1 to 3).
function GetScoreRank(k, d)
    local base = { [4] = 20000, [3] = 40000, [2] = 70000, [1] = 100000 }
    return (base[k] or 0) * (1 + (d - 1) * 0.5)
end

-- Points for each hundredth of a second of play time left when the boss battle starts, at
-- difficulty 0 to 2 (a full minute gives 6000, 12000 or 18000).
function GetPointsPerRemainTime(d)
    return d + 1
end
