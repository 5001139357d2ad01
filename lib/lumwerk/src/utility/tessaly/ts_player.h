// The cell-sprite player: plays one animation bank of a scene and evaluates every cast into a
// cast state and every face into a draw record with screen-space corners, colours and a texture
// rectangle. It draws nothing itself. All players share one matrix stack: main thread only.
#pragma once

#include "utility/tessaly/ts_data.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

// 3 x 3, rows one after another; points are column vectors.
struct CMatrix3 {
    float m[3][3];
};

struct CStackEntry {
    CMatrix3 full;     // the whole transform
    CMatrix3 scale;    // scale only
    CMatrix3 rotation; // rotation only
    CColor color;
    uint8_t visible;
};

// The hierarchy stack of an evaluation: the current entry and 32 saved ones.
class CMatrixStack {
public:
    static constexpr int32_t kDepth = 32;
    CMatrixStack() { Reset(); }
    virtual ~CMatrixStack() = default;

    void Reset();
    // Saves the current entry; refused (false) at depth 32.
    bool Push();
    // Restores the last saved entry; refused (false) at depth 0.
    bool Pop();
    // Current = the last saved entry without popping, or identity at depth 0.
    void Reload();
    CStackEntry& GetCurrent() { return m_current; }
    int32_t GetDepth() const { return m_depth; }
    void Translate(float x, float y);
    void Rotate(float degrees);
    void Scale(float x, float y);

    // Which of the scale-only and rotation-only matrices the operations keep up.
    static bool s_needsScaleOnly;
    static bool s_needsRotationOnly;
    // The one stack of every player.
    static CMatrixStack& Shared();

private:
    void Apply(const CMatrix3& m, bool toScale, bool toRotation);

    CStackEntry m_current;
    CStackEntry m_saved[kDepth];
    int32_t m_depth = 0;
};

CMatrix3 IdentityMatrix3();
// (x, y) transformed by `m`.
void TransformPoint(const CMatrix3& m, float x, float y, float* outX, float* outY);
// a x b (b acts first on points).
CMatrix3 MultiplyMatrix3(const CMatrix3& a, const CMatrix3& b);

struct CCastState {
    float x, y;
    float originX, originY;
    float scaleX, scaleY;
    float rotation;
    CColor color;
    CColor corners[4];
    int32_t hide;
    int32_t cropList;
    CRect rect;
    int32_t user[3];
};

struct CDrawRecord {
    uint8_t written;
    uint8_t visible;
    float cornerX[4]; // top-left, top-right, bottom-left, bottom-right
    float cornerY[4];
    CColor color;
    CColor corners[4];
    int32_t cropList; // -1 none
    CRect rect;
    int32_t drawFlags;
};

class CSpritePlayer {
public:
    CSpritePlayer() = default;
    CSpritePlayer(const CSpritePlayer&) = delete;
    CSpritePlayer& operator=(const CSpritePlayer&) = delete;
    virtual ~CSpritePlayer() = default;

    // Moves the frame by speed x `step`, wrapping, counting plays or resting at an end; nothing
    // without a scene or a bank for the motion.
    virtual void Advance(float step);
    // Fills states and records for the current frame; false without scene, crops or arrays.
    // With `force`, hidden casts and undrawn faces are computed too. Without a bank for the
    // motion the records stay as they were.
    virtual bool Evaluate(bool force);

    // Stores the scene (not owned) and sizes the arrays for it; none frees them.
    void SetScene(const CScene* scene);
    const CScene* GetScene() const { return m_pScene; }
    void SetTextureCrops(const CTexCrops* crops) { m_pCrops = crops; }
    const CTexCrops* GetTextureCrops() const { return m_pCrops; }
    void SetMotion(int32_t motion) { m_motion = motion; }
    int32_t GetMotion() const { return m_motion; }
    void SetFrame(float frame) { m_frame = frame; }
    float GetFrame() const { return m_frame; }
    void SetSpeed(float speed) { m_speed = speed; }
    float GetSpeed() const { return m_speed; }
    void SetLoop(bool loop);
    bool GetLoop() const { return m_loop; }
    // n = -1 plays forever, n above 1 plays n times, 0 or 1 once.
    void SetLoopCount(int32_t n);
    int32_t GetPlayCount() const { return m_playCount; }
    void SetSkipHidden(bool skip) { m_skipHidden = skip; }
    bool GetSkipHidden() const { return m_skipHidden; }
    int32_t GetSlotCount() const { return m_slotCount; }
    // None outside 0 .. slot count - 1.
    const CDrawRecord* GetDrawRecord(int32_t slot) const;
    const CCastState* GetCastState(int32_t slot) const;

    // States from the scene's defaults, and each family's links checked: a family whose links
    // leave its cast list, reach a cast twice or nest deeper than 32 levels is not evaluated.
    // False without scene, crops or arrays.
    bool Prepare();

protected:
    void EvaluateCast(const CFamily& family, const CAnimBank& bank, int32_t cast, bool force);
    static bool LinksAreSound(const CCastList& casts);

    std::vector<CDrawRecord> m_records;
    std::vector<CCastState> m_states;
    std::vector<int32_t> m_faceIndex;
    int32_t m_slotCount = 0;
    int32_t m_motion = 0;
    int32_t m_playCount = 1;
    const CScene* m_pScene = nullptr;
    const CTexCrops* m_pCrops = nullptr;
    float m_frame = 0.0f;
    int32_t m_familyBase = 0;
    float m_speed = 1.0f;
    bool m_loop = false;
    bool m_skipHidden = true;
    bool m_needsScaleOnly = false;
    bool m_needsRotationOnly = false;
    // Per family: whether Prepare found its links sound.
    std::vector<uint8_t> m_familySound;
};

} // namespace Tessaly
