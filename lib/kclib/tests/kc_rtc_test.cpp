// The cabinet's clock: settings from a server, a location or a clock record on the program's
// own settable clock, the stored synchronisation time, the continuous time and requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "kc_memory_testing.h"
#include "kclib/kc_rtc.h"
#include "kclib/kc_sysdata.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_rtc.h"
#include "platform/wall_clock.h"

namespace {

// Exercises the cabinet's clock over the test memories. A setting takes seconds or a calendar
// structure, moves the program's own clock and updates a record in the backup memory, whose
// synchronisation time tells whether a server set the clock. Direct settings finish in the call,
// while requests go to a worker and end through kcRtcUpdate. The memory modules must be open
// before kcRtcInit. The clock runs on during a test, so times are compared within two seconds.
constexpr int64_t kHour = 3600;

// File times count units of 100 ns, so ten million make a second; taking off the epoch first makes
// 1970-01-01 00:00:00 zero. The values are made signed before the subtraction, so earlier dates
// come out negative and do not wrap.
int64_t UtcSeconds(int y, int mo, int d, int h, int mi, int s) {
    uint64_t ft = 0;
    EXPECT_TRUE(plat::CalendarUtcToFileTime(plat::LocalTime{y, mo, d, h, mi, s, 0, 0}, &ft));
    return (int64_t(ft) - int64_t(plat::kFileTimeUnixEpoch)) / 10000000;
}

// Reads the platform's settable clock, the one the module changes, and not the clock of the
// standard library.
int64_t ClockNow() {
    return (int64_t(plat::GetSystemTimeAsFileTime()) - int64_t(plat::kFileTimeUnixEpoch)) / 10000000;
}

class KcRtcTest : public kclibtest::MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        kclibtest::OpenMemoryModules();
    }
    // The clock module closes first, because its record lives in the backup that the memory
    // teardown closes. Some tests end with it closed already, hence the check.
    void TearDown() override {
        if (kcRtcIsInit())
            kcRtcExit();
        plat::ClockReload();
        MemoryTest::TearDown();
    }
    // Reads the record from the backup and not from the module's state. It works only after
    // something has stored a record; before that the read gives a CRC error.
    KcRtcClockRecord Stored() {
        KcRtcClockRecord record{};
        EXPECT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_RTC), &record), 0);
        return record;
    }
    // A bias of -60 minutes puts local time one hour ahead of UTC, and the daylight rule adds
    // another: 12:00 on 1 July is 10:00 UTC.
    static KcRtcClockRecord Europe() {
        KcRtcClockRecord record{};
        kcSysDataSetDefaultRtc(&record);
        record.bias = -60;
        record.daylight = KcRtcZoneRule{3, 5, 0, 2, 0, {}};
        record.standard = KcRtcZoneRule{10, 5, 0, 3, 0, {}};
        return record;
    }
    // Drives a request to its end, since the result stays 1 until an update completes it. After
    // five seconds it gives up without failing, so callers must check the result themselves.
    void Finish() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (kcRtcGetResult() == 1 && std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(kcRtcUpdate(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(KcRtcTest, DefaultsWithoutAValidRecordAndNothingBeforeInit) {
    KcRtcTime time{};
    EXPECT_EQ(kcRtcGetContinuousTime(&time), -1);
    EXPECT_EQ(kcRtcSetLocationTime(UtcSeconds(2026, 1, 1, 0, 0, 0), nullptr), -3);
    EXPECT_EQ(kcRtcConvertStructToTimet(&time, nullptr), -3);
    int64_t seconds = 0;
    const plat::LocalTime calendar{2026, 2, 3, 4, 5, 60, 0, 0};
    EXPECT_EQ(kcRtcConvertSystemToTimet(&calendar, &seconds), 0); // needs no module
    // Second 60 is accepted and taken as 59.
    EXPECT_EQ(seconds, UtcSeconds(2026, 2, 3, 4, 5, 59));

    ASSERT_EQ(kcRtcInit(), 0);
    EXPECT_EQ(kcRtcInit(), -4);
    int32_t synchronised = 9;
    const int64_t server = kcRtcGetServerTime(&time, &synchronised);
    // Server time is local to its zone: -540 minutes means nine hours ahead of the UTC clock.
    EXPECT_NEAR(double(server - ClockNow()), 9.0 * kHour, 2.0); // server bias -540
    EXPECT_EQ(synchronised, 0);
    KcRtcTimeZone zone{};
    ASSERT_EQ(kcRtcGetTimeZone(&zone), 0);
    EXPECT_EQ(zone.bias, -540);
    KcRtcClockRecord record{};
    // The defaults above were served from memory; init stored nothing, so the backup still has no
    // valid record.
    EXPECT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_RTC), &record), KC_BACKUP_ERR_CRC);
    EXPECT_FALSE(plat::ClockGetTimeZone(nullptr)); // init applies no zone
    EXPECT_EQ(kcRtcIsServerSync(0), 0);
}

TEST_F(KcRtcTest, DateTimeConversionsAndTheOrigin) {
    ASSERT_EQ(kcRtcInit(), 0);
    // The two failures come from different steps. Values above their range, such as minute 60, day
    // 32, month 13 or hour 24, give -2 from the check. February 30 is within range field by field
    // and fails only in the conversion, with -1.
    struct Case {
        KcRtcTime time;
        int32_t result;
        int64_t seconds;
    } cases[] = {
        {{2026, 5, 6, 7, 8, 60, 0}, 0, UtcSeconds(2026, 5, 6, 7, 8, 59)},
        {{2026, 5, 6, 7, 60, 0, 0}, -2, 0},
        {{2026, 5, 32, 7, 8, 0, 0}, -2, 0},
        {{2026, 13, 1, 0, 0, 0, 0}, -2, 0},
        {{2026, 5, 6, 24, 0, 0, 0}, -2, 0},
        {{2026, 0, 6, 7, 8, 0, 0}, -1, 0}, // passes the check, fails the conversion
        {{2026, 2, 30, 0, 0, 0, 0}, -1, 0},
    };
    for (const Case& c : cases) {
        int64_t seconds = 0;
        EXPECT_EQ(kcRtcConvertStructToTimet(&c.time, &seconds), c.result) << int(c.time.month) << "/" << int(c.time.day);
        if (c.result == 0) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
    KcRtcTime back{};
    ASSERT_EQ(kcRtcConvertTimetToStruct(UtcSeconds(2030, 12, 31, 23, 59, 58), &back), 0);
    EXPECT_EQ(back.year, 2030);
    EXPECT_EQ(back.second, 58);

    // Before 2010-01-01 00:00:00 UTC the clock layer refuses, whatever the form.
    const int64_t before = UtcSeconds(2009, 12, 31, 23, 59, 59);
    EXPECT_EQ(kcRtcSetTime(before, nullptr, 0, 0), -1);
    // One second later is exactly 2010-01-01 00:00:00 UTC, the first time accepted.
    EXPECT_EQ(kcRtcSetTime(before + 1, nullptr, 0, 0), 0);
    // Nine hours are added to the seconds and the bias takes them off again, so this is the same
    // refused moment. The limit therefore applies to UTC, not to the local value.
    EXPECT_EQ(kcRtcSetServerTime(before + 9 * kHour, nullptr, -540, -540), -1);
    const KcyRtcTime early{2009, 12, 31, 23, 59, 59, 0};
    EXPECT_EQ(kcyRtcSetSystemTime(&early, nullptr), KCY_STATUS_ERR_INVALID_PARAM);
}

TEST_F(KcRtcTest, ServerSettingMarksTheClockSynchronised) {
    ASSERT_EQ(kcRtcInit(), 0);
    const KcRtcTime noon{2026, 6, 1, 12, 0, 0, 0};
    // The seconds are 0 because the structure carries the time. Noon at bias -540 is 12 - 9 = 3
    // o'clock UTC.
    ASSERT_EQ(kcRtcSetServerTime(0, &noon, -540, -540), 0);
    EXPECT_NEAR(double(ClockNow() - UtcSeconds(2026, 6, 1, 3, 0, 0)), 0.0, 2.0); // 03:00 UTC
    EXPECT_NE(Stored().sync_time, 0);
    int32_t synchronised = 0;
    KcRtcTime server{};
    kcRtcGetServerTime(&server, &synchronised);
    EXPECT_EQ(synchronised, 1);
    EXPECT_EQ(server.hour, 12);
    plat::LocalTime local{};
    plat::GetLocalTime(&local);
    EXPECT_EQ(local.hour, 12); // the zone of bias -540 is applied

    // Which settings clear the stored synchronisation time.
    ASSERT_EQ(kcRtcStartupTimeZone(), 0);
    EXPECT_NE(Stored().sync_time, 0);
    ASSERT_EQ(kcRtcSetLocationTime(UtcSeconds(2026, 6, 1, 13, 0, 0), nullptr), 0);
    EXPECT_EQ(Stored().sync_time, 0);
    // The server setting is repeated before the next setter, so the zero read afterwards is the
    // work of that setter and not left from the one before.
    ASSERT_EQ(kcRtcSetServerTime(0, &noon, -540, -540), 0);
    ASSERT_EQ(kcRtcSetClockSetting(KcRtcTime{2026, 6, 2, 8, 0, 0, 0}, Europe()), 0);
    EXPECT_EQ(Stored().sync_time, 0);
    EXPECT_EQ(Stored().bias, -60);
    ASSERT_EQ(kcRtcSetServerTime(0, &noon, -540, -540), 0);
    ASSERT_EQ(kcRtcSetSysClockSetting(KcRtcTime{2026, 6, 2, 8, 0, 0, 0}, Europe()), 0);
    EXPECT_EQ(Stored().sync_time, 0);
}

TEST_F(KcRtcTest, ContinuousTimeDoesNotJump) {
    ASSERT_EQ(kcRtcInit(), 0);
    // Taken once and compared after each setting, so small shifts from several settings would add
    // up and show.
    const int64_t start = kcRtcGetContinuousTime(nullptr);
    ASSERT_EQ(kcRtcSetLocationTime(ClockNow() + 5 * kHour, nullptr), 0);
    EXPECT_NEAR(double(kcRtcGetContinuousTime(nullptr) - start), 0.0, 2.0);
    const KcRtcTime back{2020, 1, 1, 0, 0, 0, 0};
    // A jump of years into the past must not pull the continuous time back either.
    ASSERT_EQ(kcRtcSetServerTime(0, &back, -540, -540), 0);
    EXPECT_NEAR(double(kcRtcGetContinuousTime(nullptr) - start), 0.0, 2.0);
    ASSERT_EQ(kcRtcSetClockSetting(KcRtcTime{2028, 1, 1, 0, 0, 0, 0}, Europe()), 0);
    EXPECT_NEAR(double(kcRtcGetContinuousTime(nullptr) - start), 0.0, 2.0);
    // A system clock setting lets the continuous time follow the clock.
    ASSERT_EQ(kcRtcSetSysClockSetting(KcRtcTime{2029, 1, 1, 0, 0, 0, 0}, Europe()), 0);
    EXPECT_GT(kcRtcGetContinuousTime(nullptr) - start, 24 * kHour);
}

TEST_F(KcRtcTest, RequestsFinishInTheUpdate) {
    ASSERT_EQ(kcRtcInit(), 0);
    const int64_t target = UtcSeconds(2027, 3, 4, 5, 6, 7);
    ASSERT_EQ(kcRtcRequestLocationTime(target, nullptr), 0);
    // While one request is open, a second one and even a direct setting get 1 and change nothing.
    EXPECT_EQ(kcRtcRequestLocationTime(target, nullptr), 1);
    EXPECT_EQ(kcRtcSetServerTime(target, nullptr, -540, -540), 1);
    Finish();
    EXPECT_EQ(kcRtcGetResult(), 0);
    plat::LocalTime local{};
    plat::GetLocalTime(&local);
    EXPECT_EQ(local.year, 2027);

    ASSERT_EQ(kcRtcRequestServerTime(target, nullptr, -540, -540), 0);
    Finish();
    EXPECT_EQ(kcRtcGetResult(), 0);
    // Kept as the reference: the failed request below must bring back exactly this value.
    const int64_t sync = Stored().sync_time;
    ASSERT_NE(sync, 0);

    // A request that fails on the worker leaves the stored synchronisation time as it was:
    // the clock worker is held while the clock's file is made unwritable.
    static std::atomic<bool> release{false};
    KcyAsyncObject blocker{};
    ASSERT_EQ(kcyAsyncCreateObject(&blocker), KCY_STATUS_OK);
    // The blocker uses the same worker type as the clock, so the request queued after it cannot
    // start. The callback is a plain function pointer and cannot capture, which is why the release
    // flag is static.
    ASSERT_EQ(kcyAsyncSetCallbackFunc(&blocker, KCY_RTC_WORKER_TYPE,
                                      [](void*, uint32_t, uint32_t, uint32_t) -> KcyStatus {
                                          while (!release)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                          return 0;
                                      },
                                      nullptr, 0),
              KCY_STATUS_OK);
    ASSERT_EQ(kcRtcRequestServerTime(target + kHour, nullptr, -540, -540), 0);
    EXPECT_EQ(Stored().sync_time, 0); // cleared while the setting runs
    const std::string clock_file = m_dirs.state() + "/clock";
    ASSERT_EQ(std::remove(clock_file.c_str()), 0);
    ASSERT_EQ(mkdir(clock_file.c_str(), 0700), 0);
    // A directory with something in it can be neither opened for writing nor replaced by renaming
    // a file over it, so the worker's attempt to store the clock fails.
    ASSERT_EQ(mkdir((clock_file + "/x").c_str(), 0700), 0);
    // Released only now: any earlier and the setting could have been written before the file was
    // blocked.
    release = true;
    Finish();
    EXPECT_EQ(kcRtcGetResult(), -1);
    EXPECT_EQ(Stored().sync_time, sync);
    // The blocker is a local object, so its callback must have finished before it is deleted and
    // goes out of scope.
    ASSERT_EQ(kcyAsyncWaitForObject(&blocker, 5000), KCY_STATUS_OK);
    kcyAsyncDeleteObject(&blocker);
}

TEST_F(KcRtcTest, ASetClockAndZoneHoldAfterARestart) {
    ASSERT_EQ(kcRtcInit(), 0);
    ASSERT_EQ(kcRtcSetClockSetting(KcRtcTime{2026, 7, 1, 12, 0, 0, 0}, Europe()), 0);
    // Only the clock module restarts. The memory modules stay open, so the second init finds the
    // stored record.
    ASSERT_EQ(kcRtcExit(), 0);
    plat::ClockReload(); // what a new process reads
    plat::LocalTime local{};
    plat::GetLocalTime(&local);
    EXPECT_EQ(local.year, 2026);
    EXPECT_EQ(local.month, 7);
    EXPECT_EQ(local.hour, 12);
    EXPECT_NEAR(double(ClockNow() - UtcSeconds(2026, 7, 1, 10, 0, 0)), 0.0, 2.0); // summer time
    ASSERT_EQ(kcRtcInit(), 0);
    KcRtcTimeZone zone{};
    ASSERT_EQ(kcRtcGetTimeZone(&zone), 0);
    // The zone comes from the stored record, not from the default of -540.
    EXPECT_EQ(zone.bias, -60);
    EXPECT_EQ(zone.daylight.month, 3);
}

} // namespace
