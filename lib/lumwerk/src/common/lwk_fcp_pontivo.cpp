// The "pontivo://" protocol: size and data requests answered by the tool over the tool link.
#include "common/lwk_file.h"

#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_message.h"

#include <cstring>

LwkFcpPontivo::LwkFcpPontivo(LwkFile* owner, const char* path, LwkFileCallback callback, uint32_t user_value)
    : LwkFcpBase(owner, path, callback, user_value), m_requestState(STATE_NONE), m_pLink(nullptr),
      m_pCallerBuffer(nullptr), m_callerSize(0) {
    LwkEnv* env = LwkGetEnv();
    // The link is taken once, here. A link that the environment gets later is not picked up by
    // this protocol.
    m_pLink = env != nullptr ? env->GetLink() : nullptr;
}

LwkFcpPontivo::~LwkFcpPontivo() = default;

bool LwkFcpPontivo::Read(void* /*buffer*/, uint32_t /*offset*/, uint32_t /*size*/) {
    // An answer arrives only through Update, so there is nothing to return at once. Callers use
    // the threaded forms and poll the owner's flags.
    return false;
}

bool LwkFcpPontivo::Write(const void* /*buffer*/, uint32_t /*size*/) {
    return false;
}

uint32_t LwkFcpPontivo::GetSize() {
    return 0;
}

bool LwkFcpPontivo::Post(int32_t message_id, int32_t state) {
    if (IsOwnerBusy()) {
        return false;
    }
    SetOwnerState(LWK_FILE_BUSY, LWK_FILE_DONE);
    if (m_pLink != nullptr) {
        const LwVariant path(m_pszPath);
        const LwVariant zero(int32_t(0));
        m_pLink->Send(message_id, path, zero, zero, zero, zero);
    }
    m_requestState = state;
    return true;
}

bool LwkFcpPontivo::GetSizeAsync() {
    // Post makes the same test, but it must also come first here: FreeLoaded may not touch the
    // buffer when the call is going to be refused.
    if (IsOwnerBusy()) {
        return false;
    }
    // The loaded buffer always matches the loaded size: a new size drops the old bytes.
    FreeLoaded();
    return Post(LWK_PONTIVO_SIZE_REQUEST, STATE_SIZE);
}

bool LwkFcpPontivo::ReadAsync(void* buffer, uint32_t /*offset*/, uint32_t size) {
    if (IsOwnerBusy()) {
        return false;
    }
    FreeLoaded();
    // Kept until the reply is decoded in Update, so the caller's buffer must live that long. With
    // a null buffer the size given here is not used: the loaded buffer takes its size from
    // m_loadedSize, so a size request has to be answered first.
    m_pCallerBuffer = buffer;
    m_callerSize = size;
    return Post(LWK_PONTIVO_DATA_REQUEST, STATE_DATA);
}

bool LwkFcpPontivo::WriteAsync(const void* /*buffer*/, uint32_t /*size*/) {
    if (IsOwnerBusy()) {
        return false;
    }
    SetOwnerState(LWK_FILE_BUSY, LWK_FILE_DONE);
    return true;
}

uint32_t LwkFcpPontivo::GetLoadedSize() {
    return IsOwnerBusy() ? 0 : m_loadedSize;
}

uint32_t LwkFcpPontivo::Decode(const char* text, uint32_t text_length, uint32_t count, uint8_t* dest,
                               uint32_t limit) {
    // Takes the smallest of the announced count, the complete character pairs and the room in
    // dest. With count 8, 10 characters and limit 4, the pairs allow 5 bytes and the limit cuts
    // that to 4.
    uint32_t n = count;
    if (n > text_length / 2) {
        n = text_length / 2;
    }
    if (n > limit) {
        n = limit;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const auto high = static_cast<uint8_t>(text[2 * i]);
        const auto low = static_cast<uint8_t>(text[2 * i + 1]);
        // Characters 5 and 11 give 4 and 10, which combine to 0x4A. Since each nibble is stored
        // plus one, encoded text holds no zero character, and Update can measure it with strlen.
        dest[i] = static_cast<uint8_t>(((high - 1) << 4) | ((low - 1) & 0x0F));
    }
    return n;
}

void LwkFcpPontivo::Update() {
    if (m_requestState == STATE_NONE || m_pLink == nullptr || m_pLink->GetReceiveBuffer() == nullptr) {
        return;
    }
    LwkMessageBuffer* inbox = m_pLink->GetReceiveBuffer();
    int32_t position = 0;
    for (;;) {
        LwkMessageBlock* reply = inbox->FindMessage(LWK_PONTIVO_KIND_REPLY, &position);
        if (reply == nullptr) {
            return;
        }
        const int32_t id = reply->GetWordA();
        // A reply counts only if its kind fits the pending request, so a size reply is not taken
        // while data is awaited.
        const bool answers = (id == LWK_PONTIVO_SIZE_REPLY && m_requestState == STATE_SIZE) ||
                             (id == LWK_PONTIVO_DATA_REPLY && m_requestState == STATE_DATA);
        // A reply for another file stays for that file.
        if (!answers || std::strcmp(reply->GetValue(0).GetString(), m_pszPath) != 0) {
            // Moves the search past the skipped reply, which stays in the buffer.
            ++position;
            continue;
        }
        if (id == LWK_PONTIVO_SIZE_REPLY) {
            m_loadedSize = reply->GetValue(1).GetUInt();
        } else {
            const LwVariant& text = reply->GetValue(1);
            const char* chars = text.GetString();
            const auto length = static_cast<uint32_t>(std::strlen(chars));
            const int32_t third = reply->GetValue(2).GetInt();
            // The third value counts characters, two for each byte: 10 means 5 bytes. Zero or a
            // negative value gives no bytes.
            const uint32_t count = third > 0 ? static_cast<uint32_t>(third) / 2 : 0;
            if (length > 0) {
                if (m_pCallerBuffer != nullptr) {
                    Decode(chars, length, count, static_cast<uint8_t*>(m_pCallerBuffer), m_callerSize);
                } else if (m_loadedSize > 0 && AllocLoaded(LwkWorkHeap, m_loadedSize)) {
                    auto* loaded = static_cast<uint8_t*>(m_pLoaded);
                    const uint32_t got = Decode(chars, length, count, loaded, m_loadedSize);
                    // A reply shorter than the known size leaves a tail, which is zeroed so that
                    // no uninitialised heap bytes reach the caller. A caller's own buffer gets no
                    // such fill.
                    std::memset(loaded + got, 0, m_loadedSize - got);
                }
            }
        }
        m_requestState = STATE_NONE;
        // Released only after decoding, because chars still points at text obtained from the
        // reply.
        inbox->ReleaseMessage(reply);
        SetOwnerState(LWK_FILE_DONE, LWK_FILE_BUSY);
        return;
    }
}
