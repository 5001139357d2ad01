// Feeds arbitrary tool-link replies to a "pontivo://" file: a run of requests, each answered by
// one reply whose id, path, values and text come from the input. Whatever the replies say, a data
// reply writes no byte outside the caller's buffer or the loaded buffer, every request ends or
// stays pending without harm, and the file gives back every framework heap byte.
//
// Input: one byte of options, then records of
//   u8 selector (bit 0 size request / data request, bit 1 caller buffer, bit 2 reply for
//      another path, bits 3-4 reply id: size, data, the other one, unknown),
//   u8 caller buffer size (0 to 255), i32 second value, i32 third value, u8 text length, text.
#include "common/lw_string.h"
#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_heap.h"
#include "lwk_fuzz_heaps.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_message.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

LwkHeapTrace* g_heap = nullptr;
LwkEnv* g_env = nullptr;

bool SetUp() {
    g_heap = lwkfuzz::InstallHeaps(16u << 20);
    Require(g_heap != nullptr);
    g_env = new LwkEnv(8, 0);
    Require(!g_env->IsFailed());
    LwkSetEnv(g_env);
    Require(g_env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch) == 1);
    Require(g_env->GetFileServer()->AddProtocol(LwkFcpPontivoCreate, LwkFcpPontivoMatch) == 1);
    return true;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool Has(size_t n) const { return size - at >= n; }
    uint8_t Byte() { return data[at++]; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t(data[at++]) << (8 * i);
        }
        return int32_t(v);
    }
};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetUp();
    Require(ready);
    if (size < 1) {
        return 0;
    }
    const char* path = "pontivo://fx/fuzz.bin";
    const uint32_t before = g_heap->GetBytesInUse();
    {
        LwkPontivo link(4, 4);
        Require(!link.IsFailed());
        g_env->SetLink(&link);
        Reader in{data, size, 1};
        {
            LwkFile file(path);
            Require(!file.HasError());
            // The caller's buffer with guard bytes on both sides.
            std::vector<uint8_t> caller(kGuardBytes * 2 + 256, kGuard);
            size_t writable = 0; // bytes of the caller's buffer the pending request may write
            while (in.Has(11)) {
                const uint8_t selector = in.Byte();
                const uint8_t caller_size = in.Byte();
                const int32_t second = in.Int();
                const int32_t third = in.Int();
                const uint8_t text_length = in.Byte();
                const size_t take = in.Has(text_length) ? text_length : in.size - in.at;
                std::vector<char> text(reinterpret_cast<const char*>(data + in.at),
                                       reinterpret_cast<const char*>(data + in.at + take));
                in.at += take;
                text.push_back('\0');

                if (!file.IsBusy()) {
                    std::memset(caller.data(), kGuard, caller.size());
                    const bool with_buffer = (selector & 1) != 0 && (selector & 2) != 0;
                    writable = with_buffer ? caller_size : 0;
                    const bool started = (selector & 1) == 0
                                             ? file.GetSizeAsync()
                                             : file.ReadAsync(with_buffer ? caller.data() + kGuardBytes : nullptr, 0,
                                                              caller_size);
                    Require(started);
                } else {
                    Require(!file.GetSizeAsync() && !file.ReadAsync(nullptr, 0, 0));
                }
                link.GetSendBuffer()->ClearMessages();

                static const int32_t kIds[] = {LWK_PONTIVO_SIZE_REPLY, LWK_PONTIVO_DATA_REPLY, 1499, 2309};
                const int32_t id = kIds[(selector >> 3) & 3];
                LwVariant value;
                if (id == LWK_PONTIVO_SIZE_REPLY) {
                    value.SetInt(second & 0xFFFF); // loaded sizes of up to 64 KiB
                } else {
                    value.SetString(text.data());
                }
                const LwVariant zero(int32_t(0));
                link.GetReceiveBuffer()->PushMessage(LWK_PONTIVO_KIND_REPLY, id, 0,
                                                     LwVariant((selector & 4) ? "pontivo://other" : path), value,
                                                     LwVariant(third), zero, zero);
                g_env->GetFileServer()->UpdateAll();

                for (size_t i = 0; i < caller.size(); ++i) {
                    Require(caller[i] == kGuard || (i >= kGuardBytes && i < kGuardBytes + writable));
                }
                if (!file.IsBusy()) {
                    Require(file.IsDone());
                    if (file.GetData() != nullptr) {
                        Require(file.GetLoadedSize() > 0);
                        Require(g_heap->GetBlockSize(file.GetData(), nullptr, 0) >= file.GetLoadedSize());
                    }
                }
                if ((data[0] & 1) != 0) {
                    link.GetReceiveBuffer()->ClearMessages();
                }
            }
        }
        g_env->SetLink(nullptr);
    }
    Require(g_heap->GetBytesInUse() == before);
    Require(g_heap->Check(nullptr, 0));
    return 0;
}
