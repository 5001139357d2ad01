/*
 * Wraps AES-CBC in a context and derives AES keys, IVs and an HMAC key from pieces kept in a key
 * file. A context goes through kcsAesInitialize, kcsAesSetKey, the encrypt or decrypt calls and
 * kcsAesFinalize; a step taken too early returns -4. The key getters load the file, XOR three
 * pieces together and wipe their local copy before returning. Another function creates a new key
 * file from random bytes.
 */
#include "kclib/kcs_aes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kclib/kc_debug.h"
#include "platform/crypto.h"
#include "platform/os.h"

int32_t kcsAesReportLevel = 0;

namespace {

// The provider is the library itself: one shared marker stands for an open provider.
uint8_t g_provider_marker = 0;

// Common path of both directions. It returns -3 for bad arguments, -4 without a provider or key
// and -1 when the cipher fails.
int32_t CryptAes(KcsAesContext* context, uint8_t* iv, uint32_t iv_length, const void* input, uint32_t input_length,
                 void* output, uint32_t output_length, uint32_t* written, bool encrypt) {
    if (context == nullptr || iv == nullptr || input == nullptr || output == nullptr)
        return -3;
    if (context->provider == nullptr || context->key == nullptr) {
        KCY_REPORT(kcsAesReportLevel, L"Error: Not initialize\n");
        return -4;
    }
    // The output needs at least as much room as the input, since the length reported on success is
    // the input length.
    if (iv_length != plat::kAesBlockLength || output_length < input_length)
        return -3;
    auto* aes = static_cast<plat::AesCbc*>(context->key);
    const bool ok = encrypt ? plat::AesCbcEncrypt(aes, iv, input, input_length, output)
                            : plat::AesCbcDecrypt(aes, iv, input, input_length, output);
    if (!ok) {
        // The status in this message is a constant and does not come from the cipher call.
        KCY_REPORT(kcsAesReportLevel, L"Error: %s status = 0x%X\n", encrypt ? "BCryptEncrypt" : "BCryptDecrypt",
                   0xC000000Du);
        return -1;
    }
    // The length is optional and is left untouched on failure.
    if (written != nullptr)
        *written = input_length;
    return 0;
}

// Output byte i is the XOR of one byte from each piece, read at i plus that piece's offset and
// wrapped at piece_size. With an offset of 30 and a size of 32, byte 5 reads index 35 % 32 = 3.
void Derive(const uint8_t* const pieces[3], const uint32_t offsets[3], uint32_t piece_size, uint8_t* out,
            uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = pieces[0][(i + offsets[0]) % piece_size] ^ pieces[1][(i + offsets[1]) % piece_size] ^
                 pieces[2][(i + offsets[2]) % piece_size];
}

} // namespace

int32_t kcsAesInitialize(KcsAesContext* context) {
    if (context == nullptr)
        return -3;
    // Wipes the context without destroying a cipher it may hold, so a context in use has to go
    // through kcsAesFinalize first.
    plat::Cleanse(context, sizeof *context);
    context->provider = &g_provider_marker;
    return 0;
}

int32_t kcsAesSetKey(KcsAesContext* context, const uint8_t* key, uint32_t length) {
    if (context == nullptr || key == nullptr)
        return -3;
    if (context->provider == nullptr)
        return -4;
    if (length != plat::kAesKeyLength)
        return -6;
    // Replacing a key destroys the old cipher and clears the pointer first. If creation then
    // fails, the context has no key and encryption returns -4 instead of using a destroyed cipher.
    if (context->key != nullptr) {
        plat::AesCbcDestroy(static_cast<plat::AesCbc*>(context->key));
        context->key = nullptr;
    }
    uint8_t copy[16];
    std::memcpy(copy, key, sizeof copy);
    context->key = plat::AesCbcCreate(copy);
    // Wiped before the result is tested, so success and failure both clear the copy.
    plat::Cleanse(copy, sizeof copy);
    if (context->key == nullptr) {
        KCY_REPORT(kcsAesReportLevel, L"Error: BCryptGenerateSymmetricKey status = 0x%X\n", 0xC0000001u);
        return -1;
    }
    return 0;
}

int32_t kcsAesFinalize(KcsAesContext* context) {
    if (context == nullptr)
        return -3;
    // Clearing the pointer makes a second call harmless. With the provider also cleared, the
    // context must be initialized again before it takes a key.
    if (context->key != nullptr) {
        plat::AesCbcDestroy(static_cast<plat::AesCbc*>(context->key));
        context->key = nullptr;
        plat::Cleanse(context->keyObject, sizeof context->keyObject);
    }
    context->provider = nullptr;
    return 0;
}

int32_t kcsAesEncryptCbc(KcsAesContext* context, uint8_t* iv, uint32_t iv_length, const void* input,
                         uint32_t input_length, void* output, uint32_t output_length, uint32_t* written) {
    return CryptAes(context, iv, iv_length, input, input_length, output, output_length, written, true);
}

int32_t kcsAesDecryptCbc(KcsAesContext* context, uint8_t* iv, uint32_t iv_length, const void* input,
                         uint32_t input_length, void* output, uint32_t output_length, uint32_t* written) {
    return CryptAes(context, iv, iv_length, input, input_length, output, output_length, written, false);
}

// Each piece must hold 32 bytes. Key and IV come from the same pieces and differ through their
// offset tables; both outputs get 16 bytes.
int32_t kcsKeyMakeAesKey(const uint8_t* piece_a, const uint8_t* piece_b, const uint8_t* piece_c, uint8_t* key,
                         uint8_t* iv) {
    if (piece_a == nullptr || piece_b == nullptr || piece_c == nullptr || key == nullptr || iv == nullptr)
        return -3;
    const uint8_t* const pieces[3] = {piece_a, piece_b, piece_c};
    Derive(pieces, KCS_KEY_AES_KEY_OFFSETS, 32, key, 16);
    Derive(pieces, KCS_KEY_AES_IV_OFFSETS, 32, iv, 16);
    return 0;
}

int32_t kcsKeyMakeHmacKey(const uint8_t* piece_a, const uint8_t* piece_b, const uint8_t* piece_c,
                          uint8_t* output) {
    if (piece_a == nullptr || piece_b == nullptr || piece_c == nullptr || output == nullptr)
        return -3;
    const uint8_t* const pieces[3] = {piece_a, piece_b, piece_c};
    // Output and piece size are both 64, so each piece is in effect rotated by its offset and used
    // in full.
    Derive(pieces, KCS_KEY_HMAC_OFFSETS, 64, output, 64);
    return 0;
}

// A non-empty environment variable wins over the state directory. An empty result means that no
// path is known.
void kcsKeyFilePath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    const char* named = getenv("VELOTREK_KEY_FILE");
    std::string path;
    if (named != nullptr && named[0] != 0) {
        path = named;
    } else {
        const std::string state = plat::StateDirectory();
        if (!state.empty())
            path = state + "/keys/platform.keys";
    }
    // A path that does not fit becomes empty rather than cut, since a cut path could name another
    // file. A size of 10 takes at most 9 characters.
    std::snprintf(buffer, size, "%s", path.size() < size ? path.c_str() : "");
}

int32_t kcsKeyParseFile(const void* data, size_t size, KcsKeyPieces* pieces) {
    if (data == nullptr || pieces == nullptr || size != KCS_KEY_FILE_SIZE)
        return -1;
    // The struct's memory layout is the file format, so moving its fields changes how existing
    // files are read.
    std::memcpy(pieces, data, KCS_KEY_FILE_SIZE);
    return 0;
}

int32_t kcsKeyLoadPieces(KcsKeyPieces* pieces) {
    if (pieces == nullptr)
        return -1;
    char path[1024];
    kcsKeyFilePath(path, sizeof path);
    if (path[0] == 0)
        return -1;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        KCY_REPORT(kcsAesReportLevel, L"Error: key file %s cannot be opened.\n", path);
        return -1;
    }
    struct stat info {};
    // The extra byte exposes a file that is too long: it brings the total to 385, which the size
    // check refuses.
    uint8_t bytes[KCS_KEY_FILE_SIZE + 1];
    int32_t result = -1;
    // Tests the opened descriptor, so the checks concern the very file that is read. Group or
    // other permissions are refused: mode 0600 passes, 0640 does not.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0) {
        size_t total = 0;
        // read may return fewer bytes than asked for, so it repeats until end of file, an error or
        // a full buffer. The total then decides.
        for (;;) {
            const ssize_t got = read(fd, bytes + total, sizeof bytes - total);
            if (got <= 0)
                break;
            total += static_cast<size_t>(got);
            if (total == sizeof bytes)
                break;
        }
        result = kcsKeyParseFile(bytes, total, pieces);
    }
    close(fd);
    plat::Cleanse(bytes, sizeof bytes);
    if (result != 0)
        KCY_REPORT(kcsAesReportLevel, L"Error: key file %s is not a private file of 384 bytes.\n", path);
    return result;
}

int32_t kcsKeyWriteNewFile(const char* path) {
    if (path == nullptr || path[0] == 0)
        return -1;
    uint8_t bytes[KCS_KEY_FILE_SIZE];
    if (!plat::RandomBytes(bytes, sizeof bytes))
        return -1;
    // The data goes to a neighbouring file that is renamed when complete, so path never shows a
    // half-written key file. An existing file at path is replaced.
    const std::string temporary = std::string(path) + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    int32_t result = -1;
    if (fd >= 0) {
        // The mode given to open applies just to a newly created file, so fchmod also covers a
        // leftover temporary one. The data is synced before the rename.
        const bool written = fchmod(fd, 0600) == 0 && write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes) &&
                             fsync(fd) == 0;
        close(fd);
        if (written && rename(temporary.c_str(), path) == 0)
            result = 0;
        else
            unlink(temporary.c_str());
    }
    plat::Cleanse(bytes, sizeof bytes);
    return result;
}

int32_t kcsKeyGetImageKey(uint8_t* key, uint8_t* iv) {
    KcsKeyPieces pieces;
    int32_t result = kcsKeyLoadPieces(&pieces);
    if (result == 0)
        result = kcsKeyMakeAesKey(pieces.image[0], pieces.image[1], pieces.image[2], key, iv);
    // Runs after a failed load too, as do the wipes in the other two getters.
    plat::Cleanse(&pieces, sizeof pieces);
    return result == 0 ? 0 : -1;
}

int32_t kcsKeyGetListKey(uint8_t* key, uint8_t* iv) {
    KcsKeyPieces pieces;
    int32_t result = kcsKeyLoadPieces(&pieces);
    if (result == 0)
        result = kcsKeyMakeAesKey(pieces.list[0], pieces.list[1], pieces.list[2], key, iv);
    plat::Cleanse(&pieces, sizeof pieces);
    return result == 0 ? 0 : -1;
}

// The output must have room for 64 bytes. Failures are reported as -1, whatever code the inner
// call gave.
int32_t kcsKeyGetSignKey(uint8_t* output) {
    KcsKeyPieces pieces;
    int32_t result = kcsKeyLoadPieces(&pieces);
    if (result == 0)
        result = kcsKeyMakeHmacKey(pieces.sign[0], pieces.sign[1], pieces.sign[2], output);
    plat::Cleanse(&pieces, sizeof pieces);
    return result == 0 ? 0 : -1;
}
