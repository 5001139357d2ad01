/*
 * Follows a formatted debug line from LwkPontivoPrint into the send buffer of a tool link. The
 * print finds its link through the global environment, so the test first prints with no
 * environment, then with no link, then with one attached. It reads the queued message back,
 * releases it, and goes on to cut an overlong text and fill the buffer.
 */
#include "common/lwk_debug_output.h"

#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_message.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int CountSent(LwkPontivo& link) {
    int n = 0;
    int32_t position = 0;
    while (link.GetSendBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position) != nullptr) {
        ++n;
        // Steps past the message just found, or the search would return it for ever.
        ++position;
    }
    return n;
}

} // namespace

TEST(LwkPontivoPrint, SendsTheFormattedLineToAnAttachedToolLink) {
    lwktest::ScopedHeaps heaps;
    LwkPontivoPrint("no environment %d\n", 1); // nothing to send to

    LwkEnv* env = new LwkEnv(8, 0);
    LwkSetEnv(env);
    LwkPontivoPrint("no link %d\n", 2);

    LwkPontivo* link = new LwkPontivo(2, 1);
    env->SetLink(link);
    LwkPontivoPrint("Adr=0x%08x %s %d%%\n", 0x1234u, "name", 50);
    int32_t position = 0;
    LwkMessageBlock* m = link->GetSendBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetWordA(), LWK_PONTIVO_DEBUG_TEXT);
    EXPECT_EQ(m->GetWordB(), 9);
    EXPECT_EQ(m->GetValue(0).GetType(), LW_VARIANT_STRING);
    EXPECT_STREQ(m->GetValue(0).GetString(), "Adr=0x00001234 name 50%\n");
    for (int k = 1; k < 5; ++k) {
        EXPECT_EQ(m->GetValue(k).GetType(), LW_VARIANT_SINT);
        EXPECT_EQ(m->GetValue(k).GetInt(), 0);
    }
    link->GetSendBuffer()->ReleaseMessage(m);

    // A long text is cut to the buffer; a full send buffer drops the line.
    const std::string long_text(3000, 'x');
    LwkPontivoPrint("%s", long_text.c_str());
    position = 0;
    m = link->GetSendBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->GetValue(0).GetString()), long_text.substr(0, LWK_DEBUG_TEXT_SIZE - 1));
    LwkPontivoPrint("second");
    LwkPontivoPrint("dropped");
    EXPECT_EQ(CountSent(*link), 2);

    // Detached before the delete so that the environment never holds a dangling link.
    env->SetLink(nullptr);
    delete link;
    LwkSetEnv(nullptr);
    delete env;
}
