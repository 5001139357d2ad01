// Writer of "MBUN" message bundles (rovane/rv_text_bundle.h): texts are stored in the order they
// are added, each as 0xFEFF, its units and a 0 unit, so that RvText::PutTextW takes it. Bytes 4-15
// of the header are 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RvTextBundleWriter {
public:
    // Adds a text (without the leading 0xFEFF, which the writer adds) and answers its index.
    int32_t Add(const std::u16string& text);
    // Adds units exactly as given, with a 0 unit after them, and answers the index.
    int32_t AddUnits(const std::u16string& units);
    int32_t Count() const { return int32_t(m_Texts.size()); }
    // The whole bundle.
    std::vector<uint8_t> Build() const;

private:
    std::vector<std::u16string> m_Texts;
};
