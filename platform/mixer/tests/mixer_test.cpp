// The mixer facility: the test backend, and the real card (none on a machine without sound).
#include "platform/mixer.h"

#include <gtest/gtest.h>

namespace {

TEST(Mixer, TestBackendKeepsVolumesAndLevels) {
    plat::TestMixerState state;
    state.parts = 0x5;  // Front and Center
    plat::MixerInstallForTests(&state);
    std::unique_ptr<plat::Mixer> mixer = plat::MixerOpen();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->ChannelCount(), 2u);
    EXPECT_TRUE(mixer->SetVolume(1, 0.25f));
    float value = 0;
    ASSERT_TRUE(mixer->GetVolume(1, &value));
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_FALSE(mixer->GetVolume(2, &value));
    EXPECT_TRUE(mixer->HasPart(plat::MixerPart::kCenter));
    EXPECT_FALSE(mixer->HasPart(plat::MixerPart::kRear));
    EXPECT_TRUE(mixer->SetLevel(plat::MixerPart::kFront, 1, -6.0f));
    ASSERT_TRUE(mixer->GetLevel(plat::MixerPart::kFront, 1, &value));
    EXPECT_FLOAT_EQ(value, -6.0f);
    EXPECT_FALSE(mixer->SetLevel(plat::MixerPart::kRear, 0, -6.0f));
    plat::MixerInstallForTests(nullptr);
}

TEST(Mixer, TheRealCardOpensOrIsAbsent) {
    // This machine may have no sound card: then there is no mixer, and nothing else happens.
    std::unique_ptr<plat::Mixer> mixer = plat::MixerOpen();
    if (mixer) {
        EXPECT_GT(mixer->ChannelCount(), 0u);
    }
}

}  // namespace
