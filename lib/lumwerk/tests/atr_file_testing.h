// Test helper for the attribute tools' file functions: heaps, a current environment whose
// file server reads local files, and a scratch folder named after the test.
#pragma once

#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace atrtest {

// The heaps are a member, so they are ready before SetUp creates the environment and still there
// when TearDown deletes it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new LwkEnv(8, 0);
        ASSERT_FALSE(env->IsFailed());
        LwkSetEnv(env);
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // For example atr_tmp_AtrFileListTest_MalformedPacksAreRefused, relative to the working
        // directory. It is emptied first in case an interrupted run left files behind.
        dir = std::string("atr_tmp_") + info->test_suite_name() + "_" + info->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Withdrawn before the delete, so the current environment never points to a destroyed
        // object.
        LwkSetEnv(nullptr);
        delete env;
        std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Replaces an existing file's contents. The stream closes on return, so the bytes are written
    // out before the code under test opens the file.
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string ReadBack(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    std::string dir;
};

} // namespace atrtest
