// Command-line text split into the program's argument vector: the count, the program name, the
// tokens (non-empty, free of blanks and tabs, in order, together the text without its blanks and
// tabs) and the null entry after the last. Splitting twice in a row frees the first split.
#include "app/my_app.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The command line is a C string: it ends at the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));

    std::string squeezed;
    for (char c : text) {
        if (c != ' ' && c != '\t') {
            squeezed += c;
        }
    }
    for (int round = 0; round < 2; ++round) {
        char** vector = SplitCommandLine(text.c_str());
        if (vector == nullptr || g_ArgumentCount < 1 || std::strcmp(vector[0], "Velotrek") != 0 ||
            vector[g_ArgumentCount] != nullptr) {
            __builtin_trap();
        }
        std::string joined;
        for (int i = 1; i < g_ArgumentCount; ++i) {
            const char* token = vector[i];
            if (token == nullptr || *token == '\0' || std::strpbrk(token, " \t") != nullptr) {
                __builtin_trap();
            }
            joined += token;
        }
        if (joined != squeezed) {
            __builtin_trap();
        }
    }
    FreeCommandLine();
    if (g_ArgumentVector != nullptr || g_ArgumentCount != 0) {
        __builtin_trap();
    }
    return 0;
}
