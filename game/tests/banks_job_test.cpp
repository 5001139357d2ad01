// The bank job on banks made by the bank writer: sub-files made by tag, texture lists and
// objects, the frame budget and the texture wait, freeing, and the faults of bad bank files and
// bank numbers. Recording device; the standard-shader cache is not up, so models build here.
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "render/data_container.h"
#include "render_test_support.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_texture.h"
#include "zerith/ze_texture_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The load tests build a bank image in memory, write it as a .bnk file to a temporary folder
// served as "data+", queue a request and step frames until the queue reports idle. They then look
// at the result from two sides: the DataMgr getters, and the debug text captured during the run.
// Getters alone are not enough, because a bank whose build failed also ends up as loaded, only
// with no files. The fixture brings up the file server, the job manager and the data manager in
// that order and takes them down in reverse.
constexpr int kBank = 3;   // "se_test", group 6
// It shares a group with kBank, so a group free queued before this bank's load also shows that the
// free does not reach a later request.
constexpr int kOther = 53; // "jvs_error", group 6

std::vector<unsigned char> ReadSample(const char* name) {
    // The path is relative to the working directory. A file that cannot be opened gives an empty
    // vector and no error, which is why SetUp asserts on the contents.
    std::ifstream in(std::string("../fs/model/") + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> TexturePack() {
    const std::vector<unsigned char> image = ReadSample("cube_base.dds");
    // The reference holds a pointer into `image`, so `image` has to stay alive until the container
    // has been written.
    const ZeTextureImageRef images[] = {{image.data(), image.size()}};
    const char* const names[] = {"cube_base.dds"};
    return ZeWriteDdmContainer(images, names, 1);
}

// Each reference word names one texture. The tests below show the reading: 5 is reported as "0:5",
// entry 5 of the bank's own list, and 0x01010000 as "1:0", entry 0 of the common list.
std::vector<unsigned char> Table(std::vector<uint32_t> references) {
    return ZeWriteTextureTable(references.data(), uint32_t(references.size()));
}

class BanksJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device and the library are members, made before SetUp runs, so only their outcome is
        // checked here.
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/banks_job_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (m_folder + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
        m_cube = ReadSample("cube.kxm");
        m_arm = ReadSample("arm.kxm");
        m_motion = ReadSample("arm.kxmot");
        m_pack = TexturePack();
        // An unread sample would otherwise surface much later as a puzzling bank fault.
        ASSERT_FALSE(m_cube.empty());
        ASSERT_FALSE(m_pack.empty());
    }
    void TearDown() override {
        // The banks go first, while the queue, the job manager and the file server are still
        // running.
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        // Freed objects wait on the object manager's release list. These frames move that list on
        // while the device and the library still exist, since members are destroyed only after
        // TearDown.
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        // std::remove deletes a folder only when it is empty, so the files go first. A test that
        // writes a bank under a further name must have it removed here too, or the folder stays
        // behind.
        std::remove((m_folder + "/se_test.bnk").c_str());
        std::remove((m_folder + "/jvs_error.bnk").c_str());
        std::remove(m_folder.c_str());
    }

    // `name` must be the data manager's name for the bank being requested, as requests carry only
    // a number. An existing file is replaced, and the stream closes on return, so the image is
    // complete before a load can start.
    void WriteBank(const std::vector<unsigned char>& image, const char* name = "se_test") {
        std::ofstream out(m_folder + "/" + name + ".bnk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // Game frames until the queue is idle: the queue step, then the frame services. Answers the
    // frames in which the job was building (step 3).
    int RunToIdle() {
        int building = 0;
        // The limit keeps a stuck job from hanging the run. The loop then just ends, and the
        // caller's checks on the bank fail.
        for (int frame = 0; frame < 1000; ++frame) {
            // The step is read before DataMgr_FrameStep, which may move the job on. The frame that
            // enters step 3 is therefore not counted, but the one that leaves it is.
            const bool build = g_DataMgr->m_step == 3;
            const int result = DataMgr_FrameStep();
            building += build ? 1 : 0;
            // The services run before the idle check, so the last frame gets them as well.
            FrameServices();
            if (result == 0) {
                break;
            }
        }
        return building;
    }
    // Returning from here does not mean the load worked; callers check the bank and the captured
    // text.
    void Load() {
        DataMgr_RequestLoad(kBank, 0);
        RunToIdle();
    }

    oxtest::DebugCapture m_capture;
    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string m_folder;
    std::vector<unsigned char> m_cube, m_arm, m_motion, m_pack;
};

// The order of the AddFile calls fixes the indices used throughout. The cube at 1 pairs with the
// table at 2; the arm at 3 has no table after it in chunk 0, so it takes the one at 7 in chunk 1.
// Inserting a sub-file shifts the expected kinds, pairs and release order.
TEST_F(BanksJobTest, SubFilesAreMadeByTagAndModelsPairWithTheNextTextureList) {
    static const char kNote[] = "cell data";
    static const char kUnknown[] = "????";
    DataBankWriter writer;
    writer.AddFile(0, DATABANK_TAG_ZTEX, m_pack);             // 0
    writer.AddFile(0, DATABANK_TAG_ZMDL, m_cube);             // 1
    writer.AddFile(0, DATABANK_TAG_ZTTB, Table({0}));         // 2
    writer.AddFile(0, DATABANK_TAG_VMDL, m_arm);              // 3
    writer.AddFile(0, DATABANK_TAG_ZMOT, m_motion);           // 4
    // sizeof counts the terminating zero, 10 bytes in all, so the payload can be compared as a C
    // string below.
    writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote)); // 5
    // An unknown tag makes no object and is no fault, but it keeps its index: the table after it
    // is 7, not 6.
    writer.AddFile(0, OX_TAG('X', 'X', 'X', 'X'), kUnknown, 4); // 6
    writer.AddFile(1, DATABANK_TAG_ZTTB, Table({0, 0}));      // 7
    WriteBank(writer.Write());

    DataMgr_RequestLoad(kBank, 1);
    EXPECT_EQ(DataMgr_FrameStep(), 2);
    EXPECT_EQ(DataMgr_GetBankFile(kBank, 0), nullptr); // still loading
    // The count stays 0 until the load is complete, so callers never see a half-built bank here.
    EXPECT_EQ(DataMgr_GetBankFileCount(kBank), 0);
    RunToIdle();
    EXPECT_TRUE(m_capture.Contains("entry : se_test\n"));
    ASSERT_TRUE(DataMgr_IsBankLoaded(kBank));
    // This check carries the weight: a bank with a failed sub-file also answers true to
    // DataMgr_IsBankLoaded.
    EXPECT_FALSE(m_capture.Contains("couldn't init databank")) << m_capture.Text();

    const int32_t kinds[] = {DATABANK_KIND_TEXTURE,       DATABANK_KIND_MODEL,  DATABANK_KIND_TEXTURE_TABLE,
                             DATABANK_KIND_MODEL_V,       DATABANK_KIND_MOTION, DATABANK_KIND_CELL_DATA,
                             DATABANK_KIND_NONE,          DATABANK_KIND_TEXTURE_TABLE};
    ASSERT_EQ(DataMgr_GetBankFileCount(kBank), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(DataMgr_GetBankFileKind(kBank, i), kinds[i]) << i;
        // The one-argument form packs the bank into the upper 16 bits and the index into the
        // lower: bank 3, file 4 is 0x30004.
        EXPECT_EQ(DataMgr_GetBankFileKind(kBank << 16 | i), kinds[i]) << i;
        EXPECT_EQ(DataMgr_GetBankFile(kBank, i) == nullptr, kinds[i] == DATABANK_KIND_NONE) << i;
    }
    EXPECT_EQ(DataMgr_GetBankFile(kBank, -1), nullptr);
    EXPECT_EQ(DataMgr_GetBankFile(kBank, 8), nullptr);
    EXPECT_EQ(DataMgr_GetBankFile(kBank << 16 | 1), DataMgr_GetBankFile(kBank, 1));
    EXPECT_NE(dynamic_cast<ZeModel*>(DataMgr_GetBankFile(kBank, 1)), nullptr);
    EXPECT_NE(dynamic_cast<ZeMotion*>(DataMgr_GetBankFile(kBank, 4)), nullptr);

    // The bank's texture list and the lists made from it share its texture.
    auto* textures = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kBank, 0));
    auto* list = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kBank, 2));
    auto* pair = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kBank, 7));
    ASSERT_NE(textures, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(pair->GetCount(), 2);
    // Equal pointers mean the table refers to the same texture unit and made no second one.
    EXPECT_EQ(list->GetUnit(0), textures->GetUnit(0));
    EXPECT_EQ(pair->GetUnit(1), textures->GetUnit(0));
    EXPECT_TRUE(textures->GetUnit(0)->IsMade());
    EXPECT_EQ(DataMgr_GetCommonTextureList(), nullptr);

    // The data container over the whole sub-file; its data is the payload.
    const void* data = DataMgr_GetFileData(DataMgr_GetBankFile(kBank, 5));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(static_cast<const char*>(data), kNote);
    EXPECT_EQ(DataMgr_GetFileData(DataMgr_GetBankFile(kBank, 1)), nullptr);
    EXPECT_EQ(DataMgr_GetFileData(nullptr), nullptr);

    // The cube with the list after it, the column with the list of the next chunk.
    ASSERT_EQ(DataMgr_GetBankObjectCount(kBank), 2);
    EXPECT_EQ(DataMgr_GetBankObjectModelIndex(kBank, 0), 1);
    EXPECT_EQ(DataMgr_GetBankObjectTextureIndex(kBank, 0), 2);
    EXPECT_EQ(DataMgr_GetBankObjectModelIndex(kBank, 1), 3);
    EXPECT_EQ(DataMgr_GetBankObjectTextureIndex(kBank, 1), 7);
    EXPECT_EQ(DataMgr_GetBankObjectModelIndex(kBank, 2), -1);
    ZeObject3D* object = DataMgr_GetBankObject(kBank, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(DataMgr_GetBankObject(kBank << 16 | 1), DataMgr_GetBankObject(kBank, 1));
    ZeObject3D* copy = DataMgr_CreateBankObject(kBank << 16 | 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, object);
    // The copy belongs to the test, not to the bank. When Release returns a pointer, the deletion
    // is left to the caller. This happens before the released objects are counted, so the copy
    // cannot disturb that count.
    if (copy->Release() != nullptr) {
        delete copy;
    }
    EXPECT_EQ(DataMgr_CreateBankObject(kBank << 16 | 2), nullptr);

    auto* container = DataMgr_GetBankFile(kBank, 5);
    EXPECT_EQ(container->GetLoadState(), ZE_LOAD_STATE_LOADED);
    EXPECT_EQ(container->m_iWordA, 1);
    EXPECT_NE(container->GetFlags() & ZE_CONTAINER_READY, 0u);

    // Scene objects go first, then files, each last first: the release list, newest first, holds
    // the files from the first on, then the objects.
    std::vector<ZeContainer*> expected;
    // Index 6 is left out because it made no object. The pointers are collected before the free,
    // as the getters answer null afterwards.
    for (int i : {0, 1, 2, 3, 4, 5, 7}) {
        expected.push_back(DataMgr_GetBankFile(kBank, i));
    }
    expected.push_back(DataMgr_GetBankObject(kBank, 0));
    expected.push_back(DataMgr_GetBankObject(kBank, 1));
    // The list may already hold objects, so only the growth from this point is compared.
    const int64_t released = ZeObjectManagerCountReleased();
    m_capture.Clear();
    DataMgr_RequestFree(kBank, 0);
    RunToIdle();
    // The whole text is compared, so any further message during the free fails the test.
    EXPECT_EQ(m_capture.Text(), "free : se_test\n");
    EXPECT_FALSE(DataMgr_IsBankLoaded(kBank));
    EXPECT_EQ(DataMgr_GetBankFile(kBank, 0), nullptr);
    EXPECT_EQ(DataMgr_GetBankObjectCount(kBank), 0);
    // Seven file objects and two scene objects went to the release list.
    EXPECT_EQ(ZeObjectManagerCountReleased() - released, 7 + 2);
    ZeContainer* entry = ZeGetObjectManager()->m_pReleased;
    // If the list is shorter than expected, `entry` stays null and the remaining positions are
    // reported as mismatches instead of being followed.
    for (size_t i = 0; i < expected.size(); ++i, entry = entry != nullptr ? entry->m_pNext : nullptr) {
        EXPECT_EQ(entry, expected[i]) << i;
    }
}

TEST_F(BanksJobTest, ABigBankTakesSeveralFramesAndTexturesWaitForTheTextureSystem) {
    DataBankWriter writer;
    // Six blocks of 512 KiB make 3 MiB, too much for one frame's budget. Spread over the three
    // frames expected below, that averages 1 MiB a frame.
    const std::vector<unsigned char> block(512 * 1024, 0x5A);
    for (int i = 0; i < 6; ++i) {
        writer.AddFile(0, DATABANK_TAG_ZBCL, block);
    }
    writer.AddFile(0, DATABANK_TAG_ZTEX, m_pack);
    // The same pack under another tag is reported as a texture pack, yet still yields a ZeTexture.
    writer.AddFile(0, DATABANK_TAG_ZDDM, m_pack);
    WriteBank(writer.Write());

    DataMgr_RequestLoad(kBank, 0);
    int building = 0;
    bool waited = false;
    for (int frame = 0; frame < 100; ++frame) {
        const bool build = g_DataMgr->m_step == 3;
        const int result = DataMgr_FrameStep();
        if (build) {
            ++building;
        }
        // A texture made this frame is still pending: the next one waits for it.
        if (result == 2 && ZeTextureSystemHasPending()) {
            waited = true;
            EXPECT_FALSE(DataMgr_IsBankLoaded(kBank));
        }
        FrameServices(); // creates one pending texture
        // Any result other than 2 means that the job is no longer under way. Leaving only after
        // the services lets the last texture be created too.
        if (result != 2) {
            break;
        }
    }
    EXPECT_GE(building, 3 + 2); // three frames of blocks, then the two textures a frame apart
    EXPECT_TRUE(waited);
    ASSERT_TRUE(DataMgr_IsBankLoaded(kBank));
    EXPECT_EQ(ZeTextureSystemHasPending(), 0);
    auto* first = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kBank, 6));
    auto* second = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kBank, 7));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->GetUnit(0)->IsMade());
    EXPECT_TRUE(second->GetUnit(0)->IsMade());
    EXPECT_EQ(DataMgr_GetBankFileKind(kBank, 7), DATABANK_KIND_TEXTURE_PACK);
}

// A free of a bank that is loading lets the load finish and then frees it; the load request
// queued next is carried out for its own bank. Case by case: the free arrives with the load still
// queued (step -1) or at each step of the job, as a single free, a group free or a free of all.
TEST_F(BanksJobTest, AFreeDuringALoadFreesThatBankAndTheNextLoadIsItsOwn) {
    // The size matters: the build must last several frames for the job to be caught in the middle.
    // The texture, model and table at the end give the free a scene object to release as well as
    // files.
    DataBankWriter big;
    const std::vector<unsigned char> block(512 * 1024, 0x5A);
    for (int i = 0; i < 6; ++i) {
        big.AddFile(0, DATABANK_TAG_ZBCL, block);
    }
    big.AddFile(0, DATABANK_TAG_ZTEX, m_pack);
    big.AddFile(0, DATABANK_TAG_ZMDL, m_cube);
    big.AddFile(0, DATABANK_TAG_ZTTB, Table({0}));
    WriteBank(big.Write());
    static const char kNote[] = "small";
    DataBankWriter small;
    small.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote));
    WriteBank(small.Write(), "jvs_error");

    enum Free { kSingle, kGroup, kAll };
    const char* const kFreeNames[] = {"single free", "group free", "free of all"};
    // Five steps by three kinds of free give fifteen cases, all run on the same two files.
    for (int step : {-1, 1, 2, 3, 4}) {
        for (Free free : {kSingle, kGroup, kAll}) {
            SCOPED_TRACE(std::string(kFreeNames[free]) + " at step " + std::to_string(step));
            m_capture.Clear();
            DataMgr_RequestLoad(kBank, 0);
            // For step -1 the condition fails at once, so no frame runs and the load is still
            // waiting in the queue. For the others, each frame must answer 2, or the job ended
            // before the wanted step was seen.
            for (int frame = 0; frame < 100 && step >= 0 && g_DataMgr->m_step != step; ++frame) {
                ASSERT_EQ(DataMgr_FrameStep(), 2);
                FrameServices();
            }
            ASSERT_EQ(g_DataMgr->m_step, step);
            switch (free) {
            case kSingle: DataMgr_RequestFree(kBank, 0); break;
            case kGroup: DataMgr_RequestFreeGroup(DataMgr_GetBankGroup(kBank)); break;
            case kAll: DataMgr_RequestFreeAll(); break;
            }
            // Queued behind the free, so even a group free or a free of all must leave it alone.
            DataMgr_RequestLoad(kOther, 0);
            RunToIdle();

            EXPECT_FALSE(DataMgr_IsBankLoaded(kBank));
            // Only the low three bits are compared with the state value; the rest of the word is
            // masked off.
            EXPECT_EQ(DataMgr_GetBankState(kBank) & 7, uint32_t(DATABANK_ABSENT));
            EXPECT_EQ(DataMgr_GetBankFileCount(kBank), 0);
            ASSERT_TRUE(DataMgr_IsBankLoaded(kOther));
            EXPECT_STREQ(static_cast<const char*>(DataMgr_GetFileData(DataMgr_GetBankFile(kOther, 0))), kNote);
            EXPECT_EQ(g_DataMgr->m_step, -1);
            EXPECT_EQ(DataMgr_GetPendingCount(), 0);

            std::string lines;
            for (const std::string& piece : m_capture.Pieces()) {
                // rfind with position 0 tests for a prefix. Other debug text is skipped, and the
                // order of the loads and frees is kept.
                if (piece.rfind("entry : ", 0) == 0 || piece.rfind("free : ", 0) == 0) {
                    lines += piece;
                }
            }
            // A load that had not started is dropped by the free, so se_test leaves no line at
            // all. One that had started runs to its end first, giving an entry line and then a
            // free line before the next bank's entry.
            EXPECT_EQ(lines, step < 0 ? "entry : jvs_error\n"
                                      : "entry : se_test\nfree : se_test\nentry : jvs_error\n");

            // Every case must begin with both banks absent and the queue idle, so the second bank
            // is freed and the release list moved on.
            DataMgr_RequestFree(kOther, 1);
            RunToIdle();
            EXPECT_FALSE(DataMgr_IsBankLoaded(kOther));
            for (int i = 0; i < 4; ++i) {
                ZeObjectManagerEndFrame();
            }
        }
    }
}

TEST_F(BanksJobTest, MissingTexturesAreReportedAndEmptyListsDropped) {
    DataBankWriter writer;
    writer.AddFile(0, DATABANK_TAG_ZTEX, m_pack);
    // The pack holds one texture, so entry 0 resolves and entry 5 does not. The missing one is
    // left out, and the list ends with a count of 1.
    writer.AddFile(0, DATABANK_TAG_ZTTB, Table({0, 5}));
    writer.AddFile(0, DATABANK_TAG_ZTTB, Table({0x01010000})); // the common list, which is empty
    WriteBank(writer.Write());
    Load();
    ASSERT_TRUE(DataMgr_IsBankLoaded(kBank));
    EXPECT_TRUE(m_capture.Contains("No Texture: 0:5 (in se_test.bnk)\n")) << m_capture.Text();
    EXPECT_TRUE(m_capture.Contains("No Texture: 1:0 (in se_test.bnk)\n"));
    auto* kept = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(kBank, 1));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetCount(), 1);
    EXPECT_EQ(DataMgr_GetBankFile(kBank, 2), nullptr);
    // The kind is still recorded although the object was dropped, so a kind other than NONE does
    // not promise a non-null file.
    EXPECT_EQ(DataMgr_GetBankFileKind(kBank, 2), DATABANK_KIND_TEXTURE_TABLE);
}

// Each bad bank file still ends as a loaded bank with no files, so screens waiting for it go on.
TEST_F(BanksJobTest, BadBankFilesLoadWithNoFiles) {
    std::vector<unsigned char> garbage(64, 0xAB);
    // Good sub-files stand on both sides of the bad one at index 1. The texture at 0 comes before
    // the fault, and the bank must still end with no files, so one failure discards the whole
    // bank.
    DataBankWriter failing;
    failing.AddFile(0, DATABANK_TAG_ZTEX, m_pack);
    failing.AddFile(0, DATABANK_TAG_ZMDL, garbage);
    failing.AddFile(0, DATABANK_TAG_ZTTB, Table({0}));
    failing.AddFile(0, DATABANK_TAG_ZMDL, m_cube);

    DataBankWriter plain;
    plain.AddFile(0, DATABANK_TAG_ZCCL, garbage);
    plain.AddFile(0, DATABANK_TAG_ZCCL, garbage);
    std::vector<unsigned char> truncated = plain.Write();
    // Where the cut falls depends on the writer's layout, so the expected message stops before the
    // sub-file index.
    truncated.resize(truncated.size() / 2);
    // The second sub-file's payload offset points far past it.
    std::vector<unsigned char> past = plain.Write();
    size_t second = 0;
    // The image is scanned in 4-byte steps for the second ZCCL tag, which marks the second
    // sub-file's header. Offset 0 stands for not found, and memcpy reads each word without
    // alignment or aliasing trouble.
    for (size_t at = 0, found = 0; at + 4 <= past.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, past.data() + at, 4);
        if (word == DATABANK_TAG_ZCCL && ++found == 2) {
            second = at;
            break;
        }
    }
    ASSERT_NE(second, 0u);
    const uint32_t far = 0x10000;
    // The offset field lies 8 bytes after the tag. The new value is 65536, while each payload is
    // only 64 bytes long. A change to the sub-file header needs a change here.
    std::memcpy(past.data() + second + 8, &far, 4);

    struct Case {
        const char* name;
        std::vector<unsigned char> image;
        bool written;
        const char* message;
    };
    const Case cases[] = {
        {"failed object", failing.Write(), true, "couldn't init databank (se_test,1)\n"},
        {"truncated", truncated, true, "couldn't init databank (se_test,"},
        {"payload offset past the sub-file", past, true, "couldn't init databank (se_test,"},
        {"missing file", {}, false, "m_CurJob.file->GetLastError() = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the missing-file case would load the image left by the case before it.
        std::remove((m_folder + "/se_test.bnk").c_str());
        if (c.written) {
            WriteBank(c.image);
        }
        m_capture.Clear();
        Load();
        EXPECT_TRUE(m_capture.Contains(c.message)) << m_capture.Text();
        EXPECT_TRUE(DataMgr_IsBankLoaded(kBank));
        EXPECT_EQ(DataMgr_GetBankFileCount(kBank), 0);
        EXPECT_EQ(DataMgr_GetBankFile(kBank, 0), nullptr);
        EXPECT_EQ(DataMgr_GetBankObjectCount(kBank), 0);
        EXPECT_EQ(DataMgr_GetBankObject(kBank, 0), nullptr);
        // A bank that loaded empty must still be freeable, and the next case needs it absent so
        // that its request starts a new load.
        DataMgr_RequestFree(kBank, 1);
        RunToIdle();
        EXPECT_FALSE(DataMgr_IsBankLoaded(kBank));
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
    }
}

TEST_F(BanksJobTest, BankNumbersWithoutARow) {
    // The numbers lie outside the table on both sides, two negative and one too large.
    for (int bank : {-2, -1, 103}) {
        SCOPED_TRACE(bank);
        EXPECT_FALSE(DataMgr_IsBankLoaded(bank));
        EXPECT_EQ(DataMgr_GetBankFileCount(bank), 0);
        EXPECT_EQ(DataMgr_GetBankFile(bank, 0), nullptr);
        EXPECT_EQ(DataMgr_GetBankFileKind(bank, 0), 0);
        EXPECT_EQ(DataMgr_GetBankObjectCount(bank), 0);
        EXPECT_EQ(DataMgr_GetBankObject(bank, 0), nullptr);
        EXPECT_EQ(DataMgr_GetBankObjectModelIndex(bank, 0), -1);
        EXPECT_EQ(DataMgr_CreateBankObject(bank, 0), nullptr);

        // The getters above must answer with neutral values and no trap, so the catcher is made
        // only after them. The calls below are expected to trap, which the catcher turns into an
        // exception.
        oxtest::TrapCatcher trap;
        EXPECT_THROW(DataMgr_GetBankGroup(bank), oxtest::TrapException);
        EXPECT_THROW(DataMgr_GetBankLoadFlag(bank), oxtest::TrapException);
        EXPECT_THROW(DataMgr_GetBankName(bank), oxtest::TrapException);
        EXPECT_THROW(DataMgr_RequestFree(bank, 0), oxtest::TrapException);
        EXPECT_THROW(DataMgr_RequestLoad(bank, 1), oxtest::TrapException);
        EXPECT_TRUE(m_capture.Contains("bank number " + std::to_string(bank) + " has no row"));
        // The refused requests must leave nothing in the queue.
        EXPECT_EQ(DataMgr_GetPendingCount(), 0);
    }
}

} // namespace
