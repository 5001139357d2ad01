// The screens of the front end and of a game, each in its own file: the tickets-owed screen, the
// logo and title, the attract demo, the tutorial, the staff roll, the game's select screens, the
// name entry, the ranking screen and the game over. Main thread only.
#pragma once

#include "ui/character_select.h"
#include "ui/demo.h"
#include "ui/game_over.h"
#include "ui/left_ticket.h"
#include "ui/logo_title.h"
#include "ui/name_entry.h"
#include "ui/ranking_screen.h"
#include "ui/staff_roll.h"
#include "ui/tutorial.h"
