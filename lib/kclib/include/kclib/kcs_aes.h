// kcsAes and kcsKey: AES-128-CBC without padding for the application-image code, the
// derivation of working keys from three pieces, and the key file that holds the pieces.
//
// Contract
// - A KcsAesContext goes zeroed -> initialised (kcsAesInitialize) -> keyed (kcsAesSetKey) ->
//   zeroed (kcsAesFinalize, which cleanses the key). Every caller finalises on every path.
// - Encrypt and decrypt run over whole 16-byte blocks, update the caller's 16-byte IV to the
//   last cipher block (consecutive calls continue one chain) and report the bytes produced.
//   Results: 0; -3 null pointer, an IV length other than 16 or an output shorter than the
//   input; -4 no provider or no key; -6 key length other than 16 (an installed key stays); -1
//   cipher failure.
// - Each derived byte is the exclusive-or of one byte of each piece, at the piece's fixed offset
//   from the output position, modulo the piece size (the offsets below).
// - No key is part of the program: the pieces come from the key file named by
//   VELOTREK_KEY_FILE, else "<state dir>/keys/platform.keys". The file holds exactly 384 bytes:
//   the image pieces (3 x 32), the list pieces (3 x 32), the signature pieces (3 x 64). A file
//   that is missing, of another length, or readable or writable by others than its owner is
//   refused, and then every derivation fails (-1).
// - Thread safe over distinct contexts.
#pragma once

#include <cstddef>
#include <cstdint>

extern int32_t kcsAesReportLevel;

struct KcsAesContext {
    void* provider;
    void* key;
    uint8_t keyObject[1024];
};

int32_t kcsAesInitialize(KcsAesContext* context);
int32_t kcsAesSetKey(KcsAesContext* context, const uint8_t* key, uint32_t length);
int32_t kcsAesFinalize(KcsAesContext* context);
int32_t kcsAesEncryptCbc(KcsAesContext* context, uint8_t* iv, uint32_t iv_length, const void* input,
                         uint32_t input_length, void* output, uint32_t output_length, uint32_t* written);
int32_t kcsAesDecryptCbc(KcsAesContext* context, uint8_t* iv, uint32_t iv_length, const void* input,
                         uint32_t input_length, void* output, uint32_t output_length, uint32_t* written);

// Offsets of each piece (A, B, C) for the key, the IV and the 64-byte signature key.
constexpr uint32_t KCS_KEY_AES_KEY_OFFSETS[3] = {5, 13, 27};
constexpr uint32_t KCS_KEY_AES_IV_OFFSETS[3] = {21, 29, 11};
constexpr uint32_t KCS_KEY_HMAC_OFFSETS[3] = {11, 38, 57};

// Three 32-byte pieces -> 16-byte key and 16-byte IV; -3 for a null pointer.
int32_t kcsKeyMakeAesKey(const uint8_t* piece_a, const uint8_t* piece_b, const uint8_t* piece_c, uint8_t* key,
                         uint8_t* iv);
// Three 64-byte pieces -> 64 bytes; -3 for a null pointer.
int32_t kcsKeyMakeHmacKey(const uint8_t* piece_a, const uint8_t* piece_b, const uint8_t* piece_c,
                          uint8_t* output);

constexpr size_t KCS_KEY_FILE_SIZE = 384;

struct KcsKeyPieces {
    uint8_t image[3][32];
    uint8_t list[3][32];
    uint8_t sign[3][64];
};
static_assert(sizeof(KcsKeyPieces) == KCS_KEY_FILE_SIZE, "key file layout");

// The path of the key file (empty when the state directory cannot be used).
void kcsKeyFilePath(char* buffer, size_t size);
// Splits the bytes of a key file; -1 for any length but 384.
int32_t kcsKeyParseFile(const void* data, size_t size, KcsKeyPieces* pieces);
// Reads the key file; -1 (with a report) when it cannot be used. The caller cleanses `pieces`.
int32_t kcsKeyLoadPieces(KcsKeyPieces* pieces);
// Writes a fresh key file from random bytes (mode 0600, replacing one in one step); -1 on
// failure. For the key tool.
int32_t kcsKeyWriteNewFile(const char* path);

// The image key and IV, and the list key and IV, derived from the key file; -1 without one.
int32_t kcsKeyGetImageKey(uint8_t* key, uint8_t* iv);
int32_t kcsKeyGetListKey(uint8_t* key, uint8_t* iv);
int32_t kcsKeyGetSignKey(uint8_t* output);
