// Time bases: turn an amount given per 60 Hz frame into the amount for the current frame, either
// scaled by the game speed (SpeederGS) or in real time (SpeederNOGS). Scene objects keep a pointer
// to the time base they were given, so the caller decides per object whether it slows down with
// the game. Main thread only.
#pragma once

class Speeder {
public:
    // The per-frame amount for this frame.
    virtual float Scale(float amount) = 0;
    virtual ~Speeder() = default;
};

// amount x GetFrameDeltaGS (the frame delta times the game speed).
class SpeederGS : public Speeder {
public:
    float Scale(float amount) override;

    // The shared instance, made on first use; never null. Freed at program exit.
    static Speeder* Get();
};

// amount x GetFrameDelta (the unscaled frame delta).
class SpeederNOGS : public Speeder {
public:
    float Scale(float amount) override;

    // The shared instance, made on first use; never null. Freed at program exit.
    static Speeder* Get();
};

// The shared instances; null before their first Get and after the exit teardown.
extern Speeder* g_pSpeederGS;
extern Speeder* g_pSpeederNOGS;
