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
