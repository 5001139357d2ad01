// The model layer's reporter: its table of numbered messages and the callbacks that receive its
// reports. The application base resets it at start-up (ZeModelReportInit).
//
// Main thread only; the table, the callbacks and the level are plain globals.
#pragma once

// Codes of the table that the library raises by name.
enum : int {
    ZE_MODEL_ERR_BAD_TEXTURE = 8, // "Bad texture data."
};

typedef void (*ZeModelReportCallback)(int level, int code);
typedef void (*ZeModelMessageCallback)(const char* text);

// Links the message table (codes 1 to 69), sets the report level to 3 and clears both callbacks.
void ZeModelReportInit();
// Empties the message table.
void ZeModelReportClear();
// Calls the report callback with the same two arguments when one is set; otherwise nothing.
void ZeModelReport(int level, int code);
void ZeModelSetReportCallback(ZeModelReportCallback callback);
void ZeModelSetMessageCallback(ZeModelMessageCallback callback);
ZeModelMessageCallback ZeModelGetMessageCallback();
int ZeModelGetReportLevel();
void ZeModelSetReportLevel(int level);
// The text of a code, or null (also for every code while the table is empty).
const char* ZeModelReportMessage(int code);
