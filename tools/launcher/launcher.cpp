// A stand-in for the cabinet's launcher: prints the command that "NextProcess" names and the
// system message that "SystemError" holds, as the game left them. It runs nothing.
#include <cstdio>
#include <string>

#include "kclib/kcs_master.h"
#include "platform/os.h"

namespace {

// Converts by way of Shift-JIS. The text must end in a zero unit, which stops the count; a failed
// conversion turns the whole text into "?".
std::string Utf8(const char16_t* text) {
    size_t length = 0;
    while (text[length])
        ++length;
    std::string sjis;
    if (!plat::Utf16ToSjis(text, length, &sjis))
        return "?";
    return plat::SjisToUtf8(sjis.c_str());
}

} // namespace

int main() {
    char16_t command[261];
    if (kcsMasterGetNextProcess(command, 261) == 0)
        std::printf("NextProcess: %s\n", Utf8(command).c_str());
    else
        std::printf("NextProcess: (none)\n");
    char16_t text[256];
    if (kcsMasterGetSystemErrorText(text, 256) == 0) {
        std::string raw = Utf8(text);
        // Trailing line breaks are dropped so that they do not add blank lines after the one
        // printed here.
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
            raw.pop_back();
        std::printf("SystemError: %s\n", raw.c_str());
    } else {
        std::printf("SystemError: (none)\n");
    }
    KcsMasterSystemMessage message{};
    const int32_t result = kcsMasterGetSystemMessage(&message);
    if (result == 0) {
        // Indexed by the message's category, so 0 prints as "error" and 3 as "none".
        static const char* const kCategories[4] = {"error", "caution", "info", "none"};
        std::string shown;
        // A line break becomes a backslash and an n, which keeps a message of several lines on one
        // output line.
        for (char c : Utf8(message.text))
            shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::printf("Message: %u %s \"%s\"\n", message.error_number, kCategories[message.category], shown.c_str());
    } else {
        std::printf("Message: (none, %d)\n", result);
    }
    return 0;
}
