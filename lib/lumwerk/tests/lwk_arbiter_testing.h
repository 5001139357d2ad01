// Test base for arbiter files: the core fixture with the arbiter root and cut types and the
// standard essences registered, the current file protocol as the default, the kernel's own
// environment (which counts the arbiter roots) and a temporary resource directory.
#pragma once

#include "common/lwk_file.h"
#include "kernel/lwk_arbiter.h"
#include "kernel/lwk_registry.h"
#include "lwk_core_testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// The kernel start's hook for its own environment (lwk_registry.cpp).
void LwkKernelSetOwnedEnv(LwkKernelEnv* env);

namespace coretest {

class ArbiterCoreTest : public CoreTest {
protected:
    // `dirPrefix` names the resource directory, made afresh (relative to the working folder) with
    // the process id appended.
    explicit ArbiterCoreTest(std::string dirPrefix) : dirPrefix_(std::move(dirPrefix)) {}

    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_TRUE(LwkRegisterSpangleType(&SglArbiterRoot::Create, &SglArbiterRoot::TypeId));
        ASSERT_TRUE(LwkRegisterSpangleType(&SglArbiterCut::Create, &SglArbiterCut::TypeId));
        LwkRegisterStandardEssences();
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        kernelEnv = new LwkKernelEnv();
        LwkKernelSetOwnedEnv(kernelEnv);
        dir = dirPrefix_ + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // Expects every arbiter root gone: a subclass frees its trees and data first.
    void TearDown() override {
        EXPECT_EQ(kernelEnv->CountArbiterRoots(), 0);
        LwkKernelSetOwnedEnv(nullptr);
        delete kernelEnv;
        std::filesystem::remove_all(dir);
        CoreTest::TearDown();
    }

    // Writes the bytes as that file of the resource directory; answers its path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    LwkKernelEnv* kernelEnv = nullptr;
    std::string dir;

private:
    std::string dirPrefix_;
};

} // namespace coretest
