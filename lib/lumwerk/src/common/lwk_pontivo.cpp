// The tool link.
#include "common/lwk_pontivo.h"

#include "kernel/lwk_message.h"

LwkPontivo::LwkPontivo(int32_t send_capacity, int32_t receive_capacity)
    : m_pSend(nullptr), m_pReceive(nullptr) {
    if (send_capacity > 0 && receive_capacity > 0) {
        m_pSend = new LwkMessageBuffer(uint32_t(send_capacity));
        m_pReceive = new LwkMessageBuffer(uint32_t(receive_capacity));
    }
    // A capacity of 0 or below leaves both pointers null and so ends here too. One failed buffer
    // takes the other with it: a link has both or neither.
    if (m_pSend == nullptr || m_pReceive == nullptr || m_pSend->IsFailed() || m_pReceive->IsFailed()) {
        DeleteBuffers();
        SetFailed();
    }
}

LwkPontivo::~LwkPontivo() {
    DeleteBuffers();
}

void LwkPontivo::DeleteBuffers() {
    delete m_pSend;
    delete m_pReceive;
    // The destructor calls this again after a failed construction, so the pointers must not keep
    // their old values.
    m_pSend = nullptr;
    m_pReceive = nullptr;
}

bool LwkPontivo::Send(int32_t message_id, const LwVariant& v0, const LwVariant& v1, const LwVariant& v2,
                      const LwVariant& v3, const LwVariant& v4) {
    if (m_pSend == nullptr) {
        return false;
    }
    return m_pSend->PushMessage(LWK_PONTIVO_KIND_SEND, message_id, 9, v0, v1, v2, v3, v4);
}
