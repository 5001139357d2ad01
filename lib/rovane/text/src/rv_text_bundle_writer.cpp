/*
 * Collects texts and lays them out as one bundle: tag, count, offset table, then each text's units
 * low byte first with a closing 0 unit. The table is reserved first and filled in as the texts are
 * appended behind it.
 */
#include "rovane/rv_text_bundle_writer.h"

#include "rovane/rv_text_bundle.h"

namespace {

void PutInt32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*out)[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

}  // namespace

// Puts the byte order mark in front; AddUnits stores its units as given.
int32_t RvTextBundleWriter::Add(const std::u16string& text) {
    return AddUnits(u"\uFEFF" + text);
}

int32_t RvTextBundleWriter::AddUnits(const std::u16string& units) {
    m_Texts.push_back(units);
    return int32_t(m_Texts.size()) - 1;
}

std::vector<uint8_t> RvTextBundleWriter::Build() const {
    const size_t table = RV_TEXT_BUNDLE_HEADER_SIZE + 4 * m_Texts.size();
    std::vector<uint8_t> out(table, 0);
    out[0] = 'M';
    out[1] = 'B';
    out[2] = 'U';
    out[3] = 'N';
    PutInt32(&out, 16, uint32_t(m_Texts.size()));
    for (size_t i = 0; i < m_Texts.size(); ++i) {
        // The bytes already written behind the table are this text's offset: 0 for the first, 8
        // after a text of three units.
        PutInt32(&out, RV_TEXT_BUNDLE_HEADER_SIZE + 4 * i, uint32_t(out.size() - table));
        for (char16_t unit : m_Texts[i]) {
            out.push_back(uint8_t(unit));
            out.push_back(uint8_t(unit >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}
