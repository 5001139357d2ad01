// The text message task's chunk image from any bytes: the load either refuses it or leaves a
// bundle whose every message lays out or is refused, without reading outside the copy.
#include "rovane/rv_task.h"
#include "ui/text_message.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader copies from an aligned image, as the data manager hands it over.
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);
    RvTaskSystem system;
    RvTask* root = new RvTask(&system);
    CFont* font = new CFont(root);
    font->LoadImage(words.data(), size);
    font->CreateText(31, 4);
    const int32_t count = font->GetMessageCount();
    for (int32_t index = 0; index < count && index < 4096; ++index) {
        font->ClearText();
        font->SetMessage(index);
    }
    if (font->SetMessage(count) != 1) {
        __builtin_trap();
    }
    root->Kill();
    system.RunPreUpdate();
    return 0;
}
