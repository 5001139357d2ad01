// Writes compiled Quendel programs: a "QSCR" chunk with its modules, constants, strings,
// variables and initialisers and code, an optional "POF0" chunk, an optional "QDBG" chunk and the
// "EOFC" end, through the container writer. Code is written with one call per instruction; jump
// targets, loop exits and switch cases name labels, which become constant words resolved when the
// program is built.
//
// Every field the loader reads can be set, wrong values included (version, counts, alignment,
// indexes, entries), so that malformed images for tests come from the same writer as the sample
// data. Not thread safe.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Opcodes of the machine.
enum QndOpcode : uint16_t {
    QND_OP_ASSIGN = 0,
    QND_OP_NOT = 1,
    QND_OP_ADD = 2,
    QND_OP_SUB = 3,
    QND_OP_MUL = 4,
    QND_OP_DIV = 5,
    QND_OP_MOD = 6,
    QND_OP_NEG = 7,
    QND_OP_INC = 8,
    QND_OP_DEC = 9,
    QND_OP_SHL = 10,
    QND_OP_SHR = 11,
    QND_OP_AND = 12,
    QND_OP_OR = 13,
    QND_OP_LT = 14,
    QND_OP_GT = 15,
    QND_OP_EQ = 16,
    QND_OP_NE = 17,
    QND_OP_LE = 18,
    QND_OP_GE = 19,
    QND_OP_LAND = 20,
    QND_OP_LOR = 21,
    QND_OP_IF = 22,
    QND_OP_SWITCH = 23,
    QND_OP_LOOP_TEST = 24,
    QND_OP_LOOP_START = 25,
    QND_OP_JUMP_OUT = 26,
    QND_OP_RETURN = 27,
    QND_OP_WAIT = 28,
    QND_OP_CALL = 29,
    QND_OP_BUILTIN = 30,
    QND_OP_PUSH_I16 = 31,
    QND_OP_PUSH_INT = 32,
    QND_OP_PUSH_FLOAT = 33,
    QND_OP_PUSH_FIXED = 34,
    QND_OP_PUSH_STRING = 35,
    QND_OP_LOCAL = 36,
    QND_OP_LOCAL_ELEMENT = 37,
    QND_OP_VARIABLE = 38,
    QND_OP_VARIABLE_ELEMENT = 39,
    QND_OP_OPEN = 40,
    QND_OP_CLOSE = 41,
    QND_OP_FRAME = 42,
    QND_OP_SET_ARG = 43,
    QND_OP_CLEAR = 44,
    QND_OP_LEAVE = 45,
    QND_OP_LINE = 46,
};

class QndAssembler {
public:
    struct Names {
        // (name, element count) entries, in order.
        std::vector<std::pair<std::string, uint16_t>> entries;
    };

    QndAssembler() = default;

    // ---- program header (each value as written; defaults make a sound program) ----
    uint32_t version = 2000;
    uint16_t alignment = 4;
    // Counts written in the header instead of the real ones when not negative.
    int32_t moduleCountOverride = -1;
    int32_t variableCountOverride = -1;
    int32_t constantCountOverride = -1;
    int32_t stringCountOverride = -1;
    int32_t initialiserCountOverride = -1;
    int32_t poolSizeOverride = -1;
    // Bytes appended after the code (inside the chunk).
    std::vector<uint8_t> trailing;

    // ---- sections ----
    // A module whose entry is the current code position (or `entry` when not negative); its index.
    uint16_t Module(const char* name, uint16_t localCount, int64_t entry = -1);
    uint16_t ConstInt(int32_t value);
    uint16_t ConstFloat(float value);
    uint16_t ConstFixed(int32_t raw);
    // A constant holding the code position of a label.
    uint16_t ConstLabel(const char* label);
    uint16_t String(const char* text);
    // Raw string offset entry (for broken tables); answers its index.
    uint16_t StringOffset(uint32_t offset);
    void SetVariableCount(uint16_t count) { m_variableCount = count; }
    // Initialiser: kind 31 integer operand, 32 int constant, 33 float constant, 34 fixed constant,
    // 35 string.
    void Init(uint16_t variable, uint16_t kind, uint16_t operand);

    // ---- code ----
    void Label(const char* name);
    uint32_t Position() const { return uint32_t(m_code.size()); }
    // An instruction with its operand words as written.
    void Op(uint16_t opcode, std::initializer_list<uint16_t> operands = {});
    void Word(uint16_t word) { m_code.push_back(word); }
    void PushI16(int16_t v) { Op(QND_OP_PUSH_I16, {uint16_t(v)}); }
    void PushInt(int32_t v) { Op(QND_OP_PUSH_INT, {ConstInt(v)}); }
    void PushFloat(float v) { Op(QND_OP_PUSH_FLOAT, {ConstFloat(v)}); }
    void PushFixed(int32_t raw) { Op(QND_OP_PUSH_FIXED, {ConstFixed(raw)}); }
    void PushString(const char* text) { Op(QND_OP_PUSH_STRING, {String(text)}); }
    // if: falls through when the top operand is non-zero, else jumps to `elseLabel`; `endLabel`
    // is where the if's control entry leads.
    void If(const char* elseLabel, const char* endLabel);
    void Switch(const char* exitLabel, const char* defaultLabel,
                std::initializer_list<std::pair<uint16_t, const char*>> cases);
    void LoopTest(const char* continueLabel, const char* exitLabel);
    void LoopStart(const char* exitLabel);
    void JumpOut(const char* label);
    // while (script variable `variable`) { body; variable := variable - 1 }: a loop whose labels
    // are `name` and `name` + "_out"; the body leaves the operand stack as it found it.
    void CountDown(uint16_t variable, const char* name, const std::function<void()>& body);
    // Call module m with arguments already stored by SetArg into a frame made by Frame.
    void Call(uint16_t module) { Op(QND_OP_CALL, {module}); }
    void Builtin(uint16_t id) { Op(QND_OP_BUILTIN, {id}); }
    // Calls built-in `id` with `argc` values: each argument's code is emitted by `arg`.
    template <typename F> void CallBuiltin(uint16_t id, uint16_t argc, F arg) {
        Op(QND_OP_OPEN);
        Op(QND_OP_FRAME, {argc});
        for (uint16_t i = 0; i < argc; ++i) {
            arg(i);
            Op(QND_OP_SET_ARG, {i});
        }
        Builtin(id);
    }

    // ---- debug chunk ----
    bool debug = false;
    bool pofChunk = false; // a "POF0" chunk between the program and the debug chunk
    std::string ident;
    std::vector<uint32_t> breakpoints;
    std::string text;
    Names variableNames;
    std::vector<Names> localNames; // per module; missing modules write count 0
    int32_t breakpointCountOverride = -1;
    int32_t textSizeOverride = -1;

    // The container: program chunk, optional "POF0" and "QDBG" chunks, "EOFC". Unknown labels
    // resolve to position 0.
    std::vector<uint8_t> Build() const;

private:
    struct ModuleRow {
        std::string name;
        uint16_t locals;
        uint32_t entry;
    };
    struct Init_ {
        uint16_t variable, kind, operand;
    };
    uint16_t AddConst(uint32_t word);

    std::vector<ModuleRow> m_modules;
    std::vector<uint32_t> m_constants;
    std::vector<std::pair<uint16_t, std::string>> m_labelConstants;
    std::vector<std::string> m_strings;
    std::vector<int64_t> m_rawOffsets; // -1: the offset of m_strings entry
    std::vector<Init_> m_inits;
    std::vector<uint16_t> m_code;
    std::vector<std::pair<std::string, uint32_t>> m_labels;
    uint16_t m_variableCount = 0;
};
