// A script manager on the generated data folder, with the start-up hook registered and the
// debug output captured.
#pragma once

#include "app/delegate.h"
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "oxmere_testing/capture.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        PauseMgr_Init();
        ScriptMgr_ClearStateHooks();
        ScriptMgr_AddStateHook(K::UTILITY::Delegate0<void>(&ScriptMgr_StartupHook));
        ScriptMgr_Init();
        ASSERT_NE(ScriptMgr_GetState(), nullptr);
        L = ScriptMgr_GetState();
    }
    void TearDown() override {
        ScriptMgr_Exit();
        ScriptMgr_ClearStateHooks();
        ScriptMgr_SetDataFolder("../fs");
        MtRandomExit();
        PauseMgr_Init();
    }
    int Top() const { return lua_gettop(ScriptMgr_GetState()); }
    // Writes a file in the test's temporary folder and answers its path.
    static std::string WriteTemp(const std::string& name, const std::string& text) {
        std::string path = ::testing::TempDir() + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return path;
    }
    // Runs the text inside pcall; answers whether it ran without an error.
    static bool Succeeds(const std::string& body) {
        EXPECT_TRUE(ScriptMgr_RunString("TEST_OK, TEST_ERROR = pcall(function() " + body + " end)")) << body;
        return ScriptMgr_GetGlobalBool("TEST_OK");
    }

    oxtest::DebugCapture capture;
    lua_State* L = nullptr;
};
