// The script machine on assembled programs: the loader's sound and malformed images, the
// arithmetic, stack, control, wait, call and trace rules of the interpreter, the checks that stop
// a malformed program, and the built-in sets with their cache and the default built-ins.
#include "utility/script/qnd_kernel.h"

#include "common/lwk_math.h"
#include "kernel/lwk_script.h"
#include "utility/script/qnd_assembler.h"
#include "utility/script/qnd_byte_order.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Code = std::function<void(QndAssembler&)>;

// Copies the representation, so that float results can be compared as raw words and no tolerance
// hides a wrong bit. Bits(1.5f) gives 0x3FC00000.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A kernel and a script loaded from an exactly sized copy of the image, so that a read past its
// end is caught.
class Machine {
public:
    // A `size` below the image's length keeps just that many leading bytes, and the default of
    // UINT32_MAX keeps the whole image. An empty copy is handed over as a null pointer with size
    // 0.
    explicit Machine(const std::vector<uint8_t>& image, uint32_t size = UINT32_MAX, uint16_t globals = 4)
        : bytes(image.begin(), image.begin() + (size < image.size() ? size : image.size())), kernel(globals) {
        script = std::make_unique<QndScript>(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()), "test",
                                             nullptr, 4);
    }
    // In these tests the answer is 2 while the program waits, 3 while a built-in is still busy, 4
    // once it has ended, and negative when it failed or was never ready.
    int32_t Run() { return kernel.Run(script.get()); }

    // The member order matters: the bytes are built before the script that is loaded from them.
    // Destruction goes the other way, so the script dies first, then the kernel, then the bytes.
    std::vector<uint8_t> bytes;
    QndKernel kernel;
    std::unique_ptr<QndScript> script;
};

// main with `locals` locals and one variable: variable 0 := the value `expr` pushes; return.
std::vector<uint8_t> Assign(const Code& expr, uint16_t locals = 0) {
    // The reference to variable 0 goes on the stack first and the value of `expr` on top of it,
    // which is the order the assign needs. `expr` must therefore leave one value, and it has one
    // stack position less than the machine offers.
    QndAssembler a;
    a.SetVariableCount(1);
    a.Module("main", locals);
    a.Op(QND_OP_VARIABLE, {0});
    expr(a);
    a.Op(QND_OP_ASSIGN);
    a.Op(QND_OP_CLEAR);
    a.Op(QND_OP_RETURN);
    return a.Build();
}

// Captures both operands by copy, because the returned code runs later, when the arguments may be
// gone. The left operand is pushed first, so Binary(I(7), I(2), QND_OP_DIV) means 7 / 2. The
// result is itself a Code and can be nested as an operand.
Code Binary(const Code& l, const Code& r, uint16_t op) {
    return [=](QndAssembler& a) {
        l(a);
        r(a);
        a.Op(op);
    };
}
Code I(int32_t v) {
    return [=](QndAssembler& a) { a.PushInt(v); };
}
Code F(float v) {
    return [=](QndAssembler& a) { a.PushFloat(v); };
}

// A set with one built-in (0x2000) that finishes on its third call; counts its dispatchers.
int g_busyCalls = 0;
// Goes up in the constructor and down in the destructor of BusyDispatch, so a value of 0 after a
// kernel's end shows that the dispatchers were deleted.
int g_dispatchersAlive = 0;

class BusyInst : public QndInstBase {
public:
    // A call that sets no return value counts as unfinished, so the machine calls it again on the
    // next run. The test is for exactly 3: g_busyCalls must be set to 0 before a program uses
    // this, or the call never finishes.
    void Busy() {
        if (++g_busyCalls == 3) {
            SetReturnValue(LwVariant(int32_t(77)));
        }
    }
};

// The record with QND_END_ID closes the table. The cast turns a BusyInst member pointer into one
// of the base class, which is valid only when it is called on a real BusyInst;
// CreateInstructionSet below makes such an object.
const QndBuiltinRecord kBusyTable[] = {
    {0x2000, 0, 0, static_cast<QndHandler>(&BusyInst::Busy), "Busy", nullptr},
    {QND_END_ID, 0, 0, nullptr, nullptr, nullptr},
};

class BusyDispatch : public QndDispatchBase {
public:
    BusyDispatch() { ++g_dispatchersAlive; }
    ~BusyDispatch() override { --g_dispatchersAlive; }
    const QndBuiltinRecord* GetTable() override { return kBusyTable; }
    // The caller owns the new object; the tests that make calls directly put it in a unique_ptr or
    // delete it.
    QndInstBase* CreateInstructionSet(QndKernel* kernel) override {
        return kernel != nullptr ? new BusyInst() : nullptr;
    }
};

// Lines pile up here across runs, so a test clears it before each run whose trace it compares. The
// text is copied, because the pointer given to TraceLine need not outlive the call.
std::vector<std::string> g_trace;
void TraceLine(const char* text) {
    g_trace.emplace_back(text);
}

} // namespace

// ---- loading ---------------------------------------------------------------------------------

TEST(QndLoader, ImagesSoundAndMalformed) {
    // Declared before the machines of the test, so that it is destroyed after them.
    lwktest::ScopedHeaps heaps;
    // A program with every section: a string, three constants, two variables with initialisers.
    auto base = [](QndAssembler& a) {
        a.SetVariableCount(2);
        a.Init(0, 31, 0xFFFF); // integer -1
        // Kind 31 carries the value itself, while 32 and 35 carry an index into the constants and
        // the strings. "abc" is the first string and gets index 0, which the raw word of variable
        // 1 shows further down.
        a.Init(1, 35, a.String("abc"));
        a.ConstInt(5);
        a.Module("main", 1);
        a.Op(QND_OP_RETURN);
    };
    struct Case {
        const char* what;
        // Runs after `base` and before Build, so it can add entries to the sound program or
        // override a count that the image then states wrongly.
        std::function<void(QndAssembler&)> change;
        uint32_t cut; // image size handed to the loader (UINT32_MAX: whole)
        bool failed;
        int32_t run; // the answer of the first and second run
    };
    // The bad indices sit close to the limits: the base has variables 0 and 1, so an initialiser
    // for variable 2 is the first one out of range. "abc" needs four bytes with its zero, so a
    // pool size of 3 cuts off just the terminator. Initialisers of an unknown kind are no error,
    // even with a variable number out of range, and the program still runs to 4.
    const Case cases[] = {
        {"sound, alignment 4", [](QndAssembler&) {}, UINT32_MAX, false, 4},
        {"alignment 1 packs the sections", [](QndAssembler& a) { a.alignment = 1; }, UINT32_MAX, false, 4},
        {"alignment 8", [](QndAssembler& a) { a.alignment = 8; }, UINT32_MAX, false, 4},
        {"version 1999", [](QndAssembler& a) { a.version = 1999; }, UINT32_MAX, true, -4},
        {"version 2001", [](QndAssembler& a) { a.version = 2001; }, UINT32_MAX, true, -4},
        {"alignment 0", [](QndAssembler& a) { a.alignment = 0; }, UINT32_MAX, true, -4},
        {"module count past the image", [](QndAssembler& a) { a.moduleCountOverride = 900; }, UINT32_MAX, true, -4},
        {"constant count past the image", [](QndAssembler& a) { a.constantCountOverride = 9000; }, UINT32_MAX, true,
         -4},
        {"string count past the image", [](QndAssembler& a) { a.stringCountOverride = 9000; }, UINT32_MAX, true, -4},
        {"pool size past the image", [](QndAssembler& a) { a.poolSizeOverride = 100000; }, UINT32_MAX, true, -4},
        {"string offset outside the pool", [](QndAssembler& a) { a.StringOffset(64); }, UINT32_MAX, true, -4},
        {"string without its zero", [](QndAssembler& a) { a.poolSizeOverride = 3; }, UINT32_MAX, true, -4},
        {"initialiser count past the image", [](QndAssembler& a) { a.initialiserCountOverride = 9000; }, UINT32_MAX,
         true, -4},
        {"initialiser of a missing variable", [](QndAssembler& a) { a.Init(2, 31, 1); }, UINT32_MAX, true, -4},
        {"initialiser of a missing constant", [](QndAssembler& a) { a.Init(0, 32, 7); }, UINT32_MAX, true, -4},
        {"initialiser of a missing string", [](QndAssembler& a) { a.Init(0, 35, 7); }, UINT32_MAX, true, -4},
        {"unknown initialiser kinds are skipped", [](QndAssembler& a) { a.Init(9, 77, 9); }, UINT32_MAX, false, 4},
        {"module entry past the code", [](QndAssembler& a) { a.Module("far", 0, 5000); }, UINT32_MAX, true, -4},
        {"truncated header", [](QndAssembler&) {}, 40, true, -4},
        {"chunk longer than the bytes", [](QndAssembler&) {}, 90, true, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QndAssembler a;
        base(a);
        c.change(a);
        // The script object exists even when loading failed, so it can be asked for its state and
        // run. A refused image answers -4 because no module was ever started.
        Machine m(a.Build(), c.cut);
        EXPECT_EQ(m.script->IsFailed(), c.failed);
        EXPECT_EQ(m.Run(), c.run);
        EXPECT_EQ(m.Run(), c.run == 4 ? 4 : c.run);
        if (!c.failed) {
            // An assertion and not an expectation, since the pointer is dereferenced below.
            ASSERT_NE(m.script->GetVariable(1), nullptr);
            EXPECT_EQ(m.script->GetVariable(0)->GetInt(), -1);
            EXPECT_STREQ(m.script->GetVariable(1)->GetString(), "abc");
            EXPECT_EQ(m.script->GetVariable(1)->GetRaw(), 0u); // the string index
        }
    }
    // Without "main" the script loads but is never ready.
    QndAssembler a;
    a.Module("other", 0);
    a.Op(QND_OP_RETURN);
    Machine m(a.Build());
    EXPECT_FALSE(m.script->IsFailed());
    EXPECT_EQ(m.Run(), -4);
    EXPECT_EQ(m.Run(), -4);
    // A second load replaces the first program.
    const std::vector<uint8_t> other = Assign(I(12));
    // Load also starts "main" of the new program: the next run ends with 4 without a StartModule,
    // although the script was never ready before.
    EXPECT_EQ(m.script->Load(other.data(), uint32_t(other.size())), 1);
    EXPECT_EQ(m.Run(), 4);
    EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 12);
}

TEST(QndLoader, DebugChunks) {
    lwktest::ScopedHeaps heaps;
    struct Case {
        const char* what;
        std::function<void(QndAssembler&)> build;
        bool failed;
        // Checked for failing images too. A bad breakpoint count fails before the debug flag is
        // set, a bad text size after it, so the two cases expect different values.
        bool debug;
        const char* name;
    };
    // `localNames` in the cases below has one entry per module in this order: the first belongs to
    // "main", the second to "second".
    auto twoModules = [](QndAssembler& a) {
        a.Module("main", 2);
        a.Op(QND_OP_RETURN);
        a.Module("second", 1);
        a.Op(QND_OP_RETURN);
    };
    const Case cases[] = {
        {"no variables: no variable-name table; a module without names takes 2 bytes",
         [&](QndAssembler& a) {
             twoModules(a);
             a.debug = true;
             a.ident = "prog";
             a.localNames = {QndAssembler::Names(), QndAssembler::Names{{{"x", 1}}}};
         },
         false, true, "test"},
        {"three breakpoints without a server, then the text block",
         [&](QndAssembler& a) {
             twoModules(a);
             a.debug = true;
             // No debug server is attached, so the three entries only have to be stepped over
             // correctly; the text block behind them is found only if their size is counted right.
             a.breakpoints = {3, 4, 9};
             a.text = "named by the text block";
         },
         false, true, "named by the text block"},
        {"POF0 before the debug chunk is skipped",
         [&](QndAssembler& a) {
             twoModules(a);
             a.pofChunk = true;
             a.debug = true;
             a.text = "after pof";
         },
         false, true, "after pof"},
        {"EOFC right after: no debug information",
         [&](QndAssembler& a) { twoModules(a); }, false, false, "test"},
        {"variable names and alignment 1",
         [&](QndAssembler& a) {
             a.alignment = 1;
             a.SetVariableCount(3);
             twoModules(a);
             a.debug = true;
             a.text = "t";
             // The numbers beside the names add up to the declared sizes: 1 + 2 for the three
             // variables, 2 for the locals of "main" and 1 for the local of "second".
             a.variableNames = QndAssembler::Names{{{"v", 1}, {"arr", 2}}};
             a.localNames = {QndAssembler::Names{{{"p", 2}}}, QndAssembler::Names{{{"q", 1}}}};
         },
         false, true, "t"},
        {"breakpoints past the chunk",
         [&](QndAssembler& a) {
             twoModules(a);
             a.debug = true;
             a.breakpointCountOverride = 100000;
         },
         true, false, nullptr},
        {"text block past the chunk",
         [&](QndAssembler& a) {
             twoModules(a);
             a.debug = true;
             a.text = "x";
             a.textSizeOverride = 100000;
         },
         true, true, nullptr},
        {"a long local name",
         [&](QndAssembler& a) {
             twoModules(a);
             a.debug = true;
             // A name of 300 characters must neither fail the script nor stop it from running to
             // its end.
             a.localNames = {QndAssembler::Names{{{std::string(300, 'n'), 1}}}};
         },
         false, true, "test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QndAssembler a;
        c.build(a);
        Machine m(a.Build());
        EXPECT_EQ(m.script->IsFailed(), c.failed);
        EXPECT_EQ(m.script->TestFlags(QND_SCRIPT_DEBUG_INFO) != 0, c.debug);
        // The answer tells when the loading failed: -1 here, because the module was already
        // running when the debug chunk was refused, against -4 for images refused before that.
        if (c.failed) {
            EXPECT_EQ(m.Run(), -1); // failed after "main" was started
            continue;
        }
        // Without a text block the script keeps the name given to its constructor, which is "test"
        // in Machine; a text block replaces it.
        EXPECT_STREQ(m.script->GetName(), c.name);
        EXPECT_EQ(m.Run(), 4);
    }

    // The name tables land where they belong.
    QndAssembler a;
    a.alignment = 1;
    a.SetVariableCount(3);
    twoModules(a);
    a.debug = true;
    a.ident = "names";
    a.variableNames = QndAssembler::Names{{{"v", 1}, {"arr", 2}}};
    a.localNames = {QndAssembler::Names(), QndAssembler::Names{{{"q", 1}}}};
    Machine m(a.Build());
    ASSERT_FALSE(m.script->IsFailed());
    EXPECT_STREQ(m.script->GetDebugIdent(), "names");
    // The empty table of "main" must not shift the next one: "q" has to arrive at module 1. The
    // count is asserted there because entry 0 is read next.
    EXPECT_EQ(m.script->GetModule(0)->localNameCount, 0);
    ASSERT_EQ(m.script->GetModule(1)->localNameCount, 1);
    EXPECT_STREQ(m.script->GetModule(1)->localNames[0].name, "q");

    // A name table cut off by the image's end is refused without reading past it.
    QndAssembler cut;
    twoModules(cut);
    cut.debug = true;
    cut.localNames = {QndAssembler::Names{{{"abcdefgh", 1}}}};
    std::vector<uint8_t> image = cut.Build();
    Machine truncated(image, uint32_t(image.size() - 40)); // inside the names, before "EOFC"
    EXPECT_TRUE(truncated.script->IsFailed());
}

// ---- the interpreter -------------------------------------------------------------------------

TEST(QndMachine, ArithmeticComparisonsAndBits) {
    lwktest::ScopedHeaps heaps;
    struct Case {
        const char* what;
        Code expr;
        int32_t type;
        // The raw word is compared apart from the type, since the same 32 bits mean different
        // values as an integer, a float or a fixed number.
        uint32_t word;
    };
    // INT_MIN / -1 and INT_MIN % -1 are undefined in C++, so the machine needs its own answers:
    // the unchanged word and 0. 0x10000 * 0x10000 is 2 to the power of 32, whose low 32 bits are
    // 0. Shift counts use their low five bits: -1 gives 31 and 33 gives 1. Float equality has a
    // tolerance: a difference of 0.0005 counts as equal, one of 0.002 does not. -7 % 2 takes the
    // sign of the left side: -7 - (-3 * 2) = -1.
    const Case cases[] = {
        {"7 / 0 keeps 7", Binary(I(7), I(0), QND_OP_DIV), LW_VARIANT_SINT, 7},
        {"7.0 / 0 keeps 7.0", Binary(F(7.0f), I(0), QND_OP_DIV), LW_VARIANT_FLOAT, Bits(7.0f)},
        {"7 % 0 keeps 7", Binary(I(7), I(0), QND_OP_MOD), LW_VARIANT_SINT, 7},
        {"-7 % 2", Binary(I(-7), I(2), QND_OP_MOD), LW_VARIANT_SINT, uint32_t(-1)},
        {"-7 / 2 truncates", Binary(I(-7), I(2), QND_OP_DIV), LW_VARIANT_SINT, uint32_t(-3)},
        {"INT_MIN / -1", Binary(I(INT32_MIN), I(-1), QND_OP_DIV), LW_VARIANT_SINT, 0x80000000u},
        {"INT_MIN % -1", Binary(I(INT32_MIN), I(-1), QND_OP_MOD), LW_VARIANT_SINT, 0},
        {"INT_MAX + 1 wraps", Binary(I(INT32_MAX), I(1), QND_OP_ADD), LW_VARIANT_SINT, 0x80000000u},
        {"INT_MIN - 1 wraps", Binary(I(INT32_MIN), I(1), QND_OP_SUB), LW_VARIANT_SINT, 0x7FFFFFFFu},
        {"big product wraps", Binary(I(0x10000), I(0x10000), QND_OP_MUL), LW_VARIANT_SINT, 0},
        {"negate INT_MIN", [](QndAssembler& a) { a.PushInt(INT32_MIN); a.Op(QND_OP_NEG); }, LW_VARIANT_SINT,
         0x80000000u},
        {"negate a float", [](QndAssembler& a) { a.PushFloat(1.5f); a.Op(QND_OP_NEG); }, LW_VARIANT_FLOAT,
         Bits(-1.5f)},
        {"int and float add in float", Binary(I(1), F(0.5f), QND_OP_ADD), LW_VARIANT_FLOAT, Bits(1.5f)},
        {"3 < 2.5", Binary(I(3), F(2.5f), QND_OP_LT), LW_VARIANT_SINT, 0},
        {"1.0005 == 1.0", Binary(F(1.0005f), F(1.0f), QND_OP_EQ), LW_VARIANT_SINT, 1},
        {"1.0 != 1.002", Binary(F(1.0f), F(1.002f), QND_OP_NE), LW_VARIANT_SINT, 1},
        {"2 >= 2", Binary(I(2), I(2), QND_OP_GE), LW_VARIANT_SINT, 1},
        {"0 && 5", Binary(I(0), I(5), QND_OP_LAND), LW_VARIANT_SINT, 0},
        {"0 || 5", Binary(I(0), I(5), QND_OP_LOR), LW_VARIANT_SINT, 1},
        {"6 & 3", Binary(I(6), I(3), QND_OP_AND), LW_VARIANT_SINT, 2},
        {"6 | 3", Binary(I(6), I(3), QND_OP_OR), LW_VARIANT_SINT, 7},
        {"6 & 3.0 keeps the left word as a float", Binary(I(6), F(3.0f), QND_OP_AND), LW_VARIANT_FLOAT, 6},
        {"1 << -1 shifts by 31", Binary(I(1), I(-1), QND_OP_SHL), LW_VARIANT_SINT, 0x80000000u},
        {"1 << 33 shifts by 1", Binary(I(1), I(33), QND_OP_SHL), LW_VARIANT_SINT, 2},
        {"-8 >> 1 keeps the sign", Binary(I(-8), I(1), QND_OP_SHR), LW_VARIANT_SINT, uint32_t(-4)},
        {"not 0", [](QndAssembler& a) { a.PushI16(0); a.Op(QND_OP_NOT); }, LW_VARIANT_SINT, 1},
        {"not 2.0", [](QndAssembler& a) { a.PushFloat(2.0f); a.Op(QND_OP_NOT); }, LW_VARIANT_FLOAT, Bits(0.0f)},
        {"not of a fixed zero", [](QndAssembler& a) { a.PushFixed(0); a.Op(QND_OP_NOT); }, LW_VARIANT_FIXED, 1},
        {"fixed pushes as it is", [](QndAssembler& a) { a.PushFixed(3 << 12); }, LW_VARIANT_FIXED, 3u << 12},
        {"string constants compare by index",
         [](QndAssembler& a) {
             // The two entries get the indices 0 and 1, and since the indices are compared and not
             // the texts, the answer is 0.
             a.PushString("same");
             a.PushString("same"); // a second entry with the same text
             a.Op(QND_OP_EQ);
         },
         LW_VARIANT_SINT, 0},
        {"one string constant equals itself",
         [](QndAssembler& a) {
             // The string is added once and its index pushed twice, so both operands carry the
             // same index.
             const uint16_t s = a.String("same");
             a.Op(QND_OP_PUSH_STRING, {s});
             a.Op(QND_OP_PUSH_STRING, {s});
             a.Op(QND_OP_EQ);
         },
         LW_VARIANT_SINT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(Assign(c.expr));
        // Stops here if the image did not load, since variable 0 is read through a pointer below.
        ASSERT_FALSE(m.script->IsFailed());
        EXPECT_EQ(m.Run(), 4);
        const LwVariant* v = m.script->GetVariable(0);
        EXPECT_EQ(v->GetType(), c.type);
        EXPECT_EQ(v->GetRaw(), c.word);
    }

    // A string constant assigned keeps its text and its index.
    Machine text(Assign([](QndAssembler& a) {
        // Takes index 0, so that "second" gets index 1. The raw word of 1 then proves that the
        // index was stored and is not just a zero left from the start.
        a.String("first");
        a.PushString("second");
    }));
    EXPECT_EQ(text.Run(), 4);
    EXPECT_STREQ(text.script->GetVariable(0)->GetString(), "second");
    EXPECT_EQ(text.script->GetVariable(0)->GetRaw(), 1u);
}

TEST(QndMachine, StacksWaitsEndsAndFailures) {
    lwktest::ScopedHeaps heaps;
    {
        // The ninth push is lost: ref + 1..7 fill the stack, 100 is dropped, six adds give 28.
        Machine m(Assign([](QndAssembler& a) {
            for (int i = 1; i <= 7; ++i) {
                a.PushI16(int16_t(i));
            }
            // If this push replaced the top value, the sum would be 28 - 7 + 100 = 121. The
            // overflow does not fail the script either, since the run still answers 4.
            a.PushI16(100);
            for (int i = 0; i < 6; ++i) {
                a.Op(QND_OP_ADD);
            }
        }));
        EXPECT_EQ(m.Run(), 4);
        EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 28);
    }
    {
        // A pop from an empty stack reads position 0: the reference left there by the assign.
        QndAssembler a;
        a.SetVariableCount(1);
        a.Module("main", 0);
        a.Op(QND_OP_VARIABLE, {0});
        a.PushI16(9);
        a.Op(QND_OP_ASSIGN);
        a.Op(QND_OP_CLEAR);
        // CLEAR only resets the depth and does not wipe the positions, so INC still finds the
        // reference to variable 0 and turns 9 into 10.
        a.Op(QND_OP_INC);
        a.Op(QND_OP_RETURN);
        Machine m(a.Build());
        EXPECT_EQ(m.Run(), 4);
        EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 10);
    }
    {
        // wait 3: three runs wait, the fourth goes on.
        Machine m(Assign([](QndAssembler& a) {
            // The reference to variable 0 is already on the stack when the wait begins, and the
            // assign happens only in the fourth run. The stack therefore has to survive from run
            // to run.
            a.PushI16(3);
            a.Op(QND_OP_WAIT);
            a.PushI16(1);
        }));
        EXPECT_EQ(m.Run(), 2);
        EXPECT_EQ(m.Run(), 2);
        EXPECT_EQ(m.Run(), 2);
        // Still 0 after three waiting runs: nothing behind the wait has been executed yet.
        EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 0);
        EXPECT_EQ(m.Run(), 4);
        EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 1);
        EXPECT_EQ(m.Run(), 4);
    }
    {
        // QndScriptEnd: the run goes on to the wait, later runs answer 4.
        QndAssembler a;
        a.SetVariableCount(1);
        a.Module("main", 0);
        a.CallBuiltin(QND_SCRIPT_END, 1, [&](uint16_t) { a.PushI16(0); });
        // Drops what the call left on the stack, so that the assign below works on the reference
        // and the 5 alone.
        a.Op(QND_OP_CLEAR);
        a.Op(QND_OP_VARIABLE, {0});
        a.PushI16(5);
        a.Op(QND_OP_ASSIGN);
        a.PushI16(1);
        a.Op(QND_OP_WAIT);
        a.Op(QND_OP_RETURN);
        Machine m(a.Build());
        // The answer is 2 because the wait stops this run, yet the finished flag is already set.
        // The next run answers 4 without going on from the wait.
        EXPECT_EQ(m.Run(), 2);
        EXPECT_EQ(m.script->TestFlags(QND_SCRIPT_FINISHED), QND_SCRIPT_FINISHED);
        EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 5);
        EXPECT_EQ(m.Run(), 4);
        EXPECT_EQ(m.Run(), 4);
    }
    {
        // A failed control search leaves the stack empty and jumps to 0: the loop runs twice.
        QndAssembler a;
        a.SetVariableCount(1);
        a.Module("main", 0);
        a.Op(QND_OP_VARIABLE, {0});
        a.Op(QND_OP_INC);
        a.Op(QND_OP_CLEAR);
        a.Op(QND_OP_VARIABLE, {0});
        a.PushI16(2);
        a.Op(QND_OP_GE);
        // A zero condition goes to "again". In the first pass the variable is 1, and 1 >= 2 is
        // false, so LEAVE looks for a control entry that is not there and the code starts over. In
        // the second pass 2 >= 2 holds and RETURN ends the run.
        a.If("again", "done");
        a.Op(QND_OP_RETURN);
        a.Label("again");
        a.Op(QND_OP_CLEAR);
        a.Op(QND_OP_LEAVE, {3});
        a.Label("done");
        Machine m(a.Build());
        EXPECT_EQ(m.Run(), 4);
        EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 2);
    }

    // Programs that fail their script, and the state they fail with.
    struct Case {
        const char* what;
        // Runs inside "main" of a program with one variable, one constant, one module and no
        // strings, which makes index 1 the first bad variable and index 0 the only good constant.
        Code code;
        uint16_t locals;
        int32_t state;
    };
    // The state tells the kind of failure. Here -2 stands for an index or a frame outside its
    // limits, -1 for code that cannot be decoded or a built-in that no set knows, and -3 for an
    // overflowing control stack. The case with an operand past the code writes a bare opcode as
    // the last word, so reading its operand would leave the code.
    const Case failures[] = {
        {"local element 2 + 5 of 6",
         [](QndAssembler& a) {
             a.Op(QND_OP_OPEN);
             // The index comes from the stack, so the sum 2 + 5 = 7 is known only at run time and
             // has to be checked there against the six locals.
             a.PushI16(5);
             a.Op(QND_OP_LOCAL_ELEMENT, {2});
         },
         6, -2},
        {"local 6 of 6", [](QndAssembler& a) { a.Op(QND_OP_LOCAL, {6}); }, 6, -2},
        {"variable 1 of 1", [](QndAssembler& a) { a.Op(QND_OP_VARIABLE, {1}); }, 0, -2},
        {"constant out of range", [](QndAssembler& a) { a.Op(QND_OP_PUSH_INT, {40}); }, 0, -2},
        {"string out of range", [](QndAssembler& a) { a.Op(QND_OP_PUSH_STRING, {3}); }, 0, -2},
        {"module out of range", [](QndAssembler& a) { a.Op(QND_OP_CALL, {9}); }, 0, -2},
        {"if with a constant out of range", [](QndAssembler& a) { a.Op(QND_OP_IF, {30, 31}); }, 0, -2},
        {"opcode 47", [](QndAssembler& a) { a.Op(47); }, 0, -1},
        {"opcode 0xFFFF", [](QndAssembler& a) { a.Op(0xFFFF); }, 0, -1},
        {"operand word past the code", [](QndAssembler& a) { a.Word(QND_OP_PUSH_I16); }, 0, -1},
        {"switch table past the code", [](QndAssembler& a) { a.Op(QND_OP_SWITCH, {0, 0, 40}); }, 0, -1},
        {"set argument beyond the frame",
         [](QndAssembler& a) {
             a.Op(QND_OP_FRAME, {2});
             a.PushI16(1);
             // A frame of 2 has the slots 0 and 1, so slot 2 is the first one outside it.
             a.Op(QND_OP_SET_ARG, {2});
         },
         0, -2},
        {"built-in call from a frame of 17 locals",
         [](QndAssembler& a) {
             // The frame has more slots than a built-in call accepts as arguments, so the call
             // fails before QND_ABS is reached.
             a.Op(QND_OP_FRAME, {17});
             a.Builtin(QND_ABS);
         },
         0, -2},
        {"unknown built-in", [](QndAssembler& a) { a.Builtin(0x7777); }, 0, -1},
        {"control stack past 32,767 entries",
         [](QndAssembler& a) {
             a.Label("top");
             // Each pass opens new control entries and jumps back to the top without leaving them,
             // so they pile up until the limit stops the script.
             a.LoopStart("top");
             a.PushI16(0);
             a.If("top", "top");
         },
         0, -3},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        QndAssembler a;
        a.SetVariableCount(1);
        a.ConstInt(0);
        a.Module("main", c.locals);
        c.code(a);
        Machine m(a.Build());
        // These images load without complaint, so the failure must come from the run.
        ASSERT_FALSE(m.script->IsFailed());
        EXPECT_EQ(m.Run(), c.state);
        EXPECT_TRUE(m.script->IsFailed());
        // Only the run that fails reports the particular state; from then on a failed script
        // answers -1.
        EXPECT_EQ(m.Run(), -1);
    }
    {
        // Code that runs off its end fails; a loop without end is stopped by the step limit.
        QndAssembler a;
        a.Module("main", 0);
        a.PushI16(1);
        Machine m(a.Build());
        EXPECT_EQ(m.Run(), -1);
        QndAssembler loop;
        loop.Module("main", 0);
        // With no matching control entry the search fails and jumps to position 0, which is this
        // same instruction, so the program never gets further.
        loop.Op(QND_OP_LEAVE, {3});
        Machine l(loop.Build());
        // Set before the run, since the loop has no end of its own and the limit is what brings
        // the run back.
        l.kernel.SetStepLimit(1000);
        EXPECT_EQ(l.Run(), -1);
        EXPECT_TRUE(l.script->IsFailed());
    }
}

TEST(QndMachine, ModuleCallsBuiltinsAndTrace) {
    lwktest::ScopedHeaps heaps;
    // Longer than a trace line shows: the expected lines below hold the first 48 of its 60
    // characters.
    const std::string longName(60, 'm');
    // main: v0 := add (4, 5); v1 := QndAbs (-2.5); return. add (a, b): local 2 := a + b; return it.
    QndAssembler a;
    a.SetVariableCount(2);
    a.Module("main", 0);
    a.Op(QND_OP_VARIABLE, {0});
    a.Op(QND_OP_OPEN);
    // Three slots to match the callee's three locals: slots 0 and 1 take the arguments 4 and 5,
    // and slot 2 is the callee's working local.
    a.Op(QND_OP_FRAME, {3});
    a.PushI16(4);
    a.Op(QND_OP_SET_ARG, {0});
    a.PushI16(5);
    a.Op(QND_OP_SET_ARG, {1});
    // Modules are numbered in the order of their Module calls, so 1 names the callee that is
    // assembled further down. Its return value lands above the reference pushed at the start,
    // ready for the assign.
    a.Call(1);
    a.Op(QND_OP_ASSIGN);
    a.Op(QND_OP_CLEAR);
    a.Op(QND_OP_VARIABLE, {1});
    a.CallBuiltin(QND_ABS, 1, [&](uint16_t) { a.PushFloat(-2.5f); });
    a.Op(QND_OP_ASSIGN);
    a.Op(QND_OP_CLEAR);
    a.Op(QND_OP_RETURN);
    a.Module(longName.c_str(), 3);
    a.Op(QND_OP_LOCAL, {2});
    a.Op(QND_OP_LOCAL, {0});
    a.Op(QND_OP_LOCAL, {1});
    a.Op(QND_OP_ADD);
    a.Op(QND_OP_ASSIGN);
    a.Op(QND_OP_CLEAR);
    // CLEAR has emptied the stack after the assign, so the sum, 4 + 5 = 9, is pushed again to be
    // the return value.
    a.Op(QND_OP_LOCAL, {2});
    a.Op(QND_OP_RETURN);
    Machine m(a.Build());
    g_trace.clear();
    m.script->SetTrace(&TraceLine, 5);
    // Loading had already started "main" before the trace was set. Starting it again under the
    // trace brings the "Module Start" line into the list.
    ASSERT_EQ(m.script->StartModule("main"), 1);
    EXPECT_EQ(m.Run(), 4);
    EXPECT_EQ(m.script->GetVariable(0)->GetInt(), 9);
    EXPECT_FLOAT_EQ(m.script->GetVariable(1)->GetFloat(), 2.5f);
    const std::string cut = longName.substr(0, 48);
    const std::vector<std::string> expected = {
        "Module Start  : main",  "Module Call   : " + cut, "Module Return : " + cut,
        "Instruction   : QndAbs", "Module End    : main",
    };
    EXPECT_EQ(g_trace, expected);

    // Trace levels: each line needs its level.
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        g_trace.clear();
        m.script->SetTrace(&TraceLine, level);
        ASSERT_EQ(m.script->StartModule("main"), 1);
        EXPECT_EQ(m.Run(), 4);
        // Five kinds of line and five levels: each step up adds one line to this program, so the
        // number of lines equals the level, and level 0 is silent.
        EXPECT_EQ(g_trace.size(), size_t(level));
    }
    // An unknown name is answered with 0.
    EXPECT_EQ(m.script->StartModule("none"), 0);

    // A busy built-in keeps the script in state 3 until it is done.
    g_busyCalls = 0;
    QndAssembler busy;
    busy.SetVariableCount(1);
    busy.Module("main", 0);
    busy.Op(QND_OP_VARIABLE, {0});
    busy.CallBuiltin(0x2000, 0, [](uint16_t) {});
    busy.Op(QND_OP_ASSIGN);
    busy.Op(QND_OP_RETURN);
    Machine b(busy.Build());
    // Registering after the load is early enough, because built-in ids are looked up when the call
    // is executed and not while loading.
    ASSERT_NE(b.kernel.RegisterInstructionSet(new BusyDispatch(), 1), 0);
    // One call per run: the first two set no return value and leave the state at 3, the third
    // returns 77 and the same run goes on to the end.
    EXPECT_EQ(b.Run(), 3);
    EXPECT_EQ(b.Run(), 3);
    EXPECT_EQ(b.Run(), 4);
    EXPECT_EQ(b.script->GetVariable(0)->GetInt(), 77);

    // Texts from built-ins are interned: equal texts share an offset and compare equal.
    Machine t(Assign(Binary(
        [](QndAssembler& x) { x.CallBuiltin(QND_PARAM_GET_STR, 1, [&](uint16_t) { x.PushI16(2); }); },
        [](QndAssembler& x) { x.CallBuiltin(QND_PARAM_GET_STR, 1, [&](uint16_t) { x.PushI16(3); }); }, QND_OP_EQ)));
    // Both ids lie within the four globals that Machine gives its kernel by default. Two string
    // constants with the same text would compare unequal, but these texts go through Intern and
    // get one offset.
    t.kernel.SetGlobal(2, LwVariant("same text"));
    t.kernel.SetGlobal(3, LwVariant("same text"));
    EXPECT_EQ(t.Run(), 4);
    EXPECT_EQ(t.script->GetVariable(0)->GetInt(), 1);
    // The run interned this text first, so it sits at offset 0. With its zero it takes 10 bytes,
    // which is why the next text starts at 10.
    EXPECT_EQ(t.script->Intern("same text"), 0);
    EXPECT_EQ(t.script->Intern(std::string(300, 'x').c_str()), 10); // the buffer grows past 128 bytes
    // Offsets keep their meaning when the buffer grows, so a text from before the growth is found
    // at its old place.
    EXPECT_EQ(t.script->Intern("same text"), 0);
}

// ---- built-in sets ---------------------------------------------------------------------------

TEST(QndBuiltins, SetsRangesCacheAndGrowth) {
    lwktest::ScopedHeaps heaps;
    g_dispatchersAlive = 0;
    {
        // The inner block ends the kernel's life before the dispatchers are counted at the bottom.
        QndKernel kernel(4);
        ASSERT_FALSE(kernel.IsFailed());
        QndDispatchManager* manager = kernel.GetDispatchManager();
        // The kernel comes with its default set already registered, so the first set added here
        // gets the handle 2.
        const int32_t scene = kernel.RegisterInstructionSet(new MomScriptDispatch(), 1);
        ASSERT_EQ(scene, 2);
        for (uint16_t id : {uint16_t(LWK_SGL_MAKE_SPANGLE), uint16_t(LWK_SGL_SET_MOTION_FRAME), uint16_t(QND_SCRIPT_END),
                            uint16_t(QND_GET_TIMER)}) {
            SCOPED_TRACE(id);
            std::unique_ptr<QndInstBase> call(kernel.CreateCall(id));
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(call->GetCallId(), id);
        }
        // Ids that no set covers give a null pointer, and the kernel can still be used afterwards.
        EXPECT_EQ(kernel.CreateCall(0x331F), nullptr);
        EXPECT_EQ(kernel.CreateCall(0x1019), nullptr);

        // Nine ids in turn: the ninth replaces the first cache entry; the first again refills.
        ASSERT_EQ(kernel.UnregisterInstructionSet(scene), 1);
        for (int e = 0; e < 8; ++e) {
            EXPECT_EQ(manager->GetCachedId(e), QND_END_ID); // unregistering cleared the cache
        }
        // The ids 0x1000 to 0x1007 fill entries 0 to 7, and 0x1008 wraps round to entry 0. 0x1000
        // is then no longer cached, so asking for it again fills entry 1 and pushes out 0x1001.
        // Entries are replaced in turn, not by their last use.
        for (uint16_t id = 0x1000; id <= 0x1008; ++id) {
            delete kernel.CreateCall(id);
        }
        EXPECT_EQ(manager->GetCachedId(0), 0x1008);
        EXPECT_EQ(manager->GetCachedId(1), 0x1001);
        delete kernel.CreateCall(0x1000);
        EXPECT_EQ(manager->GetCachedId(1), 0x1000);

        // Nine more sets grow the array; the cache still finds its sets.
        for (int i = 0; i < 9; ++i) {
            ASSERT_NE(kernel.RegisterInstructionSet(new BusyDispatch(), 1), 0);
        }
        // The default set and the nine new ones; the scene set was unregistered above.
        EXPECT_EQ(manager->GetSetCount(), 10);
        EXPECT_GE(manager->GetCapacity(), 10);
        // 0x1000 was cached before the array grew. The right name shows that the cached entry
        // still leads to its set after the growth.
        std::unique_ptr<QndInstBase> call(kernel.CreateCall(0x1000));
        ASSERT_NE(call, nullptr);
        EXPECT_STREQ(call->GetName(), "QndScriptEnd");
        // Declared after the kernel, so both call objects are gone before the kernel that made
        // them.
        std::unique_ptr<QndInstBase> busy(kernel.CreateCall(0x2000));
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(g_dispatchersAlive, 9);
    }
    EXPECT_EQ(g_dispatchersAlive, 0); // the kernel deleted its owned dispatchers
}

TEST(QndBuiltins, DefaultSet) {
    lwktest::ScopedHeaps heaps;
    QndKernel kernel(4);
    // Does by hand what a script call does: create the call, set its arguments by position, invoke
    // it and read the result. A built-in tested this way must finish in one Invoke. The lambda
    // returns a value, so ASSERT cannot be used in it; after a failed lookup it returns -12345,
    // which matches none of the expected values.
    auto call = [&](uint16_t id, std::vector<LwVariant> args) {
        std::unique_ptr<QndInstBase> c(kernel.CreateCall(id));
        EXPECT_NE(c, nullptr);
        if (c == nullptr) {
            return LwVariant(-12345);
        }
        for (size_t i = 0; i < args.size(); ++i) {
            c->SetArg(args[i], int32_t(i));
        }
        c->Invoke();
        EXPECT_TRUE(c->IsDone());
        return c->GetResult();
    };
    LwVariant fixed;
    // The fixed format has 12 fraction bits, so 3 << 12 = 12288 stands for 3.0, and the cast case
    // below turns it into the integer 3.
    fixed.SetFixed(3 << 12);
    struct Case {
        const char* what;
        uint16_t id;
        std::vector<LwVariant> args;
        int32_t type;
        float value;
    };
    // Angles are in degrees: 450 - 360 = 90 and -270 + 360 = 90, so both sines are 1. NaN and
    // infinity behave like angle 0. The kernel has four globals, so parameter 7 is missing and
    // gives the second argument, or -1 without one. For min, both values are equal and the float
    // type of the result shows that the second was taken.
    const Case cases[] = {
        {"sin 90", QND_SIN, {LwVariant(90.0f)}, LW_VARIANT_FLOAT, 1.0f},
        {"sin 450 reduces to 90", QND_SIN, {LwVariant(450.0f)}, LW_VARIANT_FLOAT, 1.0f},
        {"sin -270 wraps as an angle", QND_SIN, {LwVariant(-270.0f)}, LW_VARIANT_FLOAT, 1.0f},
        {"sin NaN", QND_SIN, {LwVariant(std::nanf(""))}, LW_VARIANT_FLOAT, 0.0f},
        {"sin 3.6e9", QND_SIN, {LwVariant(3.6e9f)}, LW_VARIANT_FLOAT, 0.0f},
        {"cos of an infinity", QND_COS, {LwVariant(INFINITY)}, LW_VARIANT_FLOAT, 1.0f},
        {"cos 180", QND_COS, {LwVariant(180.0f)}, LW_VARIANT_FLOAT, -1.0f},
        {"param 7 of 4 with fallback", QND_PARAM_GET_S32, {LwVariant(7), LwVariant(3)}, LW_VARIANT_SINT, 3.0f},
        {"param 7 of 4", QND_PARAM_GET_S32, {LwVariant(7)}, LW_VARIANT_SINT, -1.0f},
        {"float param 7 of 4", QND_PARAM_GET_F32, {LwVariant(7)}, LW_VARIANT_FLOAT, -1.0f},
        {"min 2 2 takes the second", QND_MIN, {LwVariant(2), LwVariant(2.0f)}, LW_VARIANT_FLOAT, 2.0f},
        {"max", QND_MAX, {LwVariant(1.0f), LwVariant(4)}, LW_VARIANT_FLOAT, 4.0f},
        {"cast 2.7", QND_CAST_S32, {LwVariant(2.7f)}, LW_VARIANT_SINT, 2.0f},
        {"cast fixed 3", QND_CAST_S32, {fixed}, LW_VARIANT_SINT, 3.0f},
        {"cast to float", QND_CAST_F32, {LwVariant(5)}, LW_VARIANT_FLOAT, 5.0f},
        {"abs", QND_ABS, {LwVariant(-3.0f)}, LW_VARIANT_FLOAT, 3.0f},
        {"sqrt", QND_SQRT, {LwVariant(9.0f)}, LW_VARIANT_FLOAT, 3.0f},
        {"pow", QND_POW, {LwVariant(2.0f), LwVariant(3.0f)}, LW_VARIANT_FLOAT, 8.0f},
        {"mod", QND_MOD, {LwVariant(7.5f), LwVariant(2.0f)}, LW_VARIANT_FLOAT, 1.5f},
        {"floor", QND_FLOOR, {LwVariant(-1.5f)}, LW_VARIANT_FLOAT, -2.0f},
        {"fraction keeps the sign", QND_FRACTION, {LwVariant(-1.25f)}, LW_VARIANT_FLOAT, -0.25f},
        {"arc cos 0", QND_ARC_COS, {LwVariant(0.0f)}, LW_VARIANT_FLOAT, 90.0f},
        {"end script", QND_SCRIPT_END, {LwVariant(0)}, LW_VARIANT_SINT, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LwVariant r = call(c.id, c.args);
        EXPECT_EQ(r.GetType(), c.type);
        // Integer results are read as floats too, so one column of expected values serves for
        // both; the exact type has been checked on the line before.
        EXPECT_NEAR(r.GetFloat(), c.value, 0.01f);
    }
    // The upper bound is included, so 5 gives 0 to 5. A bound of 0 is treated like 1 and gives 0
    // or 1. The draws are random, so many of them are checked against the range.
    for (int i = 0; i < 50; ++i) {
        const int32_t zero = call(QND_RANDOM_I, {LwVariant(0)}).GetInt();
        EXPECT_TRUE(zero == 0 || zero == 1);
        const int32_t five = call(QND_RANDOM_I, {LwVariant(5)}).GetInt();
        EXPECT_TRUE(five >= 0 && five <= 5);
    }
    call(QND_PARAM_SET, {LwVariant(1), LwVariant(2.5f)});
    EXPECT_FLOAT_EQ(kernel.GetGlobal(1)->GetFloat(), 2.5f);
    // A float read as text comes with six decimals.
    EXPECT_STREQ(call(QND_PARAM_GET_STR, {LwVariant(1)}).GetString(), "2.500000");
    // Sets the number of globals anew: the kernel was built with four and has two afterwards.
    call(QND_PARAM_INIT, {LwVariant(2)});
    EXPECT_EQ(kernel.GetGlobalCount(), 2);
    // The fixed state belongs to the process and not to this kernel, since LwkIsRandomFixed takes
    // no argument. The reset below keeps it from reaching later tests.
    EXPECT_EQ(call(QND_SET_CONST_RANDOM, {LwVariant(9)}).GetInt(), 1);
    EXPECT_NE(LwkIsRandomFixed(), 0u);
    EXPECT_EQ(call(QND_RESET_CONST_RANDOM, {}).GetInt(), 1);
    EXPECT_EQ(LwkIsRandomFixed(), 0u);
    EXPECT_EQ(call(QND_GET_TIMER, {}).GetType(), LW_VARIANT_UINT);
}

// Programs of the assembler: the script fuzzer's seeds. With LWK_QUENDEL_FUZZ_SEED_DIR set they
// are written there.
TEST(QndFuzzSeeds, AssembledProgramsRun) {
    lwktest::ScopedHeaps heaps;
    // The first member is both the label in failure messages and the file name of the seed, so it
    // must be usable as a file name.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("arithmetic", Assign(Binary(Binary(I(7), F(2.5f), QND_OP_MUL), I(3), QND_OP_LT)));
    seeds.emplace_back("wait", Assign([](QndAssembler& a) {
        a.PushI16(2);
        a.Op(QND_OP_WAIT);
        a.CallBuiltin(QND_SIN, 1, [&](uint16_t) { a.PushFloat(90.0f); });
    }));
    QndAssembler loop;
    loop.SetVariableCount(1);
    // Three passes of the loop below count variable 0 down from 3.
    loop.Init(0, 31, 3);
    loop.Module("main", 0);
    loop.CountDown(0, "top", [&] {
        // Both labels sit at the same place, so the code after the switch is reached whether or
        // not the value matches the case 1.
        loop.Switch("next", nullptr, {{1, "one"}});
        loop.Label("one");
        loop.Label("next");
        // The argument index is ignored, so each of the three arguments is 45. The id belongs to
        // the scene set, which is registered below before the program runs.
        loop.CallBuiltin(LWK_SGL_ROTATE, 3, [&](uint16_t) { loop.PushFloat(45.0f); });
        loop.Op(QND_OP_CLEAR);
    });
    loop.Op(QND_OP_RETURN);
    loop.debug = true;
    loop.ident = "loop";
    loop.breakpoints = {1};
    loop.variableNames = QndAssembler::Names{{{"n", 1}}};
    seeds.emplace_back("loop_switch_debug", loop.Build());
    QndAssembler call;
    call.alignment = 1;
    call.Module("main", 0);
    call.Op(QND_OP_OPEN);
    call.Op(QND_OP_FRAME, {1});
    // The text goes into slot 0 of the frame, which the callee reads as its local 0 and returns.
    call.PushString("text");
    call.Op(QND_OP_SET_ARG, {0});
    call.Call(1);
    call.Op(QND_OP_RETURN);
    call.Module("callee", 1);
    call.Op(QND_OP_LOCAL, {0});
    call.Op(QND_OP_RETURN);
    call.pofChunk = true;
    seeds.emplace_back("call_aligned_1", call.Build());
    const char* folder = std::getenv("LWK_QUENDEL_FUZZ_SEED_DIR");
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.first);
        if (folder != nullptr) {
            // Binary mode, because text mode would alter newline bytes in the image on some
            // platforms. Without the environment variable nothing is written and the programs are
            // only run.
            std::ofstream out(std::string(folder) + "/" + s.first, std::ios::binary);
            out.write(reinterpret_cast<const char*>(s.second.data()), std::streamsize(s.second.size()));
        }
        Machine m(s.second, UINT32_MAX, 32);
        m.kernel.RegisterInstructionSet(new MomScriptDispatch(), 1);
        ASSERT_FALSE(m.script->IsFailed());
        int32_t state = 0;
        // The "wait" seed needs three runs, two that answer 2 and one that answers 4, so eight
        // leave room without letting a stuck program run for ever. Failures are negative, so the
        // check for at least 2 stops at the first one.
        for (int run = 0; run < 8 && state != 4; ++run) {
            state = m.Run();
            ASSERT_GE(state, 2);
        }
        EXPECT_EQ(state, 4);
    }
}

TEST(QndByteOrder, SwapsInPlace) {
    uint16_t h[2] = {0x1234, 0xABCD};
    QndSwapU16Array(h, 2);
    EXPECT_EQ(h[0], 0x3412);
    EXPECT_EQ(h[1], 0xCDAB);
    uint32_t w[1] = {0x11223344u};
    QndSwapU32Array(w, 1);
    EXPECT_EQ(w[0], 0x44332211u);
    uint64_t d[1] = {0x0102030405060708ull};
    QndSwapU64Array(d, 1);
    EXPECT_EQ(d[0], 0x0807060504030201ull);
    // The first argument is the upper half: the two words form 0x0102030405060708, which is then
    // reversed like the array element above.
    EXPECT_EQ(QndSwapU64(0x01020304u, 0x05060708u), 0x0807060504030201ull);
    QndSwapU32Array(nullptr, 3); // nothing
    QndSetByteOrderMode(1);
    EXPECT_EQ(QndGetByteOrderMode(), 1);
    // The mode is shared state outside this test, so it is set back to 0 for the tests that
    // follow.
    QndSetByteOrderMode(0);
}
