// The section progress bar shown at the end of a game: fills up to how far the runner got with
// the runner's face riding on its front edge, and plays its goal animation when the goal was
// reached. Pictures from bank 101 (scenes 0 and 1, crops 2 on texture 3); without the bank it runs
// on empty players and draws nothing. Draws into environment 52. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// Where the game ended, as the reached length reads it.
struct CUISectionProgress {
    int32_t goal = 0;
    int32_t arcade = 1;
    int32_t phase = 0;        // the stage phase, 1 to 8
    int32_t haveData = 0;     // the phase's remaining and net remaining lengths are known
    float distance = 0.0f;    // the runner's run distance
    float remaining = 0.0f;
    float remainingNet = 0.0f;
};

class CUISectionBar {
public:
    static constexpr int kSections = 6;
    static constexpr float kSectionLength[kSections] = {166.0f, 174.0f, 131.0f, 131.0f, 131.0f, 192.0f};
    static constexpr float kStart = 166.0f;
    static constexpr float kUnitsPerFrame = 8.56f;
    static constexpr float kStartFrame = 6.0f;
    static constexpr int32_t kIdle = 7;

    CUISectionBar();
    ~CUISectionBar();
    CUISectionBar(const CUISectionBar&) = delete;
    CUISectionBar& operator=(const CUISectionBar&) = delete;

    // Adds the reached length of the game to the target and starts filling.
    void Start();
    // Starts with the given progress instead of the game's.
    void StartWith(const CUISectionProgress& progress);
    // With `animate` the face and the bar leave; otherwise the bar goes at once.
    void Finish(int animate);
    // Jumps to the filled bar; nothing once finished.
    void SkipToEnd();
    int IsFinished() const { return m_finished; }
    void Update();
    void Draw();

    // The length a game reached, in bar units (0 for phases that add nothing).
    static float ReachedLength(const CUISectionProgress& progress);
    // The fill frame of a length.
    // Lengths below the start fill nothing.
    static float FillFrameOf(float length) {
        return ((length > kStart ? length : kStart) - kStart) / kUnitsPerFrame + kStartFrame;
    }

    int32_t m_moving = 0;
    int32_t m_active = 0;
    int32_t m_finished = 0;
    CTsPlayer m_bar;
    CTsPlayer m_face;
    int32_t m_characterType = 0;
    float m_target = 0.0f;
    float m_timer = 0.0f;
    float m_fillFrame = kStartFrame;
    float m_speed = 0.0f;
    float m_speedFactor = 1.0f;
    float m_faceX = 0.0f;
    float m_faceY = 320.0f;
    int32_t m_state = kIdle;
    int32_t m_goal = 0;

private:
    void ReachTarget();

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pBarScene = nullptr;
    Tessaly::CScene* m_pFaceScene = nullptr;
};
