#include "ox_file_support.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "oxmere/ox_fifo.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "platform/file_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using oxfiletest::CountOf;
using oxfiletest::Frame;
using oxfiletest::Pattern;

// Runs frames until the file is idle; answers the number of frames, or -1 after 100.
int FramesUntilIdle(OxFileBase& file) {
    for (int frames = 1; frames <= 100; ++frames) {
        Frame();
        if (!file.IsBusy()) {
            return frames;
        }
    }
    return -1;
}

// The kit layer set up as in the game, with "afs+" assigned in kit mode to a temporary folder
// holding an archive of three files written by the archive writer.
class OxAdxFileTest : public ::testing::Test {
protected:
    OxAdxFileTest() : m_texts{"first file\n", Pattern(5000, 2), ""} {
        OxFileServerAssign("afs+", OXFS_DEVICE_HOST, (m_folder.Path() + "/").c_str(), OXFS_MODE_ADX);
        m_folder.WriteArchive("test.afs", m_texts);
        m_capture.Clear();
    }

    // A loaded partition 3 over test.afs.
    std::unique_ptr<OxAfsManager> LoadedPartition() {
        OxAfsPartition description = {3, 3, nullptr};
        auto manager = std::make_unique<OxAfsManager>("afs+", "test.afs", &description);
        EXPECT_EQ(manager->Load(), 1);
        return manager;
    }

    oxtest::DebugCapture m_capture;
    oxfiletest::TempFolder m_folder;
    oxfiletest::ServerScope m_server;
    oxfiletest::AdxScope m_adx;
    std::vector<std::string> m_texts;
};

TEST_F(OxAdxFileTest, ArchiveLoadsAsAPartitionOverFrames) {
    OxAfsPartition description = {3, 3, nullptr};
    OxAfsManager manager("afs+", "test.afs", &description);
    EXPECT_FALSE(manager.IsFailed());
    EXPECT_NE(manager.GetRegistration(), 0u);
    EXPECT_EQ(std::string(manager.GetPath()), m_folder.Path() + "\\test.afs");
    manager.StartLoad();
    EXPECT_EQ(manager.IsDone(), 0);
    OxAdxSystemTick(); // polls (still loading), then the kit reads the index
    EXPECT_EQ(manager.IsDone(), 0);
    OxAdxSystemTick();
    EXPECT_EQ(manager.IsDone(), 1);
    EXPECT_FALSE(manager.IsFailed());
    EXPECT_NE(manager.GetFlags() & OX_AFS_DONE, 0u);
    EXPECT_TRUE(m_capture.Contains("[ADX] AFS partition loading is completed. ( id = 3 )\n"));
    EXPECT_EQ(plat::adxf_PartitionFileCount(3), 3);
    // Done: not loaded again.
    m_capture.Clear();
    manager.StartLoad();
    EXPECT_EQ(manager.Load(), 1);
    OxAdxSystemTick();
    EXPECT_EQ(m_capture.Text(), "");
}

TEST_F(OxAdxFileTest, QueuedReadWaitsOnTheKitAcrossTicks) {
    auto manager = LoadedPartition();
    OxAdxFile file(manager.get(), 1);
    EXPECT_EQ(file.GetPartitionId(), 3);
    std::vector<char> buffer(120, '#');
    ASSERT_EQ(file.ReadAsync(buffer.data(), 1, 100), 1);

    // The file server's tick opens the file and starts the kit's read; without the kit's
    // server the read stays pending.
    OxFileServerTick();
    EXPECT_TRUE(file.IsBusy());
    EXPECT_EQ(file.GetKitStatus(), OX_ADX_STAT_READING);
    EXPECT_EQ(file.IsOpened(), 1);
    EXPECT_EQ(OxAdxGetOpenCount(), 1);
    OxFileServerTick();
    EXPECT_TRUE(file.IsBusy());
    OxAdxSystemTick(); // the kit carries the read out
    EXPECT_TRUE(file.IsBusy());
    OxFileServerTick(); // the file sees "read end"
    EXPECT_FALSE(file.IsBusy());
    EXPECT_FALSE(file.IsFailed());
    EXPECT_EQ(file.GetKitStatus(), OX_ADX_STAT_READ_END);

    // Exactly the bytes asked for, from the offset asked for; nothing past them.
    EXPECT_EQ(std::string(buffer.data(), 100), m_texts[1].substr(1, 100));
    EXPECT_EQ(std::string(buffer.data() + 100, 20), std::string(20, '#'));
    EXPECT_TRUE(m_capture.Contains("OxAdxFile warning: seeking position is not on a sector boundary."));
    // A partial-sector read is exact, so it is not worth a warning.
    EXPECT_FALSE(m_capture.Contains("request read size is not sector aligned"));
    // Sizes: whole sectors, and the exact bytes.
    EXPECT_EQ(file.GetSize(), 3 * 2048);
    EXPECT_EQ(file.GetByteSize(), 5000);
}

TEST_F(OxAdxFileTest, ReadsDeliverExactlyTheBytesAskedForInEveryForm) {
    auto manager = LoadedPartition();
    // The file as the layer sees it: its bytes, then zeros up to the end of its last sector.
    const std::string whole = m_texts[1] + std::string(3 * 2048 - 5000, '\0');
    struct Case {
        uint32_t offset, size;
    } cases[] = {
        {0, 100}, {1, 100}, {2047, 2}, {2048, 2048}, {100, 4000}, {2048, 4096}, {4999, 1}, {4000, 0}, {0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t expected_size = c.size ? c.size : uint32_t(whole.size()) - c.offset;
        const std::string expected = whole.substr(c.offset, expected_size);
        for (int form = 0; form < 2; ++form) {
            OxAdxFile file(manager.get(), 1);
            std::vector<char> buffer(whole.size() + 16, '#');
            if (form == 0) {
                ASSERT_EQ(file.Read(buffer.data(), c.offset, c.size), 1) << c.offset << "+" << c.size;
            } else {
                ASSERT_EQ(file.ReadAsync(buffer.data(), c.offset, c.size), 1);
                EXPECT_GT(FramesUntilIdle(file), 0);
                EXPECT_FALSE(file.IsFailed());
            }
            EXPECT_EQ(std::string(buffer.data(), expected_size), expected)
                << c.offset << "+" << c.size << " form " << form;
            EXPECT_EQ(buffer[expected_size], '#') << c.offset << "+" << c.size << " form " << form;
        }
    }

    // A load: a buffer of whole sectors holding the file from the offset.
    OxAdxFile file(manager.get(), 1);
    ASSERT_EQ(file.Load(nullptr, 10, 0), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(file.GetBuffer()), whole.size() - 10), whole.substr(10));
    // Two reads in a row on one handle, the second before the first's sector.
    char a[5] = {}, b[5] = {};
    ASSERT_EQ(file.Read(a, 4096 + 3, 4), 1);
    ASSERT_EQ(file.Read(b, 2, 4), 1);
    EXPECT_EQ(std::string(a, 4), whole.substr(4099, 4));
    EXPECT_EQ(std::string(b, 4), whole.substr(2, 4));
}

TEST_F(OxAdxFileTest, StreamDeliversTheFileThroughTheConsumer) {
    auto manager = LoadedPartition();
    const std::string whole = m_texts[1] + std::string(3 * 2048 - 5000, '\0');
    OxAdxFile file(manager.get(), 1);
    // A ring whose room is no whole number of sectors.
    std::vector<uint8_t> ring(3000);
    OxFIFO consumer(ring.data(), ring.size());
    ASSERT_EQ(file.StreamAsync(&consumer, 2048), 1);
    std::string received;
    char piece[1000];
    for (int frame = 0; frame < 200 && file.IsBusy(); ++frame) {
        Frame();
        size_t n = consumer.Read(piece, sizeof piece); // drains less than a chunk per frame
        received.append(piece, n);
    }
    EXPECT_FALSE(file.IsBusy());
    EXPECT_FALSE(file.IsFailed());
    for (size_t n; (n = consumer.Read(piece, sizeof piece)) > 0;) {
        received.append(piece, n);
    }
    EXPECT_EQ(received.size(), whole.size());
    EXPECT_TRUE(received == whole);
}

TEST_F(OxAdxFileTest, TheEighthOpenWaitsAndClosesAnIdleFile) {
    auto manager = LoadedPartition();
    std::vector<std::unique_ptr<OxAdxFile>> files;
    char byte;
    for (int i = 0; i < 7; ++i) {
        files.push_back(std::make_unique<OxAdxFile>(manager.get(), 0));
        ASSERT_EQ(files.back()->ReadAsync(&byte, 0, 1), 1);
        EXPECT_GT(FramesUntilIdle(*files.back()), 0);
    }
    EXPECT_EQ(OxAdxGetOpenCount(), 7);
    for (const auto& f : files) {
        EXPECT_EQ(f->IsOpened(), 1);
    }

    OxAdxFile eighth(manager.get(), 2);
    ASSERT_EQ(eighth.OpenAsync(), 1);
    OxFileServerTick();
    // It waits; the first idle open file in the server's list (the newest of the seven) was
    // closed to free a handle.
    EXPECT_TRUE(eighth.IsBusy());
    EXPECT_EQ(eighth.IsOpened(), 0);
    EXPECT_EQ(OxAdxGetOpenCount(), 6);
    EXPECT_EQ(files[6]->IsOpened(), 0);
    EXPECT_EQ(files[6]->GetKitStatus(), OX_ADX_STAT_IDLE);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(files[size_t(i)]->IsOpened(), 1) << i;
    }
    OxFileServerTick(); // a handle is free: it opens
    EXPECT_FALSE(eighth.IsBusy());
    EXPECT_FALSE(eighth.IsFailed());
    EXPECT_EQ(eighth.IsOpened(), 1);
    EXPECT_EQ(eighth.GetSize(), 0); // the empty file
    EXPECT_EQ(OxAdxGetOpenCount(), 7);

    // A closed file opens again on its next read.
    ASSERT_EQ(files[6]->ReadAsync(&byte, 0, 1), 1);
    EXPECT_GT(FramesUntilIdle(*files[6]), 0);
    EXPECT_EQ(files[6]->IsOpened(), 1);
    EXPECT_EQ(OxAdxGetOpenCount(), 7);
    EXPECT_EQ(byte, 'f');

    // Handles reserved up to the maximum refuse every open.
    OxAdxFile refused(manager.get(), 0);
    OxAdxSetReservedCount(7);
    EXPECT_EQ(refused.Open(), 1); // the synchronous open does not wait for a handle
    refused.Close();
    ASSERT_EQ(refused.ReadAsync(&byte, 0, 1), 1);
    Frame();
    EXPECT_TRUE(refused.IsFailed());
    EXPECT_EQ(refused.GetErrorCode(), OX_FILE_ERROR_OPEN);
    OxAdxSetReservedCount(0);

    files.clear();
    eighth.Close();
    EXPECT_EQ(OxAdxGetOpenCount(), 0);
}

TEST_F(OxAdxFileTest, MissingArchiveFailsOnceAndStaysFailed) {
    OxAfsPartition description = {4, 3, nullptr};
    OxAfsManager manager("afs+", "missing.afs", &description);
    EXPECT_EQ(manager.Load(), 0);
    EXPECT_TRUE(m_capture.Contains("[ADX] AFS partition loading is failed. ( id = 4 )\n"));
    EXPECT_TRUE(m_capture.Contains("[ADX] cannot open archive"));
    EXPECT_NE(manager.GetFlags() & OX_AFS_DONE, 0u);
    EXPECT_TRUE(manager.IsFailed());
    // Done: a second load answers at once without loading again.
    m_capture.Clear();
    EXPECT_EQ(manager.Load(), 1);
    manager.StartLoad();
    Frame();
    EXPECT_EQ(m_capture.Text(), "");
    EXPECT_TRUE(manager.IsFailed());
    EXPECT_EQ(manager.IsDone(), 1);

    // Its files fail to open, request after request.
    OxAdxFile file(&manager, 0);
    char byte;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(file.Read(&byte, 0, 1), 0);
        EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_OPEN);
    }
}

TEST_F(OxAdxFileTest, MissingFilesFailEachRequest) {
    auto manager = LoadedPartition();
    char byte;
    for (int32_t id : {3, 99, -1}) {
        OxAdxFile file(manager.get(), id);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(file.Read(&byte, 0, 1), 0) << id;
            EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_OPEN) << id;
            ASSERT_EQ(file.ReadAsync(&byte, 0, 1), 1);
            EXPECT_GT(FramesUntilIdle(file), 0);
            EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_OPEN) << id;
        }
    }
    EXPECT_EQ(OxAdxGetOpenCount(), 0);

    // A partition not loaded yet.
    OxAfsPartition description = {5, 3, nullptr};
    OxAfsManager later("afs+", "test.afs", &description);
    OxAdxFile file(&later, 0);
    EXPECT_EQ(file.Read(&byte, 0, 1), 0);
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_EQ(later.Load(), 1);
    EXPECT_EQ(file.Read(&byte, 0, 1), 1);
    EXPECT_EQ(byte, 'f');
}

TEST_F(OxAdxFileTest, KitFilesAreReadOnly) {
    m_folder.Write("note.txt", "kept");
    OxFile file("afs+", "note.txt");
    ASSERT_NE(dynamic_cast<OxAdxFile*>(file.GetFile()), nullptr);
    EXPECT_EQ(file.Write("new", 0, 3), 0);
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_WRITE);
    ASSERT_EQ(file.WriteAsync("new", 0, 3), 1);
    Frame();
    EXPECT_EQ(file.IsBusy(), 0u);
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_WRITE);
    EXPECT_EQ(m_folder.Read("note.txt"), "kept");
}

TEST_F(OxAdxFileTest, NamedFilesReadThroughTheKit) {
    m_folder.Write("note.txt", "a note of 21 letters.");
    OxFile file("afs+", "note.txt");
    ASSERT_EQ(file.Load(nullptr, 0, 0), 1);
    EXPECT_EQ(file.GetSize(), 2048);
    EXPECT_EQ(file.GetByteSize(), 21);
    EXPECT_EQ(std::string(static_cast<const char*>(file.GetBuffer()), 21), "a note of 21 letters.");
    EXPECT_EQ(static_cast<const char*>(file.GetBuffer())[21], '\0');

    // The queued load closes its handle at the end.
    ASSERT_EQ(file.LoadAsync(nullptr, 2, 0), 1);
    EXPECT_GT(FramesUntilIdle(*file.GetFile()), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(file.GetBuffer()), 19), "note of 21 letters.");
    EXPECT_EQ(file.GetFile()->IsOpened(), 0);
    EXPECT_EQ(OxAdxGetOpenCount(), 0);

    // A missing named file; its kit message goes to the default error callback.
    OxFile missing("afs+", "missing.txt");
    char byte;
    EXPECT_EQ(missing.Read(&byte, 0, 1), 0);
    EXPECT_EQ(missing.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_TRUE(m_capture.Contains("00000000/[ADX] cannot open "));
    EXPECT_EQ(OxAdxGetOpenCount(), 0);
}

TEST_F(OxAdxFileTest, GeneratedSampleArchiveLoads) {
    // The sample data folder is ../fs from the tests' folder, as from the program's.
    OxFileServerAssign("afs+", OXFS_DEVICE_HOST, "../fs/afs/", OXFS_MODE_ADX);
    OxAfsPartition description = {0, 2, nullptr};
    OxAfsManager manager("afs+", "sample.afs", &description);
    ASSERT_EQ(manager.Load(), 1);
    OxAdxFile hello(&manager, 0);
    ASSERT_EQ(hello.Open(), 1);
    std::string text(size_t(hello.GetByteSize()), '\0');
    ASSERT_EQ(hello.Read(text.data(), 0, uint32_t(text.size())), 1);
    EXPECT_EQ(text, "Hello from the sample archive.\n");
}

TEST(OxAdxSystem, SetUpAndShutdown) {
    oxtest::DebugCapture capture;
    static int calls;
    calls = 0;
    OxAdxSetInitCallback([] { calls += 1; });
    OxAdxSetFinishCallback([] { calls += 10; });
    EXPECT_EQ(OxAdxSystemInit(nullptr, 0, 15), 0);

    OxAdxConfig config = {};
    config.text_a = "first";
    config.text_b = "second";
    config.max_files = 7;
    config.rofs_enable = 1;
    config.rofs_count_c = 2;
    config.rofs_count_d = 3;
    ASSERT_EQ(OxAdxSystemInit(&config, 0, 15), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(OxAdxSystemIsInitialized(), 1);
    EXPECT_EQ(OxAdxGetMaxFiles(), 7);
    EXPECT_STREQ(OxAdxGetTextA(), "first");
    EXPECT_STREQ(OxAdxGetTextB(), "second");
    EXPECT_EQ(plat::adxf_GetServerSetting(), 15);
    EXPECT_TRUE(plat::adxf_IsStarted());
    ASSERT_NE(OxAdxSystemServerGet(), nullptr);
    EXPECT_EQ(OxAdxSystemInit(&config, 0, 15), 1);
    EXPECT_TRUE(capture.Contains("[ADX] Already initialize."));
    EXPECT_EQ(calls, 1);

    // Registration ids start at 1, never answer 0 and wrap back to 1.
    OxAdxSystemServer* registry = OxAdxSystemServerGet();
    OxAfsManager* fake = reinterpret_cast<OxAfsManager*>(&config); // never polled here
    EXPECT_EQ(registry->AddPartition(nullptr), 0u);
    EXPECT_EQ(registry->AddPartition(fake), 1u);
    EXPECT_EQ(registry->AddPartition(fake), 2u);
    registry->m_uNextId = 0xFFFFFFFFu;
    EXPECT_EQ(registry->AddPartition(fake), 0xFFFFFFFFu);
    EXPECT_EQ(registry->AddPartition(fake), 1u);
    registry->RemovePartition(2);
    registry->RemovePartition(0);
    std::vector<uint32_t> ids;
    for (OxAdxSystemServer::Node* n = registry->m_pHead; n; n = n->next) {
        ids.push_back(n->id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 0xFFFFFFFFu, 1}));
    while (registry->m_pHead) {
        registry->RemovePartition(registry->m_pHead->id);
    }

    // Handle counts never go below 0.
    OxAdxCountHandleIn();
    OxAdxCountHandleOut();
    OxAdxCountHandleOut();
    EXPECT_EQ(OxAdxGetOpenCount(), 0);

    char ids_text[18];
    OxAdxFormatIds(ids_text, 0x12, 0xABCDEF01u);
    EXPECT_STREQ(ids_text, "00000012.abcdef01");
    OxAdxFormatIds(nullptr, 1, 2);

    OxAdxSystemFinish();
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(OxAdxSystemIsInitialized(), 0);
    EXPECT_EQ(OxAdxSystemServerGet(), nullptr);
    EXPECT_FALSE(plat::adxf_IsStarted());
    OxAdxSystemFinish(); // nothing when not set up
    EXPECT_EQ(calls, 11);
    OxAdxSetInitCallback(nullptr);
    OxAdxSetFinishCallback(nullptr);
}

TEST(OxAdxSystem, WithoutTheKitNothingOpens) {
    oxtest::DebugCapture capture;
    oxfiletest::TempFolder folder;
    oxfiletest::ServerScope server;
    OxFileServerAssign("kit+", OXFS_DEVICE_HOST, folder.Path().c_str(), OXFS_MODE_ADX);
    folder.Write("a.bin", "a");
    OxFile file("kit+", "a.bin");
    char byte;
    ASSERT_EQ(file.ReadAsync(&byte, 0, 1), 1);
    Frame();
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_EQ(file.Read(&byte, 0, 1), 0);
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_OPEN);

    // A partition manager needs the kit set up.
    OxAfsPartition description = {0, 1, nullptr};
    OxAfsManager manager("kit+", "a.afs", &description);
    EXPECT_TRUE(manager.IsFailed());
    EXPECT_EQ(manager.Load(), 0);
    EXPECT_TRUE(capture.Contains("[ADX] AFS partition loading is failed. ( id = 0 )"));
    OxAfsManager without("kit+", "a.afs", nullptr);
    EXPECT_TRUE(without.IsFailed());
}

TEST(OxAdxSystem, ThreadModeRunsTheKitsFrameWait) {
    oxtest::DebugCapture capture;
    oxfiletest::TempFolder folder;
    oxfiletest::ServerScope server;
    oxfiletest::AdxScope adx(1);
    OxFileServerAssign("kit+", OXFS_DEVICE_HOST, folder.Path().c_str(), OXFS_MODE_ADX);
    folder.Write("a.bin", "abc");
    OxFile file("kit+", "a.bin");
    char text[4] = {};
    ASSERT_EQ(file.Read(text, 0, 3), 1);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(OxAdxGetThreadMode(), 1);
}

} // namespace
