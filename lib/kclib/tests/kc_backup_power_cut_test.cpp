// Power cuts at every device write of a save sequence over system-data records on the EEPROM
// and the SRAM: each record afterwards reads as the last completed save or the save under way.
#include <cstring>
#include <string>
#include <vector>

#include "kc_memory_testing.h"
#include "kclib/kc_sysdata.h"

namespace {

using kclibtest::MemoryTest;
using plat::CabinetMemoryKind;
using plat::CabinetTestMemory;

// Tests name a record by its index in this array, and saves go round it in order. kRecordCount has
// to match its length.
const uint32_t kRecords[] = {KC_SYSDATA_BACKUP, KC_SYSDATA_RECORD_CREDIT, KC_SYSDATA_RECORD_APP_HISTORY,
                             KC_SYSDATA_BACKUP_HISTORY};
constexpr int kRecordCount = 4;
// Twelve saves for each of the four records, so versions run from 1 to 12 after the initial
// version 0.
constexpr int kSaves = 48;
constexpr int kCounters = 4; // coin counters raised at every save of record 6

uint32_t Size(int index) {
    return kcSysDataGetBackupRecord(kRecords[index])->first.size;
}

// Whatever is not on the SRAM is taken to be on the EEPROM, so a record on another device cannot
// be added to kRecords without a change here.
CabinetMemoryKind MemoryOf(int index) {
    return kcSysDataGetBackupRecord(kRecords[index])->first.device_id == KC_BACKUP_DEVICE_SRAM0
               ? CabinetMemoryKind::kSram
               : CabinetMemoryKind::kEeprom;
}

uint32_t Counter(const std::vector<uint8_t>& bytes, int counter) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + KC_SYSDATA_BACKUP_COUNTER + 4 * counter, 4);
    return value;
}

// The record's content at `version` (CRC field left zero).
std::vector<uint8_t> Content(int index, int version) {
    // Each byte from 8 on depends on version, record and position: version 2 of index 1 has 26 +
    // 31 + 8 = 65 at byte 8. Versions 0 to 12 differ by at most 156 there, less than 256, so no
    // two share a byte value and mixed content matches none of them.
    std::vector<uint8_t> bytes(Size(index), 0);
    for (size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = uint8_t(version * 13 + index * 31 + i);
    if (kRecords[index] == KC_SYSDATA_BACKUP) {
        for (int counter = 0; counter < kCounters; ++counter) {
            // Counters rise with the version and are told apart by thousands: counter 2 at version
            // 5 holds 2005.
            const uint32_t value = 1000u * counter + uint32_t(version);
            std::memcpy(bytes.data() + KC_SYSDATA_BACKUP_COUNTER + 4 * counter, &value, 4);
        }
    }
    return bytes;
}

// Which version a read-back content is, or -1.
int VersionOf(int index, const std::vector<uint8_t>& bytes, int low, int high) {
    for (int version = low; version <= high; ++version) {
        const std::vector<uint8_t> expected = Content(index, version);
        // The first four bytes are skipped because Content leaves the CRC at zero while a stored
        // record carries a real one.
        if (std::memcmp(expected.data() + 4, bytes.data() + 4, bytes.size() - 4) == 0)
            return version;
    }
    return -1;
}

// One device write of the uncut run. `local` counts writes of that memory alone, from 1 after a
// Reset, because CutPowerAt is set on a single memory.
struct WriteStep {
    CabinetMemoryKind memory;
    int local; // the memory's write count at this write
    uint32_t units;
};

enum class Landing { kWhole, kTorn, kLost };
const Landing kLandings[] = {Landing::kWhole, Landing::kTorn, Landing::kLost};

// How many units of the interrupted write reach the memory: all of them, half rounded down, or
// none. A torn write of 64 units lands 32.
uint32_t LandedUnits(Landing landing, uint32_t units) {
    return landing == Landing::kWhole ? CabinetTestMemory::kWholeWrite : landing == Landing::kTorn ? units / 2 : 0;
}

class PowerCutTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        kclibtest::OpenMemoryModules();
        // Every record saved once (version 0).
        for (int index = 0; index < kRecordCount; ++index)
            Save(index, 0);
        // Every run starts from these snapshots, in which each record holds a valid version 0, so
        // a cut in the very first save still has something to fall back on.
        m_start_eeprom = eeprom().GetContents();
        m_start_sram = sram().GetContents();
    }

    int32_t Save(int index, int version) {
        std::vector<uint8_t> bytes = Content(index, version);
        return kcBackupRecordWriteDup(kcSysDataGetBackupRecord(kRecords[index]), bytes.data());
    }

    // Memories as at the start of the sequence, counts cleared, new module state.
    void Reset(const CabinetTestMemory::Contents& e, const CabinetTestMemory::Contents& s) {
        // The modules are closed before the memories change beneath them and opened again only at
        // the end, so they start from the restored contents. The counts are cleared so that the
        // write numbers noted in the uncut run point at the same writes in a replay.
        kclibtest::CloseMemoryModules();
        eeprom().StartAfresh();
        sram().StartAfresh();
        eeprom().SetContents(e);
        sram().SetContents(s);
        eeprom().ResetCounts();
        sram().ResetCounts();
        kclibtest::OpenMemoryModules();
    }

    // A cut hits one chosen write of one memory; this takes the other memory down as well, as a
    // real loss of power would.
    void CutEverything() {
        eeprom().CutPower();
        sram().CutPower();
    }

    // The record the i-th save writes.
    static int RecordOfSave(int save) { return save % kRecordCount; }

    CabinetTestMemory::Contents m_start_eeprom, m_start_sram;
};

TEST_F(PowerCutTest, EveryWriteWholeTornAndLost) {
    // The uncut sequence, to number its device writes in order.
    std::vector<WriteStep> steps;
    Reset(m_start_eeprom, m_start_sram);
    for (int save = 0; save < kSaves; ++save) {
        const int index = RecordOfSave(save);
        CabinetTestMemory& memory = m_memories[MemoryOf(index)];
        const int before = memory.writes();
        // Saves 0 to 3 write version 1 and saves 44 to 47 write version 12.
        ASSERT_EQ(Save(index, save / kRecordCount + 1), 0);
        const uint32_t units = Size(index) / plat::CabinetMemoryUnit(MemoryOf(index));
        for (int w = before + 1; w <= memory.writes(); ++w)
            steps.push_back({MemoryOf(index), w, units});
    }
    // Two device writes for each save, one for each copy of the record, so 96 steps. With three
    // landings each, the loop below makes 288 runs.
    ASSERT_EQ(steps.size(), size_t(2 * kSaves));

    int repairs_seen = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        for (Landing landing : kLandings) {
            SCOPED_TRACE("write " + std::to_string(k + 1) + " landing " + std::to_string(int(landing)));
            Reset(m_start_eeprom, m_start_sram);
            m_memories[steps[k].memory].CutPowerAt(steps[k].local, LandedUnits(landing, steps[k].units));
            int completed[kRecordCount] = {0, 0, 0, 0};
            int under_way[kRecordCount] = {0, 0, 0, 0};
            for (int save = 0; save < kSaves; ++save) {
                const int index = RecordOfSave(save);
                const int version = save / kRecordCount + 1;
                // Noted before the save, while `completed` follows only after success. A cut in
                // the save of version 3 leaves 2 completed and 3 under way, and both are accepted
                // afterwards.
                under_way[index] = version;
                if (Save(index, version) != 0)
                    break;
                completed[index] = version;
            }
            // Makes sure the planned cut really happened; otherwise the run would prove nothing.
            ASSERT_TRUE(m_memories[steps[k].memory].power_lost());
            CutEverything();
            Restart();

            // Taken before the reads below, which may repair and so change the memories. The
            // second round of cuts starts again from this state.
            const CabinetTestMemory::Contents cut_eeprom = eeprom().GetContents();
            const CabinetTestMemory::Contents cut_sram = sram().GetContents();
            std::vector<std::vector<uint8_t>> read_back(kRecordCount);
            std::vector<WriteStep> repair_steps;
            for (int index = 0; index < kRecordCount; ++index) {
                const KcBackupRecord* record = kcSysDataGetBackupRecord(kRecords[index]);
                CabinetTestMemory& memory = m_memories[MemoryOf(index)];
                const int writes_before = memory.writes();
                std::vector<uint8_t> buffer(Size(index));
                ASSERT_EQ(kcBackupRecordReadDup(record, buffer.data()), 0) << "record " << kRecords[index];
                // For a record not being saved at the cut the two bounds are equal, so only its
                // last completed version passes.
                const int version = VersionOf(index, buffer, completed[index], std::max(completed[index], under_way[index]));
                EXPECT_GE(version, 0) << "record " << kRecords[index] << " completed " << completed[index];
                if (kRecords[index] == KC_SYSDATA_BACKUP) {
                    // No counter may fall below its last completed save: with version 2 completed,
                    // counter 3 must read at least 3002.
                    for (int counter = 0; counter < kCounters; ++counter)
                        EXPECT_GE(Counter(buffer, counter), 1000u * counter + completed[index]);
                }
                // A read that raised the write count has repaired the record. Both copies must
                // then be identical, and its writes are noted as further places to cut.
                if (memory.writes() > writes_before) {
                    // The read repaired the first copy from the second.
                    ++repairs_seen;
                    std::vector<uint8_t> first(Size(index)), second(Size(index));
                    memory.Peek(record->first.offset, first.data(), first.size());
                    memory.Peek(record->second.offset, second.data(), second.size());
                    EXPECT_EQ(first, second) << "record " << kRecords[index];
                    const uint32_t units = Size(index) / plat::CabinetMemoryUnit(MemoryOf(index));
                    for (int w = writes_before + 1; w <= memory.writes(); ++w)
                        repair_steps.push_back({MemoryOf(index), w, units});
                }
                read_back[index] = buffer;
            }

            // Cuts during the repairing reads leave every record readable as it read above.
            for (const WriteStep& repair : repair_steps) {
                for (Landing repair_landing : kLandings) {
                    // Each repair cut needs the damaged state back, since the reads above and the
                    // earlier rounds have already repaired it.
                    Reset(cut_eeprom, cut_sram);
                    m_memories[repair.memory].CutPowerAt(repair.local, LandedUnits(repair_landing, repair.units));
                    // The records are read in the same order as above so that the repairs come in
                    // the same sequence. The status is not checked, because the read that loses
                    // power may fail.
                    for (int index = 0; index < kRecordCount; ++index) {
                        std::vector<uint8_t> buffer(Size(index));
                        kcBackupRecordReadDup(kcSysDataGetBackupRecord(kRecords[index]), buffer.data());
                        if (m_memories[repair.memory].power_lost())
                            break;
                    }
                    CutEverything();
                    Restart();
                    for (int index = 0; index < kRecordCount; ++index) {
                        std::vector<uint8_t> buffer(Size(index));
                        ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(kRecords[index]), buffer.data()), 0);
                        // Besides being readable, the record must be the same version as before: a
                        // cut repair may not switch it between the completed save and the one
                        // under way.
                        EXPECT_EQ(std::memcmp(buffer.data() + 4, read_back[index].data() + 4, buffer.size() - 4), 0)
                            << "record " << kRecords[index] << " after a cut during its repair";
                    }
                }
            }
        }
    }
    // The torn first copies must have made the reads repair.
    EXPECT_GT(repairs_seen, 0);
}

// The same sequence on the file backend, in a fresh state directory, read back after a restart.
TEST(PowerCutFiles, SequenceSurvivesARestart) {
    // Declared first, so the fresh directory lasts until the modules are closed and the backend is
    // reset at the end.
    kclibtest::FreshDirs dirs;
    kclibtest::CloseMemoryModules();
    plat::CabinetUseFileMemories();
    kclibtest::OpenMemoryModules();
    int last[kRecordCount] = {0, 0, 0, 0};
    for (int save = 0; save < kSaves; ++save) {
        const int index = save % kRecordCount;
        std::vector<uint8_t> bytes = Content(index, save / kRecordCount + 1);
        ASSERT_EQ(kcBackupRecordWriteDup(kcSysDataGetBackupRecord(kRecords[index]), bytes.data()), 0);
        last[index] = save / kRecordCount + 1;
    }
    // Closing and opening again makes the reads start from new module state.
    kclibtest::CloseMemoryModules();
    kclibtest::OpenMemoryModules();
    for (int index = 0; index < kRecordCount; ++index) {
        std::vector<uint8_t> buffer(Size(index));
        ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(kRecords[index]), buffer.data()), 0);
        // Both bounds are the last version, 12 for each record, so an older version gives -1 and
        // fails.
        EXPECT_EQ(VersionOf(index, buffer, last[index], last[index]), last[index]) << kRecords[index];
    }
    // The modules are closed before the backend they use is reset for later tests.
    kclibtest::CloseMemoryModules();
    plat::CabinetResetForTests();
}

} // namespace
