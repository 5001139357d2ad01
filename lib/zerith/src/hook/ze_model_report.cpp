// The model layer's reporter and its message table.
#include "zerith/ze_model_report.h"

#include "ze_message_table.h"

namespace {

// Codes 1 to 69; the record of code 70 ends the table and is never linked.
ZeMessageRecord g_messages[] = {
    {1, "Bad compiler setting.", nullptr},
    {2, "Bad data tag.", nullptr},
    {3, "Bad data align.", nullptr},
    {4, "Bad memory align.", nullptr},
    {5, "Bad handle.", nullptr},
    {6, "Bad model data.", nullptr},
    {7, "Bad motion data.", nullptr},
    {8, "Bad texture data.", nullptr},
    {9, "Bad CLUT data.", nullptr},
    {10, "Bad camera data.", nullptr},
    {11, "Bad camera-motion data.", nullptr},
    {12, "Bad light data.", nullptr},
    {13, "Bad light-motion data.", nullptr},
    {14, "Bad screen data.", nullptr},
    {15, "Bad screen-motion data.", nullptr},
    {16, "Bad motion blend data.", nullptr},
    {17, "Bad stack release.", nullptr},
    {18, "Stack overflowed.Bad texture id.", nullptr},
    {19, "Bad texture id.", nullptr},
    {20, "Bad texture stage.", nullptr},
    {21, "Bad texture scroll layer.", nullptr},
    {22, "Invalid texture handle.", nullptr},
    {23, "Invalid clut handle.", nullptr},
    {24, "Bad motion version.", nullptr},
    {25, "Bad node number.", nullptr},
    {26, "Bad node count.", nullptr},
    {27, "Unknown texture type.", nullptr},
    {28, "Unknown clut type.", nullptr},
    {29, "POF0 is not found.", nullptr},
    {30, "POF0 is already applied.", nullptr},
    {31, "POF0 is not applied.", nullptr},
    {32, "Doublebuffer memory short.", nullptr},
    {33, "Doublebuffer re-enter.", nullptr},
    {34, "Doublebuffer not begin.", nullptr},
    {35, "Doublebuffer not end.", nullptr},
    {36, "OP tag buffer overruns.", nullptr},
    {37, "PT tag buffer overruns.", nullptr},
    {38, "TR tag buffer overruns.", nullptr},
    {39, "Data buffer overruns.", nullptr},
    {40, "Doublebuffer clushed.", nullptr},
    {41, "Plugin id is not found.", nullptr},
    {42, "Bad store setup.", nullptr},
    {43, "Null packet.", nullptr},
    {44, "Bad primitive packet.", nullptr},
    {45, "Bad render texture size.", nullptr},
    {46, "Bad render texture format.", nullptr},
    {47, "Bad MacroBlock texture format.", nullptr},
    {48, "Bad matrix access.", nullptr},
    {49, "Frame buffer capture failed.", nullptr},
    {50, "Texture capture failed.", nullptr},
    {51, "Unknown texture surface format.", nullptr},
    {52, "Bad texture mipmap level.", nullptr},
    {53, "Function is not implemented.", nullptr},
    {54, "Bad Argument.", nullptr},
    {55, "Bad shape data.", nullptr},
    {56, "Bad morph data.", nullptr},
    {57, "Bad morph list data.", nullptr},
    {58, "Bad morph motion data.", nullptr},
    {59, "Bad particle birth type.", nullptr},
    {60, "Bad particle divishion type.", nullptr},
    {61, "Bad particle rotation pattern anime type.", nullptr},
    {62, "Bad sprite data.", nullptr},
    {63, "Bad sprite action number.", nullptr},
    {64, "Bad sprite shot data.", nullptr},
    {65, "Bad Ik data.", nullptr},
    {66, "Bad Ik data number.", nullptr},
    {67, "Bad LOD level.", nullptr},
    {68, "Bad Attach setting.", nullptr},
    {69, "Pellowen Buffer is not enough.", nullptr},
    {70, nullptr, nullptr},
};

// Static storage starts with null heads, so a lookup before ZeModelReportInit finds nothing and
// returns null.
ZeMessageBuckets g_buckets;
// Stored and returned for callers; ZeModelReport does not compare its level with it.
int g_level = 0;
ZeModelReportCallback g_report = nullptr;
ZeModelMessageCallback g_message = nullptr;

} // namespace

void ZeModelReportInit() {
    // Leaves out the closing record: 70 entries give a count of 69. A new message must go before
    // that record, or it will not be linked and the closing one will.
    constexpr int count = int(sizeof g_messages / sizeof g_messages[0]) - 1;
    // Linking writes each record's next pointer, so the table cannot be const. It also empties the
    // buckets first, which makes a repeated init rebuild the same chains.
    ZeLinkMessages(g_buckets, g_messages, count);
    g_level = 3;
    // Init drops both callbacks, so they have to be installed after it; one set earlier is lost.
    g_report = nullptr;
    g_message = nullptr;
}

void ZeModelReportClear() {
    // Only the bucket heads are cleared. Lookups return null until the next init, while the level
    // and both callbacks stay in force.
    ZeClearMessages(g_buckets);
}

void ZeModelReport(int level, int code) {
    // With no callback installed the report is dropped silently. Otherwise the callback gets the
    // bare numbers and can fetch the text with ZeModelReportMessage.
    if (g_report) {
        g_report(level, code);
    }
}

void ZeModelSetReportCallback(ZeModelReportCallback callback) {
    // There is one slot, so a new callback replaces the old one, and null turns reporting off.
    g_report = callback;
}

void ZeModelSetMessageCallback(ZeModelMessageCallback callback) {
    g_message = callback;
}

ZeModelMessageCallback ZeModelGetMessageCallback() {
    // Null after init until a callback is set, so callers must check it before calling through it.
    return g_message;
}

int ZeModelGetReportLevel() {
    return g_level;
}

void ZeModelSetReportLevel(int level) {
    g_level = level;
}

const char* ZeModelReportMessage(int code) {
    // Code 33 falls in bucket 1, whose chain runs 1, 33, 65, and matches on the second record. The
    // text is a string literal: it stays valid for the whole run and must not be freed. Code 70
    // gives null because its record is not linked.
    return ZeFindMessage(g_buckets, code);
}
