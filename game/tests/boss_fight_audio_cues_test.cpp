// The boss's audio controller: every play operation against the voice or effect it requests,
// the attack-phase launch cue, the redemption approach voice that waits for a silent voice port,
// the outro voice that the boss demo silences, and a switched-off controller that still plays.
#include "boss_fight_controllers_support.h"

#include "boss/boss_demo.h"

#include <functional>

namespace boss_controllers_test {
namespace {

// Each test makes calls on the boss's audio controller and compares what reaches the sound layer
// with an expected list of voices and effects. Requests runs a call between two reads of the
// recorded sounds, and ExpectRequests checks the result item by item. The recordings are shared
// and emptied by reading, so anything read elsewhere in between is lost to the comparison.
class BossAudioTest : public BossControllerTest {
protected:
    // An effect's cue holds its bank in the upper 16 bits: the fixture names bank slot 1's sheet
    // 101, so cue 5 there becomes (101 - 100) << 16 | 5 = 0x10005.
    struct Request {
        bool voice;
        int32_t cue;
        float volume;  // effects only
    };
    // The voices and effects one call requests, effects first (this build keeps them apart).
    std::vector<Request> Requests(const std::function<void()>& call) {
        // These two reads throw away whatever set-up or an earlier call left behind, so only the
        // requests of this call are counted.
        Voices();
        Effects();
        call();
        std::vector<Request> out;
        for (const Played& p : Effects()) out.push_back(Request{false, p.cue, p.volume});
        for (int32_t cue : Voices()) out.push_back(Request{true, cue, 0.0f});
        return out;
    }
    void ExpectRequests(const std::vector<Request>& got, const std::vector<Request>& want) {
        // A size mismatch leaves only this helper, which keeps the indexing below in range; the
        // calling test goes on with its next check.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].voice, want[i].voice) << i;
            EXPECT_EQ(got[i].cue, want[i].cue) << std::hex << got[i].cue;
            if (!want[i].voice) {
                EXPECT_FLOAT_EQ(got[i].volume, want[i].volume) << i;
            }
        }
    }
};

TEST_F(BossAudioTest, EveryOperationRequestsItsCue) {
    using A = BossAudioController;
    struct Case {
        const char* name;
        std::function<void(A*)> call;
        std::vector<Request> want;
    };
    // Where a call makes both requests, the effect must be listed first to match Requests: hit 1
    // is 0x10004, then 0x30007.
    const std::vector<Case> cases = {
        {"attack voice", [](A* a) { a->PlayAttackVoice(); }, {{true, 0x3000C, 0}}},
        {"fly-off voice", [](A* a) { a->PlayFlyOffVoice(); }, {{true, 0x30002, 0}}},
        {"redemption approach voice", [](A* a) { a->PlayApproachVoiceRedemption(); }, {{true, 0x3000A, 0}}},
        {"approach voice", [](A* a) { a->PlayApproachVoice(); }, {{true, 0x30006, 0}}},
        {"launch at 0.5", [](A* a) { a->PlayMissileSE(0.5f); }, {{false, 0x10005, 0.5f}}},
        {"launch at 2.0", [](A* a) { a->PlayMissileSE(2.0f); }, {{false, 0x10005, 2.0f}}},
        {"hit 1", [](A* a) { a->PlayHit1(); }, {{false, 0x10004, 1.0f}, {true, 0x30007, 0}}},
        {"hit 2", [](A* a) { a->PlayHit2(); }, {{false, 0x10004, 1.0f}, {true, 0x30008, 0}}},
        {"hit 3", [](A* a) { a->PlayHit3(); }, {{false, 0x10004, 1.0f}, {true, 0x30009, 0}}},
        {"strike", [](A* a) { a->PlayStrikeSE(); }, {{false, 0x6001B, 1.0f}}},
        {"fail effect", [](A* a) { a->PlayFailSE(); }, {{false, 0x40006, 1.0f}}},
        {"outro voice", [](A* a) { a->PlayOutroVoice(); }, {{true, 0x3000B, 0}}},
        {"fail voice", [](A* a) { a->PlayFailVoice(); }, {{true, 0x30005, 0}}},
        {"outro end voice", [](A* a) { a->PlayOutroEndVoice(); }, {{true, 0x3000A, 0}}},
    };
    for (bool enabled : {true, false}) {
        audio->SetEnabled(enabled);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? "" : ", switched off"));
            ExpectRequests(Requests([&] { c.call(audio); }), c.want);
        }
    }
}

TEST_F(BossAudioTest, TheLaunchCueOfEveryPhaseKindIsTheSame) {
    for (int kind : {3, 4}) {
        SCOPED_TRACE(kind);
        SetPhase(kind);
        ExpectRequests(Requests([&] { audio->PlayMissileSE(1.25f); }), {{false, 0x10005, 1.25f}});
    }
    // With equal cues the loop above cannot tell which one was used. Changing this one shows that
    // kind 4 reads it, while kind 3 still gives 0x10005.
    audio->m_missileSEAttackPhase = 0x10009;  // a table whose attack-phase cue differs
    SetPhase(4);
    ExpectRequests(Requests([&] { audio->PlayMissileSE(1.0f); }), {{false, 0x10009, 1.0f}});
    SetPhase(3);
    ExpectRequests(Requests([&] { audio->PlayMissileSE(1.0f); }), {{false, 0x10005, 1.0f}});
}

TEST_F(BossAudioTest, TheRedemptionApproachWaitsForASilentVoicePortAndTheDemoSilencesTheOutro) {
    // Port 3 now counts as playing. Only the redemption approach voice heeds that; the plain
    // approach voice starts regardless.
    SoundTest_HoldPlaying(3, true);
    ExpectRequests(Requests([&] { audio->PlayApproachVoiceRedemption(); }), {});
    ExpectRequests(Requests([&] { audio->PlayApproachVoice(); }), {{true, 0x30006, 0}});
    SoundTest_HoldPlaying(3, false);
    // Exactly one request is expected, so the call refused while the port was held is not made up
    // for later.
    ExpectRequests(Requests([&] { audio->PlayApproachVoiceRedemption(); }), {{true, 0x3000A, 0}});

    // The demo lives in its own task system, so resetting that system ends the demo while the
    // boss's tree stays up.
    demoSystem = std::make_unique<RvTaskSystem>();
    new BossDemo(demoSystem.get());
    ASSERT_EQ(BossDemo_IsActive(), 1);
    ExpectRequests(Requests([&] { audio->PlayOutroVoice(); }), {});
    ExpectRequests(Requests([&] { audio->PlayOutroEndVoice(); }), {{true, 0x3000A, 0}});
    demoSystem.reset();
    ExpectRequests(Requests([&] { audio->PlayOutroVoice(); }), {{true, 0x3000B, 0}});
}

// There is no fixture here, so the test creates and removes the sound manager itself.
TEST(BossSoundStandInsTest, VoicesStopsAndBankVolumesAreKeptAndNothingHappensWithoutTheManager) {
    SoundTest_Exit();
    SoundMgr_PlayVoice(0x30001);
    SoundMgr_StopSEHandle(3);
    SoundMgr_SetSEBankVolume(0.5f, 2);
    EXPECT_EQ(SoundMgr_IsVoicePlaying(), 0);

    SoundTest_Init();
    EXPECT_EQ(SoundMgr_IsVoicePlaying(), 0);
    SoundMgr_PlayVoice(0x30001);
    SoundMgr_PlayVoice(0x3000C);
    EXPECT_EQ(SoundTest_StreamStarts(3), (std::vector<int32_t>{0x30001, 0x3000C}));
    EXPECT_EQ(SoundMgr_IsVoicePlaying(), 0) << "no voice archive is loaded";

    // Handles 0 to 15 are passed on in call order, including 0; 16 and -1 are dropped.
    for (int32_t handle : {1, 15, 0, 16, -1}) SoundMgr_StopSEHandle(handle);
    EXPECT_EQ(QeSePackage_StopsReceived(), (std::vector<int32_t>{1, 15, 0}));

    SoundMgr_SetSEBankVolume(0.25f, 3);
    SoundMgr_SetSEBankVolume(0.0f, 16);
    SoundMgr_SetSEBankVolume(0.0f, -1);
    // Banks 16 and -1 must be ignored, not clamped: clamping would have set bank 15 or bank 0 to
    // 0.0 instead of leaving 1.0.
    EXPECT_FLOAT_EQ(g_pSoundMgr->m_fSeBankVolume[3], 0.25f);
    EXPECT_FLOAT_EQ(g_pSoundMgr->m_fSeBankVolume[15], 1.0f);
    EXPECT_FLOAT_EQ(g_pSoundMgr->m_fSeBankVolume[0], 1.0f);
    SoundTest_Exit();
    QeSePackage_ClearReceived();
}

}  // namespace
}  // namespace boss_controllers_test
