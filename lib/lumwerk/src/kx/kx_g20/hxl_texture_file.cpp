/*
 * Loads texture files into the model library's texture records, one entry or a whole list at a
 * time, and releases them again. A file is read completely into memory, its header is copied into
 * the record, and the data behind the header goes to kxCreateTexture with the options the entry's
 * flags allow. The directory prefix is shared state and applies to the loads that follow its
 * setting.
 */
#include "kx/kx_g20/hxl_texture_file.h"

#include "kx/kx_g20/hxl_shader_cache.h"
#include "oxmere/ox_base.h"
#include "oxmere/ox_memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

char g_textureDir[HXL_PATH_MAX] = "";

constexpr uint32_t kTagGbix = OX_TAG('G', 'B', 'I', 'X');
constexpr size_t kHeaderSize = 64;
constexpr size_t kLongHeaderSize = 2048;

// The whole file, or false when it cannot be opened, sized or read.
bool ReadWhole(const char* name, std::vector<uint32_t>* bytes, size_t* size) {
    // The prefix and the name are joined without a separator; a path that does not fit fails the
    // load.
    char path[HXL_PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s%s", g_textureDir, name);
    if (n < 0 || size_t(n) >= sizeof path) {
        return false;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        length = std::ftell(file);
    }
    bool ok = length >= 0 && length <= long(UINT32_MAX) && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        // Whole words, zero-padded, so that the header copy below never reads past the buffer.
        bytes->assign((size_t(length) + kHeaderSize) / 4 + 1, 0);
        ok = std::fread(bytes->data(), 1, size_t(length), file) == size_t(length);
        *size = size_t(length);
    }
    std::fclose(file);
    return ok;
}

} // namespace

void HxlSetTextureDir(const char* text) {
    g_textureDir[0] = '\0';
    if (text != nullptr) {
        std::snprintf(g_textureDir, sizeof g_textureDir, "%s", text);
    }
}

int HxlLoadTextureFile(kxTextureRecord* record, const HxlTextureFileEntry* entry) {
    if (record == nullptr || entry == nullptr) {
        return -1;
    }
    // Such an entry opens no file: its two option values go into the record without regard to the
    // USE_OPTION flags, and the texture stays null.
    if (entry->flags & HXL_TEXTURE_NO_FILE) {
        record->user_word_a = int32_t(entry->option32);
        record->user_word_b = int32_t(entry->option16);
        record->texture = nullptr;
        return 1;
    }
    std::vector<uint32_t> file;
    size_t size = 0;
    if (entry->fileName == nullptr || !ReadWhole(entry->fileName, &file, &size)) {
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    // A file shorter than the header gets the zero padding behind it as the rest of the header.
    kxSetTextureRecordHeader(record, bytes);
    size_t offset = 0;
    // Without the tag the whole file is texture data from byte 0, and the record gets an all-zero
    // header in place of the bytes copied above.
    if (size >= 4 && OxReadTag(bytes) == kTagGbix) {
        uint32_t position;
        std::memcpy(&position, bytes + 52, 4);
        // The word at byte 52 chooses the header length: non-zero means 64 bytes, zero means 2048.
        offset = position != 0 ? kHeaderSize : kLongHeaderSize;
    } else {
        const unsigned char zeros[kHeaderSize] = {};
        kxSetTextureRecordHeader(record, zeros);
    }
    // Keeps the subtraction below from wrapping: a tagged file of 1000 bytes whose word at 52 is
    // zero is refused, as 1000 is less than 2048.
    if (size < offset) {
        return -1;
    }
    const uint32_t flags = entry->flags;
    // One flag switches off both the preset and the magnification kind; the two option words each
    // need their own flag to be passed on.
    const uint32_t preset = (flags & HXL_TEXTURE_NO_FILTER) ? 0 : entry->preset;
    const uint32_t magnification = (flags & HXL_TEXTURE_NO_FILTER) ? 0 : entry->magnificationKind;
    const int32_t wordA = (flags & HXL_TEXTURE_USE_OPTION32) ? int32_t(entry->option32) : 0;
    const int32_t wordB = (flags & HXL_TEXTURE_USE_OPTION16) ? int32_t(entry->option16) : 0;
    return kxCreateTexture(record, bytes + offset, preset, magnification, wordA, wordB, 1, uint32_t(size - offset));
}

int HxlLoadTextureFiles(kxTextureRecord* records, const HxlTextureListDesc* description) {
    if (records == nullptr || description == nullptr || (description->count > 0 && description->entries == nullptr)) {
        return -1;
    }
    // Stops at the first failure. Records loaded before it keep their textures, so the caller
    // still has to release them.
    for (uint32_t i = 0; i < description->count; ++i) {
        const int result = HxlLoadTextureFile(&records[i], &description->entries[i]);
        if (result < 0) {
            return result;
        }
    }
    return 1;
}

int HxlReleaseTextureFiles(kxTexList* list) {
    // A null list counts as already released.
    if (list == nullptr) {
        return 1;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        const int result = kxReleaseTexture(&list->records[i]);
        if (result < 0) {
            return result;
        }
    }
    return 1;
}
