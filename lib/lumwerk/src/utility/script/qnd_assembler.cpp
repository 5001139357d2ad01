/*
 * Collects a script program section by section in memory, then serialises it in one pass into
 * chunks through LwkContainerWriter. Code grows as a vector of 16-bit words, and its length serves
 * as the position for module entries and labels. Jump helpers put the index of a constant into the
 * code, and that constant receives the label's position only in Build, so a label may be defined
 * after its use. Build changes no member, so it can be called again after more code or sections
 * are added.
 */
#include "utility/script/qnd_assembler.h"

#include "common/lwk_base.h"
#include "common/lwk_chunk_writer.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}

// Pads so that base + size is a multiple of the alignment (0 and 1 pad nothing).
void Pad(std::vector<uint8_t>& b, uint64_t base, uint16_t alignment) {
    if (alignment <= 1) {
        return;
    }
    // With a base of 32 and 36 bytes written, an alignment of 16 adds 12 zeros to reach 80.
    while ((base + b.size()) % alignment != 0) {
        b.push_back(0);
    }
}

// Writes the entry count, then an element count and name length per entry, then the terminated
// names, with padding after the table and after the names. The stored length includes the
// terminator, so "abc" is written as 4. An empty list ends after its two count bytes, which are
// padded only with alignWhenEmpty.
void PutNames(std::vector<uint8_t>& b, uint64_t base, uint16_t alignment, const QndAssembler::Names& names,
              bool alignWhenEmpty) {
    Put16(b, uint16_t(names.entries.size()));
    if (names.entries.empty() && !alignWhenEmpty) {
        return;
    }
    for (const auto& e : names.entries) {
        Put16(b, e.second);
        Put16(b, uint16_t(e.first.size() + 1));
    }
    Pad(b, base, alignment);
    for (const auto& e : names.entries) {
        b.insert(b.end(), e.first.begin(), e.first.end());
        b.push_back(0);
    }
    Pad(b, base, alignment);
}

} // namespace

// Without an explicit entry the call must come just before the module's first instruction, because
// Position() is taken now. The returned index also selects the module's element of localNames in
// the debug chunk.
uint16_t QndAssembler::Module(const char* name, uint16_t localCount, int64_t entry) {
    m_modules.push_back(ModuleRow{name, localCount, entry >= 0 ? uint32_t(entry) : Position()});
    return uint16_t(m_modules.size() - 1);
}

uint16_t QndAssembler::AddConst(uint32_t word) {
    m_constants.push_back(word);
    return uint16_t(m_constants.size() - 1);
}

uint16_t QndAssembler::ConstInt(int32_t value) {
    return AddConst(uint32_t(value));
}

uint16_t QndAssembler::ConstFloat(float value) {
    uint32_t w;
    std::memcpy(&w, &value, 4);
    return AddConst(w);
}

uint16_t QndAssembler::ConstFixed(int32_t raw) {
    return AddConst(uint32_t(raw));
}

// Reserves a constant of 0 and notes its index beside the label name for Build to fill in. Each
// call adds a new constant, even for a label used before.
uint16_t QndAssembler::ConstLabel(const char* label) {
    const uint16_t index = AddConst(0);
    m_labelConstants.emplace_back(index, label);
    return index;
}

// The n-th text is noted as -n, counted from 1, which leaves 0 and up for the literal offsets of
// StringOffset. The first text gives -1, which Build maps to textOffsets[0]. Both sorts of entry
// share one index sequence.
uint16_t QndAssembler::String(const char* text) {
    m_strings.emplace_back(text);
    m_rawOffsets.push_back(-int64_t(m_strings.size()));
    return uint16_t(m_rawOffsets.size() - 1);
}

uint16_t QndAssembler::StringOffset(uint32_t offset) {
    m_rawOffsets.push_back(int64_t(offset));
    return uint16_t(m_rawOffsets.size() - 1);
}

void QndAssembler::Init(uint16_t variable, uint16_t kind, uint16_t operand) {
    m_inits.push_back(Init_{variable, kind, operand});
}

// Build does not stop at the first match, so when a name is defined twice the last definition
// wins.
void QndAssembler::Label(const char* name) {
    m_labels.emplace_back(name, Position());
}

void QndAssembler::Op(uint16_t opcode, std::initializer_list<uint16_t> operands) {
    m_code.push_back(opcode);
    m_code.insert(m_code.end(), operands.begin(), operands.end());
}

void QndAssembler::If(const char* elseLabel, const char* endLabel) {
    const uint16_t a = ConstLabel(elseLabel);
    const uint16_t b = ConstLabel(endLabel);
    Op(QND_OP_IF, {a, b});
}

// Emits the opcode, exit constant, default constant and case count, then two words per case, so
// two cases take 8 words. Without a default label the constant is a plain 0 that label resolution
// does not touch.
void QndAssembler::Switch(const char* exitLabel, const char* defaultLabel,
                          std::initializer_list<std::pair<uint16_t, const char*>> cases) {
    const uint16_t a = ConstLabel(exitLabel);
    const uint16_t d = defaultLabel != nullptr ? ConstLabel(defaultLabel) : ConstInt(0);
    std::vector<uint16_t> words = {QND_OP_SWITCH, a, d, uint16_t(cases.size())};
    for (const auto& c : cases) {
        words.push_back(c.first);
        words.push_back(ConstLabel(c.second));
    }
    m_code.insert(m_code.end(), words.begin(), words.end());
}

void QndAssembler::LoopTest(const char* continueLabel, const char* exitLabel) {
    const uint16_t c = ConstLabel(continueLabel);
    const uint16_t x = ConstLabel(exitLabel);
    Op(QND_OP_LOOP_TEST, {c, x});
}

void QndAssembler::LoopStart(const char* exitLabel) {
    Op(QND_OP_LOOP_START, {ConstLabel(exitLabel)});
}

void QndAssembler::JumpOut(const char* label) {
    Op(QND_OP_JUMP_OUT, {ConstLabel(label)});
}

// The name must be unique in the whole program, nested loops included: both labels go into the one
// label table, and a repeated name would send the earlier loop's jumps to the later loop.
void QndAssembler::CountDown(uint16_t variable, const char* name, const std::function<void()>& body) {
    const std::string out = std::string(name) + "_out";
    Label(name);
    Op(QND_OP_VARIABLE, {variable});
    LoopTest(name, out.c_str());
    Op(QND_OP_CLEAR);
    body();
    Op(QND_OP_VARIABLE, {variable});
    Op(QND_OP_DEC);
    Op(QND_OP_CLEAR);
    Op(QND_OP_LEAVE, {2});
    Label(out.c_str());
}

std::vector<uint8_t> QndAssembler::Build() const {
    const uint16_t a = alignment;
    // Labels are resolved in a copy, so m_constants keeps its placeholders and labels defined
    // later still count in the next Build.
    std::vector<uint32_t> constants = m_constants;
    for (const auto& lc : m_labelConstants) {
        for (const auto& l : m_labels) {
            if (l.first == lc.second) {
                constants[lc.first] = l.second;
            }
        }
    }
    // The string pool and the offsets of its texts.
    std::vector<uint8_t> pool;
    std::vector<uint32_t> textOffsets;
    for (const std::string& s : m_strings) {
        // Offsets count from the start of the pool, terminators included: "ab" followed by "c"
        // gives 0 and 3.
        textOffsets.push_back(uint32_t(pool.size()));
        pool.insert(pool.end(), s.begin(), s.end());
        pool.push_back(0);
    }

    // Program chunk payload; positions count from the chunk start (32 bytes before it).
    constexpr uint64_t kBase = 32;
    std::vector<uint8_t> p;
    // The fixed part is 36 bytes: 16 zeros, two 32-bit words and six 16-bit words.
    p.resize(16, 0);
    Put32(p, version);
    // An override changes only the number written here; the section itself is still written from
    // the real data.
    Put32(p, poolSizeOverride >= 0 ? uint32_t(poolSizeOverride) : uint32_t(pool.size()));
    Put16(p, uint16_t(moduleCountOverride >= 0 ? moduleCountOverride : int32_t(m_modules.size())));
    Put16(p, uint16_t(variableCountOverride >= 0 ? variableCountOverride : m_variableCount));
    Put16(p, uint16_t(constantCountOverride >= 0 ? constantCountOverride : int32_t(constants.size())));
    Put16(p, uint16_t(stringCountOverride >= 0 ? stringCountOverride : int32_t(m_rawOffsets.size())));
    Put16(p, uint16_t(initialiserCountOverride >= 0 ? initialiserCountOverride : int32_t(m_inits.size())));
    Put16(p, a);
    Pad(p, kBase, a);
    for (const ModuleRow& m : m_modules) {
        Put32(p, m.entry);
        Put16(p, m.locals);
        Put16(p, 0);
    }
    // The rows hold no name offset, so only the shared order ties a name to its row.
    for (const ModuleRow& m : m_modules) {
        p.insert(p.end(), m.name.begin(), m.name.end());
        p.push_back(0);
    }
    Pad(p, kBase, a);
    for (uint32_t c : constants) {
        Put32(p, c);
    }
    Pad(p, kBase, a);
    for (int64_t o : m_rawOffsets) {
        Put32(p, o >= 0 ? uint32_t(o) : textOffsets[size_t(-o - 1)]);
    }
    p.insert(p.end(), pool.begin(), pool.end());
    Pad(p, kBase, a);
    for (const Init_& i : m_inits) {
        Put16(p, i.variable);
        Put16(p, i.kind);
        Put16(p, i.operand);
    }
    Pad(p, kBase, a);
    for (uint16_t w : m_code) {
        Put16(p, w);
    }
    p.insert(p.end(), trailing.begin(), trailing.end());

    LwkContainerWriter w;
    w.BeginChunk(LWK_TAG('Q', 'S', 'C', 'R'));
    w.Append(p.data(), p.size());
    w.EndChunk();
    // Tracks the container offset where the debug chunk will start, since its padding counts from
    // there: 32 header bytes plus the payload, and 32 + 4 more for "POF0".
    uint64_t next = 32 + p.size();
    if (pofChunk) {
        w.BeginChunk(LWK_TAG('P', 'O', 'F', '0'));
        w.AppendWord(4);
        w.EndChunk();
        next += 36;
    }
    if (debug) {
        const uint64_t base = next + 32;
        std::vector<uint8_t> d(48, 0);
        // An ident of 48 bytes or more fills the field with no terminator; a shorter one is
        // followed by zeros.
        std::memcpy(d.data(), ident.data(), ident.size() < 48 ? ident.size() : 48);
        Put32(d, breakpointCountOverride >= 0 ? uint32_t(breakpointCountOverride) : uint32_t(breakpoints.size()));
        Put32(d, textSizeOverride >= 0 ? uint32_t(textSizeOverride) : uint32_t(text.empty() ? 0 : text.size() + 1));
        // The ident and the two counts take 56 bytes; zeros fill up to 64, where the breakpoints
        // begin.
        d.resize(64, 0);
        for (uint32_t b : breakpoints) {
            Put32(d, b);
        }
        Pad(d, base, a);
        if (!text.empty()) {
            d.insert(d.end(), text.begin(), text.end());
            d.push_back(0);
            Pad(d, base, a);
        }
        // Tests the real variable count, not the override, so a forced header count does not add
        // this block.
        if (m_variableCount > 0) {
            PutNames(d, base, a, variableNames, true);
        }
        for (size_t i = 0; i < m_modules.size(); ++i) {
            // A module without names still writes a count of 0, which keeps the blocks in module
            // order.
            PutNames(d, base, a, i < localNames.size() ? localNames[i] : Names(), false);
        }
        w.BeginChunk(LWK_TAG('Q', 'D', 'B', 'G'));
        w.Append(d.data(), d.size());
        w.EndChunk();
    }
    return w.Finish();
}
