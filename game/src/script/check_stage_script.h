// The stage-script checker's mode switch. The checker is a development mode; in this build the
// switch is off, and the game functions that consult it do their normal work.
#pragma once

bool IsCheckStageScriptEnabled();
