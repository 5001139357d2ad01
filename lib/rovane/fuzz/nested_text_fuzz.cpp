// Reads arbitrary bytes as nested text. A text that parses is written back, and the written text
// must parse again and write back to the same bytes; every value is read as a number too.
#include "rovane/rv_hsl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void IgnoreError(const char*) {}

void ReadNumbers(const RvHslTree* node) {
    // Iterative walk: fuzzed trees may be deep.
    const RvHslTree* current = node->GetFirstChild();
    while (current) {
        (void)current->GetValue().GetInt();
        (void)current->GetValue().GetFloat();
        for (const RvHslProperty* property = current->GetFirstProperty(); property;
             property = property->GetNext()) {
            (void)property->GetValue().GetInt();
            (void)property->GetValue().GetFloat();
        }
        if (current->GetFirstChild()) {
            current = current->GetFirstChild();
            continue;
        }
        while (current && !current->GetNext() && current != node) {
            current = current->GetParent();
        }
        if (!current || current == node) {
            break;
        }
        current = current->GetNext();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RvHslParser::SetErrorHook(IgnoreError);
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    RvHslParser parser;
    RvHslRoot* root = parser.Parse(text.data());
    if (!root) {
        return 0;
    }
    RvString written = parser.Write(root, size & 1);
    RvHslRoot* again = parser.Parse(written.CStr());
    if (!again) {
        std::abort();
    }
    RvString rewritten = parser.Write(again, size & 1);
    if (rewritten.Length() != written.Length() ||
        std::memcmp(rewritten.CStr(), written.CStr(), size_t(written.Length())) != 0) {
        std::abort();
    }
    ReadNumbers(root);
    RvHslRoot* clone = root->CloneRoot();
    delete clone;
    delete again;
    delete root;
    return 0;
}
