// The program's boot loads every resident sample bank with the standard-shader cache up: the
// sample-model bank's models, texture lists and scene objects are made, and the teardown frees it.
#include "spine_support.h"

#include "app/data_mgr.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_texture.h"

#include <gtest/gtest.h>

namespace {

using spinetest::SpineTest;
using spinetest::TestApp;

constexpr int kPrimitive = 2; // the sample-model bank

TEST_F(SpineTest, BootLoadsTheResidentSampleBanks) {
    struct Seen {
        bool loaded = false;
        int banks = 0;
        int files = 0;
        int objects = 0;
        bool models = false;
        bool textured = false;
    } seen;
    hooks().frame_limit = 120;
    hooks().on_frame = [&](TestApp&, int) {
        if (seen.loaded || !DataMgr_IsBankLoaded(kPrimitive) || DataMgr_GetPendingCount() != 0) {
            return;
        }
        seen.loaded = true;
        seen.banks = DataMgr_CountLoadedBanks();
        seen.files = DataMgr_GetBankFileCount(kPrimitive);
        seen.objects = DataMgr_GetBankObjectCount(kPrimitive);
        seen.models = DataMgr_GetBankObject(kPrimitive, 0) != nullptr && DataMgr_GetBankObject(kPrimitive, 1) != nullptr;
        auto* list = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kPrimitive, DataMgr_GetBankObjectTextureIndex(kPrimitive, 0)));
        seen.textured = list != nullptr && list->GetCount() == 1;
    };
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_TRUE(seen.loaded);
    EXPECT_EQ(seen.banks, 60); // groups 0, 1 and 2
    EXPECT_EQ(seen.files, 6);
    EXPECT_EQ(seen.objects, 2);
    EXPECT_TRUE(seen.models);
    EXPECT_TRUE(seen.textured);
    EXPECT_TRUE(m_capture.Contains("entry : primitive\n"));
    EXPECT_FALSE(m_capture.Contains("couldn't init databank"));
    EXPECT_FALSE(m_capture.Contains("m_CurJob.file->GetLastError()"));
    EXPECT_TRUE(m_capture.Contains("free : primitive\n")); // the teardown frees every bank
}

} // namespace
