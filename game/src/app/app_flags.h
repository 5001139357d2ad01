// Development switches of the application; all off in this build.
#pragma once

// The debug switch that the scripts ask for: always false.
bool CheckDebugFlag();
