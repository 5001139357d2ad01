// The tool link: a pair of in-process message buffers through which the framework and the
// effect-authoring tool exchange messages. The link itself carries nothing anywhere: whatever
// moves messages between the buffers and the tool lives outside it. Not thread safe.
//
// A message the framework sends goes into the send buffer with id 3, word A the message id and
// word B 9. The file protocol reads replies (id 2) and the environment remote-input messages
// (id 12) from the receive buffer.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include <cstdint>

class LwkMessageBuffer;

// Message ids of the tool link (word A of a message).
enum : int32_t {
    LWK_PONTIVO_SIZE_REQUEST = 1500,
    LWK_PONTIVO_SIZE_REPLY = 1501,
    LWK_PONTIVO_DATA_REQUEST = 1502,
    LWK_PONTIVO_DATA_REPLY = 1503,
    LWK_PONTIVO_REMOTE_INPUT_FIRST = 2300,
    LWK_PONTIVO_REMOTE_INPUT_LAST = 2305,
    LWK_PONTIVO_DEBUG_TEXT = 2309,
};

// Kinds of tool-link messages (the message buffer's id of a message).
enum : int32_t {
    LWK_PONTIVO_KIND_REPLY = 2,
    LWK_PONTIVO_KIND_SEND = 3,
    LWK_PONTIVO_KIND_REMOTE_INPUT = 12,
};

// Keeps the tag "BASE". Flag bit 1 (failed) when a capacity is not above 0 or a buffer cannot be
// made; a failed link has neither buffer.
class LwkPontivo : public LwkBase {
public:
    LwkPontivo(int32_t send_capacity, int32_t receive_capacity);
    // Deletes both buffers.
    ~LwkPontivo() override;
    LwkPontivo(const LwkPontivo&) = delete;
    LwkPontivo& operator=(const LwkPontivo&) = delete;

    // The four per-frame operations; they do nothing.
    virtual void BeginFrame() {}
    virtual void Update() {}
    virtual void Draw() {}
    virtual void EndFrame() {}

    // Posts a message into the first free block of the send buffer; false without a send buffer
    // or when it is full.
    bool Send(int32_t message_id, const LwVariant& v0, const LwVariant& v1, const LwVariant& v2,
              const LwVariant& v3, const LwVariant& v4);

    // Null for a failed link.
    LwkMessageBuffer* GetSendBuffer() const { return m_pSend; }
    LwkMessageBuffer* GetReceiveBuffer() const { return m_pReceive; }

private:
    void DeleteBuffers();

    LwkMessageBuffer* m_pSend;
    LwkMessageBuffer* m_pReceive;
};
