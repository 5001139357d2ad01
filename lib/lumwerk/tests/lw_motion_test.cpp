// Motion wrappers over images written by the model library's writers: the end-frame rule, what each
// wrapper finds, the camera image forms and the camera copied into a framework camera.
#include "kx/kx_g20/lw_motion.h"

#include "common/lwk_camera.h"
#include "common/lwk_heap.h"
#include "kx/kx_camera.h"
#include "kx/kx_camera_writer.h"
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_motion.h"
#include "kx/kx_motion_writer.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An image in a 4-byte aligned buffer of its own, with its owner's fixed-up flag.
struct Image {
    // Word storage gives the alignment, and the extra word covers a size that is not a multiple of
    // four: 10 bytes get 3 words. An exact multiple gets one spare zero word, which size does not
    // count.
    explicit Image(const std::vector<unsigned char>& bytes) : size(bytes.size()), words(bytes.size() / 4 + 1) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    void* data() { return words.data(); }
    size_t size;
    std::vector<uint32_t> words;
    // Load sets this through the pointer it is given. Every load over the same bytes has to get
    // the same flag, so it lives beside them.
    bool fixedUp = false;
};

// With linear keys the eye at frame 5 lies halfway between the two keys of CameraPairFile, which
// CopiesTheCameraAtAFrame relies on.
kxMotionChannelDesc EyeChannel() {
    return {0x700, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0, 10, 0, 10};
}

// The empty braces zero whatever is not set below, so the eye is (0, 0, 10), the target (1, 0, 0)
// and the up vector (0, 1, 0). The camera tests repeat these numbers as expected values, so change
// both together.
kxCameraLookAtUp LookAt() {
    kxCameraLookAtUp block{};
    block.common.fov = 9000;
    block.common.aspect = 1.5f;
    block.common.near_z = 2.0f;
    block.common.far_z = 500.0f;
    block.common.eye[2] = 10.0f;
    block.target[0] = 1.0f;
    block.up[1] = 1.0f;
    return block;
}

// A camera ("NZCA") and its motion ("NZMC") moving the eye from (0, 0, 10) to (10, 0, 20) over
// frames 0 to 10.
std::vector<unsigned char> CameraPairFile(uint32_t motion_flags) {
    kxChunkWriter writer;
    const kxCameraLookAtUp block = LookAt();
    // EXPECT is used because the ASSERT macros can only return from a void function, and this one
    // returns the bytes.
    EXPECT_NE(kxWriteCameraData(&writer, KX_TAG_NZCA, KX_CAMERA_LOOKAT_UP, &block, sizeof(block)),
              KX_WRITER_NO_POSITION);
    // The caller's play flags are added to the camera kind, so one builder serves every row of the
    // end-frame table.
    kxMotionWriter motion(KX_MOTION_CAMERA | motion_flags, 0, 10);
    motion.AddChannel(EyeChannel(), std::vector<kxKeyVector>{{0, {0, 0, 10}}, {10, {10, 0, 20}}});
    EXPECT_NE(motion.Write(&writer, KX_TAG_NZMC), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// No channel is added: kind, flags and frame range are enough for finding a motion and for the
// end-frame rule.
std::vector<unsigned char> PlainMotionFile(uint32_t tag, uint32_t flags, float end) {
    return kxMotionWriter(flags, 0.0f, end).BuildFile(tag);
}

// A motion ending at 60 reports 60 only when REPEAT is set without ONCE or CLAMP; otherwise it
// reports one frame less, 59. MIRROR makes no difference either way.
TEST(LwMotion, EndFrameFollowsThePlayFlags) {
    struct Case {
        uint32_t flags;
        float end;
    } cases[] = {
        {0, 59.0f},
        {KX_MOTION_REPEAT, 60.0f},
        {KX_MOTION_REPEAT | KX_MOTION_ONCE, 59.0f},
        {KX_MOTION_REPEAT | KX_MOTION_CLAMP, 59.0f},
        {KX_MOTION_ONCE, 59.0f},
        {KX_MOTION_CLAMP, 59.0f},
        {KX_MOTION_MIRROR, 59.0f},
        {KX_MOTION_REPEAT | KX_MOTION_MIRROR, 60.0f},
    };
    // Declared ahead of the images and wrappers, so it is destroyed after them.
    lwktest::ScopedHeaps heaps;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        Image node(PlainMotionFile(KX_TAG_NZMO, KX_MOTION_NODE | c.flags, 60.0f));
        LwMotion motion;
        ASSERT_EQ(motion.Load(node.data(), node.size, &node.fixedUp), 1);
        EXPECT_FLOAT_EQ(motion.GetEndFrame(), c.end);
        EXPECT_TRUE(node.fixedUp);

        // The other wrappers share the rule.
        Image morph(PlainMotionFile(OX_TAG('N', 'Z', 'M', 'M'), KX_MOTION_MORPH | c.flags, 60.0f));
        LwMorphMotion morphMotion;
        ASSERT_EQ(morphMotion.Load(morph.data(), morph.size, &morph.fixedUp), 1);
        EXPECT_FLOAT_EQ(morphMotion.GetEndFrame(), c.end);
        Image camera(CameraPairFile(c.flags));
        LwCameraMotion cameraMotion;
        ASSERT_EQ(cameraMotion.Load(camera.data(), camera.size, &camera.fixedUp), 1);
        // The table is written for an end of 60, so 50 is taken off: 60 becomes 10 and 59 becomes
        // 9.
        EXPECT_FLOAT_EQ(cameraMotion.GetEndFrame(), c.end - 50.0f); // its motion ends at 10
    }
}

TEST(LwMotion, LoadFindsOnlyItsOwnKind) {
    lwktest::ScopedHeaps heaps;
    Image node(PlainMotionFile(KX_TAG_NZMO, KX_MOTION_NODE | KX_MOTION_REPEAT, 30.0f));
    LwMotion motion;
    EXPECT_EQ(motion.Load(node.data(), 0, &node.fixedUp), 0); // no size
    EXPECT_EQ(motion.Load(nullptr, node.size, &node.fixedUp), 0);
    // A null image or a zero size is refused before the flag is touched. A flag set here would
    // mark the bytes as fixed up when they are not.
    EXPECT_FALSE(node.fixedUp);

    LwMaterialMotion material;
    // The node motion is not a material motion, so nothing is found, yet the image is fixed up on
    // the way. The flag checked further down was set by this failed load.
    EXPECT_EQ(material.Load(node.data(), node.size, &node.fixedUp), 0);
    EXPECT_EQ(material.GetMotion(), nullptr);
    EXPECT_FLOAT_EQ(material.GetEndFrame(), 0.0f);

    // Two wrappers over one image: it is fixed up once (its flag is set by the first) and both
    // point at the same motion.
    ASSERT_TRUE(node.fixedUp);
    LwMotion first, second;
    ASSERT_EQ(first.Load(node.data(), node.size, &node.fixedUp), 1);
    ASSERT_EQ(second.Load(node.data(), node.size, &node.fixedUp), 1);
    EXPECT_EQ(first.GetMotion(), second.GetMotion());
    EXPECT_EQ(first.GetMotion()->flags, uint32_t(KX_MOTION_NODE | KX_MOTION_REPEAT));
    EXPECT_FLOAT_EQ(second.GetEndFrame(), 30.0f);

    // Not a chunk image, and no owner's flag.
    std::vector<uint32_t> junk(16, 0x12345678u);
    // The flag passed here is already true from the earlier loads, so the refusal has to come from
    // the bytes themselves.
    EXPECT_EQ(motion.Load(junk.data(), junk.size() * 4, &node.fixedUp), 0);
    Image fresh(PlainMotionFile(KX_TAG_NZMO, KX_MOTION_NODE, 30.0f));
    // The image is valid and only the flag pointer is null. This wrapper has had no successful
    // load, so its motion stays null.
    EXPECT_EQ(motion.Load(fresh.data(), fresh.size, nullptr), 0);
    EXPECT_EQ(motion.GetMotion(), nullptr);
}

TEST(LwMotion, ImageChecks) {
    const char nzif[] = "NZIF....", nmdm[] = "NMDM....", other[] = "NZOB....";
    EXPECT_EQ(LwIsKxImage(nzif, 8), 1);
    EXPECT_EQ(LwIsKxImage(nmdm, 8), 0);
    EXPECT_EQ(LwIsKxImage(nzif, 0), 0);
    EXPECT_EQ(LwIsKxImage(nullptr, 8), 0);
    EXPECT_EQ(LwIsCameraMotionImage(nzif, 8), 1);
    // The camera wrapper's check takes a second tag that LwIsKxImage refuses; null and zero size
    // are refused whatever the tag.
    EXPECT_EQ(LwIsCameraMotionImage(nmdm, 8), 1);
    EXPECT_EQ(LwIsCameraMotionImage(other, 8), 0);
    EXPECT_EQ(LwIsCameraMotionImage(nmdm, 0), 0);
}

// The camera's parameter block and flags, to see that nothing changed.
struct CameraState {
    explicit CameraState(const LwkCamera& camera)
        : changed(camera.IsChanged()), projectionDirty(camera.IsProjectionDirty()) {
        std::memcpy(&params, &camera.GetParams(), sizeof(params));
    }
    // The comparison is by raw bytes, so even a change from 0.0 to -0.0 counts as a difference.
    bool operator==(const CameraState& o) const {
        return std::memcmp(&params, &o.params, sizeof(params)) == 0 && changed == o.changed &&
               projectionDirty == o.projectionDirty;
    }
    LwkCameraParams params;
    int32_t changed;
    int32_t projectionDirty;
};

TEST(LwCameraMotion, CopiesTheCameraAtAFrame) {
    lwktest::ScopedHeaps heaps;
    Image image(CameraPairFile(KX_MOTION_CLAMP));
    LwCameraMotion motion;
    ASSERT_EQ(motion.Load(image.data(), image.size, &image.fixedUp), 1);
    ASSERT_NE(motion.GetCameraData(), nullptr);
    ASSERT_NE(motion.GetMotion(), nullptr);
    // Measured after Load, so that the later comparison covers only what GetCamera takes and gives
    // back.
    const uint32_t in_use = heaps.BytesInUse();

    LwkCamera camera;
    // Takes any change mark left from construction, so the one checked below comes from GetCamera.
    camera.TakeChanged();
    ASSERT_EQ(motion.GetCamera(&camera, 5.0f), 1);
    float v[4];
    camera.GetPosition(v);
    // Frame 5 is halfway from (0, 0, 10) to (10, 0, 20), which gives (5, 0, 15).
    EXPECT_FLOAT_EQ(v[0], 5.0f);
    EXPECT_FLOAT_EQ(v[2], 15.0f);
    camera.GetTarget(v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    camera.GetUp(v);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    EXPECT_EQ(camera.GetFov(), 9000);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.5f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 2.0f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 500.0f);
    EXPECT_EQ(camera.IsProjectionDirty(), 1);
    EXPECT_EQ(camera.IsChanged(), 1);
    EXPECT_EQ(heaps.BytesInUse(), in_use); // the work block went back

    // Without a work block the camera stays as it was.
    camera.TakeChanged();
    // Frame 8 would put the eye at (8, 0, 18), so even a partial copy would show against this
    // position.
    camera.SetPosition(1, 2, 3);
    camera.GetProjectionMatrix();
    const CameraState before(camera);
    LwkSetDataHeap(nullptr);
    EXPECT_EQ(motion.GetCamera(&camera, 8.0f), 0);
    // The heap is put back right after the call. The check before it is an EXPECT, so this line
    // runs even when that check fails.
    LwkSetDataHeap(&heaps.heap());
    EXPECT_TRUE(CameraState(camera) == before);
}

TEST(LwCameraMotion, ImagesWithoutACamera) {
    lwktest::ScopedHeaps heaps;
    LwkCamera camera;
    camera.TakeChanged();
    const CameraState untouched(camera);

    // A plain motion image ("NZMO" first): the motion, no camera.
    Image plain(PlainMotionFile(KX_TAG_NZMO, KX_MOTION_NODE | KX_MOTION_REPEAT, 40.0f));
    LwCameraMotion fromMotion;
    ASSERT_EQ(fromMotion.Load(plain.data(), plain.size, &plain.fixedUp), 1);
    EXPECT_NE(fromMotion.GetMotion(), nullptr);
    EXPECT_EQ(fromMotion.GetCameraData(), nullptr);
    EXPECT_FLOAT_EQ(fromMotion.GetEndFrame(), 40.0f);
    EXPECT_EQ(fromMotion.GetCamera(&camera, 3.0f), 0);
    EXPECT_TRUE(CameraState(camera) == untouched);

    // "NMDM": accepted as it stands, nothing found, nothing changed in the bytes.
    std::vector<uint32_t> nmdm(16, 0xA5A5A5A5u);
    // Only the first four bytes carry the tag. The filler behind them makes any write to the block
    // show in the comparison with the copy.
    std::memcpy(nmdm.data(), "NMDM", 4);
    const std::vector<uint32_t> copy = nmdm;
    bool fixedUp = false;
    LwCameraMotion empty;
    EXPECT_EQ(empty.Load(nmdm.data(), nmdm.size() * 4, &fixedUp), 1);
    EXPECT_EQ(empty.GetCameraData(), nullptr);
    EXPECT_EQ(empty.GetMotion(), nullptr);
    EXPECT_FLOAT_EQ(empty.GetEndFrame(), 0.0f);
    EXPECT_EQ(empty.GetCamera(&camera, 0.0f), 0);
    EXPECT_TRUE(CameraState(camera) == untouched);
    EXPECT_EQ(nmdm, copy);
    EXPECT_FALSE(fixedUp);

    // A camera file without a motion: the camera at any frame, end frame 0.
    const kxCameraLookAtUp block = LookAt();
    Image still(kxBuildCameraFile(KX_CAMERA_LOOKAT_UP, &block));
    LwCameraMotion stillMotion;
    ASSERT_EQ(stillMotion.Load(still.data(), still.size, &still.fixedUp), 1);
    EXPECT_EQ(stillMotion.GetMotion(), nullptr);
    EXPECT_FLOAT_EQ(stillMotion.GetEndFrame(), 0.0f);
    // With no motion to evaluate, the eye comes straight from the block, z = 10, whatever the
    // frame. This call changes the shared camera, so it has to follow the checks against the
    // untouched state.
    ASSERT_EQ(stillMotion.GetCamera(&camera, 7.0f), 1);
    float eye[4];
    camera.GetPosition(eye);
    EXPECT_FLOAT_EQ(eye[2], 10.0f);

    // Refused outright.
    LwCameraMotion refused;
    EXPECT_EQ(refused.Load(nullptr, 64, &fixedUp), 0);
    const char other[] = "NZOB0000";
    // The cast only satisfies Load's parameter type. The array is const, so a refused image must
    // not be written to.
    EXPECT_EQ(refused.Load(const_cast<char*>(other), sizeof(other), &fixedUp), 0);
}

} // namespace
