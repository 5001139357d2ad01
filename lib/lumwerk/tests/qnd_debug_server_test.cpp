// The script debug server, the test playing the debugger on the tool link's message buffers:
// breakpoints, stepping, resuming, variable dumps and writes, shared entries.
#include "utility/script/qnd_debug_server.h"

#include "common/lwk_env.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_message.h"
#include "utility/script/qnd_assembler.h"
#include "utility/script/qnd_kernel.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// main: line 1, v0++, line 2, v0++, line 3, wait 1, line 4, v0++, return.
std::vector<uint8_t> Program(std::vector<uint32_t> breakpoints) {
    QndAssembler a;
    a.SetVariableCount(2);
    a.Module("main", 1);
    for (uint16_t line = 1; line <= 4; ++line) {
        a.Op(QND_OP_LINE, {line});
        if (line == 3) {
            a.PushI16(1);
            a.Op(QND_OP_WAIT);
            continue;
        }
        a.Op(QND_OP_VARIABLE, {0});
        a.Op(QND_OP_INC);
        a.Op(QND_OP_CLEAR);
    }
    a.Op(QND_OP_RETURN);
    a.debug = true;
    a.ident = "dbg";
    a.text = "debugged";
    a.breakpoints = std::move(breakpoints);
    a.variableNames = QndAssembler::Names{{{"count", 1}, {"pair", 1}}};
    a.localNames = {QndAssembler::Names{{{"here", 1}}}};
    return a.Build();
}

class ScriptDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new LwkEnv(8, 0);
        LwkSetEnv(env);
        link = new LwkPontivo(8, 8);
        env->SetLink(link);
        server = LwkScriptDebugServer::Create();
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        LwkScriptDebugServer::Destroy();
        env->SetLink(nullptr);
        delete link;
        LwkSetEnv(nullptr);
        delete env;
    }
    void Send(int32_t command, const LwVariant& v1 = LwVariant(), const LwVariant& v2 = LwVariant(),
              const LwVariant& v3 = LwVariant()) {
        ASSERT_TRUE(link->GetReceiveBuffer()->PushMessage(LWK_SDBG_IN_ID, command, 0, LwVariant("dbg"), v1, v2, v3,
                                                          LwVariant()));
        server->Poll();
    }
    // The kinds of the messages sent since the last call, with their second value's integer.
    std::vector<std::pair<int32_t, int32_t>> Sent() {
        std::vector<std::pair<int32_t, int32_t>> out;
        LwkMessageBuffer* b = link->GetSendBuffer();
        int32_t pos = 0;
        while (LwkMessageBlock* m = b->FindMessage(LWK_SDBG_OUT_ID, &pos)) {
            EXPECT_EQ(m->GetWordB(), LWK_SDBG_IN_ID);
            out.emplace_back(m->GetWordA(), m->GetValue(1).GetInt());
            b->ReleaseMessage(m);
        }
        return out;
    }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    LwkPontivo* link = nullptr;
    LwkScriptDebugServer* server = nullptr;
};

using Messages = std::vector<std::pair<int32_t, int32_t>>;

} // namespace

TEST_F(ScriptDebugTest, BreakpointsStepsAndResumes) {
    Send(LWK_SDBG_ADD_BREAK, LwVariant(2)); // before the load: the entry exists without scripts
    EXPECT_EQ(server->GetReferenceCount("dbg"), 0);
    const std::vector<uint8_t> image = Program({4});
    QndKernel kernel(4);
    auto script = std::make_unique<QndScript>(image.data(), uint32_t(image.size()), nullptr, nullptr, 4);
    ASSERT_FALSE(script->IsFailed());
    EXPECT_EQ(server->GetReferenceCount("dbg"), 1);
    Sent(); // the first line hook's dump is not looked at here

    EXPECT_EQ(kernel.Run(script.get()), 5); // stopped at line 2
    EXPECT_EQ(script->GetVariable(0)->GetInt(), 1);
    // The new entry's dump at line 1 (three variables), then the stop and the state report, then the
    // variables again while stopped.
    Messages stop = Sent();
    ASSERT_EQ(stop.size(), 8u);
    EXPECT_EQ(stop[0].first, LWK_SDBG_VARIABLE);
    EXPECT_EQ(stop[3].first, LWK_SDBG_STOPPED);
    EXPECT_EQ(stop[4], std::make_pair(int32_t(LWK_SDBG_STATE_REPORT), int32_t(2)));
    EXPECT_EQ(stop[5].first, LWK_SDBG_VARIABLE);
    EXPECT_EQ(server->GetStopLine("dbg"), 2);
    EXPECT_EQ(kernel.Run(script.get()), 5); // still stopped: nothing runs
    EXPECT_EQ(script->GetVariable(0)->GetInt(), 1);

    Send(LWK_SDBG_STEP);
    EXPECT_EQ(server->GetDebugState("dbg"), 4);
    EXPECT_EQ(kernel.Run(script.get()), 5); // the next line
    EXPECT_EQ(script->GetVariable(0)->GetInt(), 2);
    EXPECT_EQ(server->GetStopLine("dbg"), 3);

    Send(LWK_SDBG_RESUME);
    EXPECT_EQ(server->GetDebugState("dbg"), 2);
    EXPECT_EQ(server->GetStopLine("dbg"), -1);
    EXPECT_EQ(kernel.Run(script.get()), 2); // on to the wait
    // The debug data's breakpoint (line 4) was not added: the entry existed before the load.
    EXPECT_EQ(kernel.Run(script.get()), 4);
    EXPECT_EQ(script->GetVariable(0)->GetInt(), 3);

    // Step out and resume keeping the line.
    script->StartModule("main");
    Sent();
    EXPECT_EQ(kernel.Run(script.get()), 5);
    Send(LWK_SDBG_STEP_OUT);
    EXPECT_EQ(server->GetDebugState("dbg"), 3);
    EXPECT_EQ(server->GetStopLine("dbg"), -1);
    EXPECT_EQ(kernel.Run(script.get()), 5); // same module: stops at the next line
    Send(LWK_SDBG_RESUME_KEEP);
    EXPECT_EQ(server->GetDebugState("dbg"), 5);
    EXPECT_EQ(kernel.Run(script.get()), 2);
    Sent();
    Send(LWK_SDBG_ASK_STATE);
    EXPECT_EQ(Sent(), (Messages{{LWK_SDBG_STATE_REPORT, server->GetStopLine("dbg")}}));

    // The last breakpoint removed sets the stop line to -1.
    Send(LWK_SDBG_ADD_BREAK, LwVariant(1));
    Send(LWK_SDBG_REMOVE_BREAK, LwVariant(2));
    script->StartModule("main");
    EXPECT_EQ(kernel.Run(script.get()), 5);
    EXPECT_EQ(server->GetStopLine("dbg"), 1);
    Send(LWK_SDBG_REMOVE_BREAK, LwVariant(-1));
    EXPECT_EQ(server->GetStopLine("dbg"), -1);
}

TEST_F(ScriptDebugTest, DumpsWritesAndSharedEntries) {
    const std::vector<uint8_t> image = Program({2});
    QndKernel kernel(4);
    auto first = std::make_unique<QndScript>(image.data(), uint32_t(image.size()), nullptr, nullptr, 4);
    auto second = std::make_unique<QndScript>(image.data(), uint32_t(image.size()), nullptr, nullptr, 4);
    EXPECT_EQ(server->GetReferenceCount("dbg"), 2); // two scripts of one program share an entry
    EXPECT_STREQ(first->GetName(), "debugged");
    Sent();

    // Writes land at the next line hook; a negative index writes nothing.
    Send(LWK_SDBG_WRITE_PARAM, LwVariant(1), LwVariant(int32_t(LW_VARIANT_SINT)), LwVariant("40"));
    Send(LWK_SDBG_WRITE_PARAM, LwVariant(-1), LwVariant(int32_t(LW_VARIANT_SINT)), LwVariant("99"));
    Send(LWK_SDBG_WRITE_PARAM, LwVariant(2), LwVariant(int32_t(LW_VARIANT_FLOAT)), LwVariant("1.5")); // local 0
    EXPECT_EQ(first->GetVariable(1)->GetInt(), 0);
    EXPECT_EQ(kernel.Run(first.get()), 5);
    EXPECT_EQ(first->GetVariable(1)->GetInt(), 40);
    EXPECT_EQ(first->GetVariable(0)->GetInt(), 1); // nothing written before the table
    EXPECT_FLOAT_EQ(first->GetLocal(0)->GetFloat(), 1.5f);

    // A dump sends one message per variable and local until the buffer is full.
    Sent();
    Send(LWK_SDBG_DUMP);
    first->ApplyParamWrites();
    first->PublishVariables();
    Messages dump = Sent();
    ASSERT_EQ(dump.size(), 3u); // count, pair, here
    EXPECT_EQ(dump[0].first, LWK_SDBG_VARIABLE);
    for (int i = 0; i < 8; ++i) {
        link->GetSendBuffer()->PushMessage(99, 0, 0, LwVariant(), LwVariant(), LwVariant(), LwVariant(), LwVariant());
    }
    first->PublishVariables(); // a full buffer: nothing more is sent, nothing breaks
    link->GetSendBuffer()->ClearMessages();

    first.reset();
    EXPECT_EQ(server->GetReferenceCount("dbg"), 1);
    second.reset();
    EXPECT_EQ(server->GetDebugState("dbg"), -1); // the last script took the entry with it
}
