// The keyboard server and its readers.
//
// The server (one at most) opens the system keyboard non-exclusively in the foreground and reads
// its whole state once a frame; then it polls every registered reader, which keeps the current and
// previous key states, held-frame counters and repeats. Keys are indexed by PC keyboard scan codes
// (plat::kDik*).
//
// A server destroyed before its readers leaves them unpolled with their last state. Main thread
// only; nothing here is thread safe.
#pragma once

#include "oxmere/ox_base.h"
#include "platform/input.h"

#include <cstdint>

class OxKeybd;

// Service states of the keyboard and mouse servers.
enum : int32_t {
    OX_INPUT_SERVICE_NONE = 0,    // devices not created yet
    OX_INPUT_SERVICE_RUNNING = 1, // reading every frame
    OX_INPUT_SERVICE_FAILED = -1, // creation failed; inert
};

class OxKeybdServer : public OxBase {
public:
    // Tag "KBDS"; creates nothing until the first Service.
    OxKeybdServer();
    // Unacquires and releases the keyboard and the input system; the readers stay unpolled.
    ~OxKeybdServer() override;
    OxKeybdServer(const OxKeybdServer&) = delete;
    OxKeybdServer& operator=(const OxKeybdServer&) = delete;

    // One frame's work: creates the device on the first call, then reads the key state and polls
    // every reader. Answers 1, or 0 after a failed creation, in the failed state, and when the
    // device reported lost input (it is acquired again for the next frame).
    int Service();

    const uint8_t* GetState() const { return m_KeyState; }

    // Readers register at the head of the list and unregister themselves.
    void AddReader(OxKeybd* reader);
    void RemoveReader(OxKeybd* reader);

    OxKeybd* m_pFirstReader;
    uint8_t m_KeyState[256]; // bit 7: the key is down
    int32_t m_iServiceState; // OX_INPUT_SERVICE_*
    plat::InputSystem* m_pInput;
    plat::InputDevice* m_pDevice;
};

class OxKeybd : public OxBase {
public:
    // Tag "KBDC"; registers with the keyboard server. Without one it warns "Keyboard server does not
    // exist." and carries the failed flag (its queries still answer from its own, empty, state).
    OxKeybd();
    // Unregisters from the server.
    ~OxKeybd() override;
    OxKeybd(const OxKeybd&) = delete;
    OxKeybd& operator=(const OxKeybd&) = delete;

    // Down in the current state.
    int IsPress(uint8_t key) const;
    // Down now, up in the previous state.
    int IsTrigger(uint8_t key) const;
    // Up now, down in the previous state.
    int IsRelease(uint8_t key) const;
    // A trigger, or held for more frames than the delay and a whole number of intervals.
    int IsRepeat(uint8_t key) const;
    // An interval of 0 or less becomes 1.
    void SetRepeat(int32_t delay, int32_t interval);
    void GetRepeat(int32_t* delay, int32_t* interval) const;

    // Called by the server after it read the keyboard: the current state becomes the previous one,
    // the server's state the current one, and every counter counts the frames its key has been down.
    void Poll();

    // Called by a server that goes away while this reader lives.
    void DetachServer();

    OxKeybd* m_pNext; // the server's reader list
    OxKeybd* m_pPrevious;
    uint32_t m_HeldFrames[256];
    int32_t m_iRepeatInterval; // at least 1
    int32_t m_iRepeatDelay;
    OxKeybdServer* m_pServer;
    uint8_t m_uCurrent; // index of the current state buffer: 0 or 1
    uint8_t m_KeyState[2][256];

private:
    const uint8_t* Current() const { return m_KeyState[m_uCurrent]; }
    const uint8_t* Previous() const { return m_KeyState[m_uCurrent ^ 1]; }
};

// Creates the keyboard server. Answers 0 with "Keybord Server already exist." when one exists (or
// when there is no memory for it), else 1.
int OxKeybdServerCreate();
// Forgets the current keyboard server (without destroying it) and stores the window it sets its
// device up with; call it before OxKeybdServerCreate. Answers whether a window was given.
int OxKeybdServerSetWindow(void* window);
// The server's Service; 0 without a server.
int OxKeybdServerTick();
// Destroys the server; answers 1 whether or not there was one.
int OxKeybdServerDestroy();
OxKeybdServer* OxKeybdServerGet();
// The server's 256-byte key state, or null without a server.
const uint8_t* OxKeybdServerGetState();
