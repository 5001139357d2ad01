/*
 * Enumerates input devices through a callback and checks their order, the details reported for
 * each and the errors given for bad requests. The callback appends each device to a Collector
 * passed through the untyped ref pointer, and the test examines that record once the enumeration
 * returns. It also takes a reference on the second device, so a test that gets that far must
 * release c.kept itself. Virtual pads stand in for controllers, and they must exist before the
 * enumeration that is to find them.
 */
#include "input_support.h"

#include <cstring>

namespace inputtest {
namespace {

// A copy of what one callback call received. The name is held as a std::string, so it can be
// compared after the enumeration has returned.
struct Seen {
    std::string name;
    uint32_t type;
    uint32_t flags;
    uint32_t remaining;
    plat::Guid guid;
};

struct Collector {
    std::vector<Seen> seen;
    size_t stop_after = 0;  // 0: never
    // An owned reference once set. It stays null if fewer than two devices were reported.
    plat::InputDevice* kept = nullptr;
};

// Matches the callback signature of EnumDevicesBySemantics. A plain function carries no state, so
// the Collector arrives through ref and has to be the type the cast names.
int Collect(const plat::DeviceInstance* info, plat::InputDevice* device, uint32_t flags, uint32_t remaining,
            void* ref) {
    Collector* c = static_cast<Collector*>(ref);
    c->seen.push_back({info->instance_name, info->dev_type, flags, remaining, info->guid_instance});
    // The size is tested after the push, so 2 means the second device, which is the mouse in these
    // tests. AddRef makes the pointer usable once the enumeration is over.
    if (c->seen.size() == 2) {
        device->AddRef();
        c->kept = device;
    }
    // The size is at least 1 here, so a stop_after of 0 can never match. With stop_after 2, the
    // first call continues and the second stops.
    return c->seen.size() == c->stop_after ? plat::kEnumStop : plat::kEnumContinue;
}

using InputEnumTest = InputTest;

TEST_F(InputEnumTest, KeyboardThenMouseThenControllersInSdlIndexOrder) {
    VirtualPad first = VirtualPad::Gamepad("Pad One");
    VirtualPad second = VirtualPad::Raw("Stick Two", 2, 4, 0);
    std::vector<plat::InputAction> actions = PadActions();
    plat::ActionFormat format = MakeFormat(&actions);

    Collector c;
    ASSERT_EQ(system_->EnumDevicesBySemantics(nullptr, &format, Collect, &c, plat::kEdbsflAttachedOnly),
              plat::kOk);
    // Must be an ASSERT, since the lines below index up to seen[3].
    ASSERT_EQ(c.seen.size(), 4u);
    EXPECT_EQ(c.seen[0].name, "Keyboard");
    EXPECT_EQ(c.seen[0].type, plat::kDevTypeKeyboard);
    EXPECT_EQ(c.seen[0].guid, plat::kGuidSysKeyboard);
    EXPECT_EQ(c.seen[1].name, "Mouse");
    EXPECT_EQ(c.seen[1].type, plat::kDevTypeMouse);
    EXPECT_EQ(c.seen[1].guid, plat::kGuidSysMouse);
    EXPECT_EQ(c.seen[2].name, "Pad One");
    EXPECT_EQ(c.seen[2].type, plat::kDevTypeGamepad);
    EXPECT_EQ(c.seen[3].name, "Stick Two");
    EXPECT_EQ(c.seen[3].type, plat::kDevTypeJoystick);
    EXPECT_NE(c.seen[2].guid, c.seen[3].guid);
    for (size_t i = 0; i < c.seen.size(); ++i) {
        // The count excludes the device being reported: four devices give 3, 2, 1 and 0.
        EXPECT_EQ(c.seen[i].remaining, 3 - i);
    }
    // Keyboard and mouse semantics are all priority 1; the gamepad serves both priorities.
    EXPECT_EQ(c.seen[0].flags, plat::kEdbsMappedPri1);
    EXPECT_EQ(c.seen[1].flags, plat::kEdbsMappedPri1);
    EXPECT_EQ(c.seen[2].flags, plat::kEdbsMappedPri1 | plat::kEdbsMappedPri2);

    // A device the callback kept outlives the enumeration.
    ASSERT_NE(c.kept, nullptr);
    plat::DeviceInstance info{};
    info.size = sizeof info;
    EXPECT_EQ(c.kept->GetDeviceInfo(&info), plat::kOk);
    EXPECT_STREQ(info.product_name, "Mouse");
    // Release returns the references left. Zero shows that the callback's reference was the last
    // one and that the enumeration kept none.
    EXPECT_EQ(c.kept->Release(), 0u);

    // An instance GUID from the enumeration opens the same controller again.
    plat::InputDevice* device = nullptr;
    ASSERT_EQ(system_->CreateDevice(c.seen[3].guid, &device), plat::kOk);
    Keep(device);
    EXPECT_EQ(device->GetDeviceInfo(&info), plat::kOk);
    EXPECT_STREQ(info.instance_name, "Stick Two");

    // Detaching the first controller moves the second up.
    first.Detach();
    // A new Collector is needed because Collect only appends. The old one would still hold the
    // four earlier entries, and its size would never equal 2 again.
    Collector after;
    system_->EnumDevicesBySemantics(nullptr, &format, Collect, &after, 0);
    ASSERT_EQ(after.seen.size(), 3u);
    EXPECT_EQ(after.seen[2].name, "Stick Two");
    after.kept->Release();
}

// Three devices are present, so a count of 2 shows that the callback's return value ended the
// enumeration. Stopping early still counts as success.
TEST_F(InputEnumTest, StopEndsTheEnumeration) {
    VirtualPad pad = VirtualPad::Gamepad("Pad");
    std::vector<plat::InputAction> actions = PadActions();
    plat::ActionFormat format = MakeFormat(&actions);
    Collector c;
    c.stop_after = 2;
    EXPECT_EQ(system_->EnumDevicesBySemantics(nullptr, &format, Collect, &c, 0), plat::kOk);
    EXPECT_EQ(c.seen.size(), 2u);
    c.kept->Release();
}

// Bad requests must fail before the callback runs, which is why one Collector serves them all and
// must still be empty at the end.
TEST_F(InputEnumTest, RefusedRequests) {
    std::vector<plat::InputAction> actions = PadActions();
    plat::ActionFormat format = MakeFormat(&actions);
    Collector c;
    // Force feedback: no device offers it.
    EXPECT_EQ(system_->EnumDevicesBySemantics(nullptr, &format, Collect, &c, plat::kEdbsflForceFeedback),
              plat::kOk);
    EXPECT_TRUE(c.seen.empty());
    EXPECT_EQ(system_->EnumDevicesBySemantics(nullptr, &format, Collect, &c, 0x8000), plat::kErrInvalidParam);
    EXPECT_EQ(system_->EnumDevicesBySemantics(nullptr, &format, nullptr, &c, 0), plat::kErrInvalidParam);
    // Works on a copy so that only one field is wrong at a time. It is restored from format before
    // the next field is changed.
    plat::ActionFormat bad = format;
    bad.size = 328;  // the size of a 32-bit layout is not ours
    EXPECT_EQ(system_->EnumDevicesBySemantics(nullptr, &bad, Collect, &c, 0), plat::kErrInvalidParam);
    bad = format;
    // 156 is still a multiple of four, so a check on divisibility alone would not catch it.
    bad.data_size = 152 + 4;
    EXPECT_EQ(system_->EnumDevicesBySemantics(nullptr, &bad, Collect, &c, 0), plat::kErrInvalidParam);
    EXPECT_TRUE(c.seen.empty());

    // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
    // failed CreateDevice clears the output.
    plat::InputDevice* device = reinterpret_cast<plat::InputDevice*>(1);
    EXPECT_EQ(system_->CreateDevice(plat::Guid{1, 2, 3, {}}, &device), plat::kErrDeviceNotReg);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(system_->CreateDevice(plat::kGuidSysMouse, nullptr), plat::kErrInvalidParam);

    plat::InputSystem* other = nullptr;
    // The two versions lie on either side of the accepted range and give different errors, so a
    // caller can tell too old from too new.
    EXPECT_EQ(plat::InputCreate(0x0700, &other), plat::kErrOldVersion);
    EXPECT_EQ(plat::InputCreate(0x0900, &other), plat::kErrBetaVersion);
    EXPECT_EQ(other, nullptr);

    plat::ConfigureParams params{};
    params.size = sizeof params;
    params.format_count = 1;
    params.formats = &format;
    EXPECT_EQ(system_->ConfigureDevices(nullptr, &params, plat::kCdEdit, nullptr), plat::kOk);
    EXPECT_EQ(system_->ConfigureDevices(nullptr, nullptr, plat::kCdEdit, nullptr), plat::kErrInvalidParam);
}

}  // namespace
}  // namespace inputtest
