#include "ox_file_support.h"

#include "oxmere/ox_fifo.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_win32file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using oxfiletest::CountOf;

// Win32-style files under a temporary folder, assigned as "tmp+".
class OxStdFileTest : public ::testing::Test {
protected:
    OxStdFileTest() {
        OxFileServerAssign("tmp+", OXFS_DEVICE_HOST, m_folder.Path().c_str(), OXFS_MODE_WIN32);
        m_capture.Clear();
    }

    oxtest::DebugCapture m_capture;
    oxfiletest::TempFolder m_folder;
    oxfiletest::ServerScope m_server;
};

TEST_F(OxStdFileTest, QueuedReadAndLoadFinishInTheTickThatStartsThem) {
    m_folder.Write("a.txt", "0123456789");
    OxFile file("tmp+", "a.txt");
    ASSERT_EQ(file.IsError(), 0);
    EXPECT_EQ(file.GetFile()->GetDeviceType(), OXFS_DEVICE_HOST);

    char text[8] = {};
    ASSERT_EQ(file.ReadAsync(text, 3, 5), 1);
    EXPECT_NE(file.IsBusy(), 0u);
    EXPECT_EQ(m_capture.Text(), ""); // nothing happens before the tick
    OxFileServerTick();
    EXPECT_EQ(file.IsBusy(), 0u);
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_STREQ(text, "34567");
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.GetByteSize(), 10);
    const std::string path = std::string(file.GetFile()->GetPath());
    EXPECT_EQ(m_capture.Text(), "OXFS: Get size of " + path + " = 10.\nOXFS: Seek at 3 on " + path +
                                    ".\nOXFS: Read 5 byte on " + path + ".\n");

    // The queued load reads into a buffer of its own and closes the file.
    m_capture.Clear();
    ASSERT_EQ(file.LoadAsync(nullptr, 0, 0), 1);
    OxFileServerTick();
    EXPECT_EQ(file.IsBusy(), 0u);
    ASSERT_NE(file.GetBuffer(), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(file.GetBuffer()), 10), "0123456789");
    EXPECT_TRUE(m_capture.Contains("OXFS: Read 10 byte"));
    EXPECT_TRUE(m_capture.Contains("OXFS: Close\n"));
}

TEST_F(OxStdFileTest, QueuedReadsRunInOrderAndAFailureDropsTheRest) {
    m_folder.Write("a.txt", "abcdef");
    OxFile file("tmp+", "a.txt");
    char first[4] = {}, second[4] = {}, third[4] = {};
    ASSERT_EQ(file.ReadAsync(first, 0, 2), 1);
    ASSERT_EQ(file.ReadAsync(second, 4, 2), 1);
    OxFileServerTick();
    EXPECT_EQ(file.IsBusy(), 0u);
    EXPECT_STREQ(first, "ab");
    EXPECT_STREQ(second, "ef");
    const std::string text = m_capture.Text();
    EXPECT_LT(text.find("Seek at 0"), text.find("Seek at 4"));

    // A read at the end fails with the bad seek point; the read queued behind it is dropped.
    m_capture.Clear();
    ASSERT_EQ(file.ReadAsync(second, 6, 1), 1);
    ASSERT_EQ(file.ReadAsync(third, 0, 3), 1);
    OxFileServerTick();
    EXPECT_EQ(file.IsBusy(), 0u);
    EXPECT_NE(file.IsError(), 0);
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_SEEK);
    EXPECT_TRUE(m_capture.Contains("00000000/bad seek point.\n"));
    EXPECT_STREQ(third, "");
    OxFileServerTick();
    EXPECT_STREQ(third, "");

    // The next operation clears the failure.
    EXPECT_EQ(file.Read(third, 1, 2), 1);
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_STREQ(third, "bc");
}

TEST_F(OxStdFileTest, SynchronousFormsCompleteWithinTheCall) {
    const std::string content = oxfiletest::Pattern(3000, 1);
    m_folder.Write("p.bin", content);
    OxFile file("tmp+", "p.bin");

    EXPECT_EQ(file.GetSize(), 0);
    ASSERT_EQ(file.Open(), 1);
    EXPECT_EQ(file.GetSize(), 3000);

    std::vector<char> buffer(3000, 'x');
    ASSERT_EQ(file.Read(buffer.data(), 0, 0), 1); // size 0: the whole file
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), content);

    // A size past the end is cut there.
    std::fill(buffer.begin(), buffer.end(), 'x');
    m_capture.Clear();
    ASSERT_EQ(file.Read(buffer.data(), 2990, 100), 1);
    EXPECT_TRUE(m_capture.Contains("read request size is too large. limited to file-end."));
    EXPECT_EQ(std::string(buffer.data(), 10), content.substr(2990));
    EXPECT_EQ(buffer[10], 'x');

    // An offset at the size or past it fails.
    for (uint32_t offset : {3000u, 3001u, 0xFFFFFFFFu}) {
        m_capture.Clear();
        EXPECT_EQ(file.Read(buffer.data(), offset, 1), 0) << offset;
        EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_SEEK);
        EXPECT_TRUE(m_capture.Contains("bad seek point.")) << offset;
    }

    ASSERT_EQ(file.Load(nullptr, 1000, 0), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(file.GetBuffer()), 2000), content.substr(1000));
}

TEST_F(OxStdFileTest, EmptyFilesReadAsEmptySuccess) {
    m_folder.Write("empty.bin", "");
    OxFile file("tmp+", "empty.bin");
    char byte = 'x';
    EXPECT_EQ(file.Read(&byte, 0, 0), 1);
    EXPECT_EQ(file.Read(&byte, 0, 1), 1); // cut to the end: nothing
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(file.GetSize(), 0);
    ASSERT_EQ(file.Load(nullptr, 0, 0), 1);
    EXPECT_NE(file.GetBuffer(), nullptr);
    ASSERT_EQ(file.ReadAsync(&byte, 0, 0), 1);
    OxFileServerTick();
    EXPECT_EQ(file.IsError(), 0);
    ASSERT_EQ(file.LoadAsync(nullptr, 0, 0), 1);
    OxFileServerTick();
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_NE(file.GetBuffer(), nullptr);
    // Any other offset is past the end.
    EXPECT_EQ(file.Read(&byte, 1, 0), 0);
    EXPECT_EQ(file.GetErrorCode(), OX_FILE_ERROR_SEEK);
}

TEST_F(OxStdFileTest, FailuresCarryTheirCodes) {
    char buffer[16];
    // Missing file.
    OxFile missing("tmp+", "missing.bin");
    EXPECT_EQ(missing.Read(buffer, 0, 1), 0);
    EXPECT_EQ(missing.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_TRUE(m_capture.Contains("OXFS: Read open error "));
    ASSERT_EQ(missing.ReadAsync(buffer, 0, 1), 1);
    OxFileServerTick();
    EXPECT_EQ(missing.IsBusy(), 0u);
    EXPECT_EQ(missing.GetErrorCode(), OX_FILE_ERROR_OPEN);

    // The file ends before the bytes asked for: a read error, not a partly filled success.
    m_folder.Write("shrinks.bin", "0123456789");
    OxFile shrinks("tmp+", "shrinks.bin");
    ASSERT_EQ(shrinks.Open(), 1);
    ASSERT_EQ(truncate(m_folder.PathOf("shrinks.bin").c_str(), 4), 0);
    EXPECT_EQ(shrinks.Read(buffer, 0, 10), 0);
    EXPECT_EQ(shrinks.GetErrorCode(), OX_FILE_ERROR_READ);

    // A folder is not a file.
    OxFile folder("tmp+", "");
    EXPECT_EQ(folder.Open(), 0);
    EXPECT_EQ(folder.GetErrorCode(), OX_FILE_ERROR_OPEN);

    // Writing into a folder that does not exist.
    OxFile nowhere("tmp+no/such", "x.bin");
    EXPECT_EQ(nowhere.Write("x", 0, 1), 0);
    EXPECT_EQ(nowhere.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_TRUE(m_capture.Contains("OXFS: Write open error "));
}

TEST_F(OxStdFileTest, WritesReplaceAtOffsetZeroAndPatchElsewhere) {
    OxFile file("tmp+", "w.txt");
    ASSERT_EQ(file.Write("a long first text", 0, 17), 1);
    EXPECT_EQ(m_folder.Read("w.txt"), "a long first text");
    // Shorter data at offset 0 leaves no old tail.
    ASSERT_EQ(file.Write("short", 0, 5), 1);
    EXPECT_EQ(m_folder.Read("w.txt"), "short");
    // At another offset the file is kept and the bytes land there.
    ASSERT_EQ(file.WriteAsync("OR", 1, 2), 1);
    OxFileServerTick();
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_EQ(m_folder.Read("w.txt"), "sORrt");
    ASSERT_EQ(file.Write("++", 7, 2), 1);
    EXPECT_EQ(m_folder.Read("w.txt"), std::string("sORrt\0\0++", 9));
    EXPECT_TRUE(m_capture.Contains("OXFS: Wrote 2 byte"));

    // The same handle reads what was written.
    char text[10] = {};
    ASSERT_EQ(file.Read(text, 0, 0), 1);
    EXPECT_EQ(std::string(text, 9), std::string("sORrt\0\0++", 9));

    // A write at a non-zero offset does not create a missing file.
    OxFile fresh("tmp+", "fresh.txt");
    EXPECT_EQ(fresh.Write("x", 3, 1), 0);
    EXPECT_EQ(fresh.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_EQ(m_folder.Read("fresh.txt"), "<missing>");
}

TEST_F(OxStdFileTest, StreamMovesOneChunkPerTickAndWaitsWhileTheConsumerIsFull) {
    const std::string content = oxfiletest::Pattern(22, 5);
    m_folder.Write("s.bin", content);
    OxFile file("tmp+", "s.bin");
    uint8_t ring[10];
    OxFIFO consumer(ring, sizeof ring);
    EXPECT_EQ(file.StreamAsync(nullptr, 4), 0);
    EXPECT_EQ(file.StreamAsync(&consumer, 0), 0);
    ASSERT_EQ(file.StreamAsync(&consumer, 4), 1);

    std::vector<size_t> held;
    for (int tick = 0; tick < 3; ++tick) {
        OxFileServerTick();
        held.push_back(consumer.GetUsed());
    }
    // 4, 8, then the last 2 bytes of room.
    EXPECT_EQ(held, (std::vector<size_t>{4, 8, 10}));
    OxFileServerTick(); // full: waits without failing
    EXPECT_EQ(consumer.GetUsed(), 10u);
    EXPECT_NE(file.IsBusy(), 0u);
    EXPECT_EQ(file.IsError(), 0);

    std::string received;
    char piece[16];
    for (int tick = 0; tick < 20 && file.IsBusy(); ++tick) {
        size_t n = consumer.Read(piece, 6);
        received.append(piece, n);
        OxFileServerTick();
    }
    size_t n = consumer.Read(piece, sizeof piece);
    received.append(piece, n);
    EXPECT_EQ(file.IsBusy(), 0u);
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_EQ(received, content);
}

TEST_F(OxStdFileTest, LoadFromAHeap) {
    m_folder.Write("h.txt", "heap data");
    alignas(16) static uint8_t area[4096];
    OxHeap heap(area, sizeof area, 16);
    ASSERT_TRUE(heap.IsReady());
    {
        OxFile file("tmp+", "h.txt");
        ASSERT_EQ(file.Load(&heap, 0, 0), 1);
        const uint8_t* buffer = static_cast<const uint8_t*>(file.GetBuffer());
        EXPECT_TRUE(buffer >= area && buffer < area + sizeof area);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 9), "heap data");
        OxHeapStatistics stats;
        heap.GetStatistics(&stats);
        EXPECT_EQ(stats.used_count, 1u);
        // A second load frees the first buffer before making the next.
        ASSERT_EQ(file.Load(&heap, 5, 0), 1);
        heap.GetStatistics(&stats);
        EXPECT_EQ(stats.used_count, 1u);
    }
    OxHeapStatistics stats;
    heap.GetStatistics(&stats);
    EXPECT_EQ(stats.used_count, 0u); // freed with the file, into its heap
}

} // namespace
