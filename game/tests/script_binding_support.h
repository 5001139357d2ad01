// Argument checks of the script rows: a call with wrong arguments fails, and the script's report
// names the function that refused it.
#pragma once

#include "app/script_mgr.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

class ScriptBindingTest : public ScriptTest {
protected:
    // A call the row must refuse, and the function its report must name.
    struct WrongCall {
        const char* call;
        const char* name;
    };
    // Expects each call to fail with "error in function '<name>'." in TEST_ERROR.
    template <size_t N>
    static void ExpectWrongCallsReported(const WrongCall (&cases)[N]) {
        for (const WrongCall& c : cases) {
            SCOPED_TRACE(c.call);
            EXPECT_FALSE(Succeeds(c.call));
            EXPECT_TRUE(ScriptMgr_RunString("TEST_ERROR = tostring(TEST_ERROR)"));
            const std::string needle = std::string("error in function '") + c.name + "'.";
            EXPECT_TRUE(Succeeds("assert(string.find(TEST_ERROR, \"" + needle + "\", 1, true))"));
        }
    }
};
