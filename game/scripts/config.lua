-- Game configuration switches. Only defines globals; safe to run again.
-- Switches read as integers too are written false when off and 1 when on.

GAMELOG_SWITCH_ALL = false
GAMELOG_SWITCH_DATE = false
GAMELOG_SWITCH_TIME = false

AUTOPLAY_ENABLE = false
AUTOPLAY_AUTORUN_ENABLE = false
AUTOPLAY_AUTORUN_COUNT = 2
AUTOPLAY_AUTOLEVEL_ENABLE = false
AUTOPLAY_AUTOLEVEL_COUNT = 3
AUTOPLAY_INCLUDE_ADV = false

PATOUT_RATE_EFFECT_DIFF = true
NEED_ADJUST_GAME_LEVEL = true

-- Redemption play's boss attack: false plays only the last hit, true all three.
USE_NEW_REDEMPTION_ATTACK = false

-- Mirrored gameplay templates (stage creation reads it).
MIRRORMODE_ENABLE = false

-- Payout ring shower: velocities in pixels per update, gravity in pixels per update squared,
-- angular velocity in animation frames per 60 Hz frame, intensity in rings per second per paid
-- ticket unit, spring losses the share of speed kept by a bounce.
RAINRING_HORIZONTAL_VELOCITY_MIN = -3.0
RAINRING_HORIZONTAL_VELOCITY_MAX = 3.0
RAINRING_VERTICAL_VELOCITY_MIN = 2.0
RAINRING_VERTICAL_VELOCITY_MAX = 6.0
RAINRING_SCALE_MIN = 0.6
RAINRING_SCALE_MAX = 1.2
RAINRING_GRAVITY_MIN = 0.25
RAINRING_GRAVITY_MAX = 0.45
RAINRING_ANGULARVELOCITY_MIN = 0.5
RAINRING_ANGULARVELOCITY_MAX = 1.5
RAINRING_INTENSITY = 0.5
RAINRING_HORIZONTAL_SPRINGLOSS_FACTOR = 0.7
RAINRING_VERTICAL_SPRINGLOSS_FACTOR = 0.55
RAINRING_FINALVERTICAL = 1.0

-- Stage-script checker: whether an ERROR ends the check. CHECK_STAGE_SCRIPT_GAME_SPEED (a number
-- of 0 or more forces the game speed while checking) is left unset.
CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR = false
