// Image files by kind: telling the kind, checking that the file holds all its pixel data,
// the image information of every kind, decoding dispatch, and our BMP writer.
#include "image_stb.h"
#include "platform/gfx_image.h"

#include <cstdint>
#include <cstring>

namespace plat {
namespace {

// Returned by KindOf and CheckDecodable in place of a kGfxImageFile value. Callers detect failure
// by comparing with it, so it must differ from every real kind.
constexpr uint32_t kKindNone = ~0u;

// Always returns false, so a check can set its message and leave in one statement. Only the
// pointer is stored, so `text` must outlive the call, as the string literals passed here do. A
// null `reason` is allowed and drops the message.
bool Fail(const char** reason, const char* text) {
    if (reason) {
        *reason = text;
    }
    return false;
}

// Builds the value byte by byte, so `p` needs no alignment and the host's byte order does not
// matter: 0x34 0x12 gives 0x1234. The caller must have checked that two bytes are there.
uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}
// PNG lengths are big-endian, unlike the BMP and TGA fields. Each byte is widened to unsigned
// before the shift, because a byte of 0x80 or more shifted by 24 as an int would not fit.
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// CheckPng relies on the size test here: it starts at offset 8 and subtracts that from the size.
bool IsPng(const uint8_t* b, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kSignature && std::memcmp(b, kSignature, sizeof kSignature) == 0;
}

// The third byte is the 0xFF that opens the next marker, so a match also means CheckJpeg can start
// at offset 2.
bool IsJpeg(const uint8_t* b, size_t size) {
    return size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// Two bytes are enough to choose this kind; CheckBmp does its own size test before it reads the
// header.
bool IsBmp(const uint8_t* b, size_t size) {
    return size >= 2 && b[0] == 'B' && b[1] == 'M';
}

// TGA has no signature: the header's colour-map type, image type and depths must make sense.
bool IsTga(const uint8_t* b, size_t size) {
    // 18 bytes is the fixed TGA header; CheckTga reads its fields without testing the size again.
    if (size < 18) {
        return false;
    }
    const uint8_t map_type = b[1];
    const uint8_t image_type = b[2];
    const uint8_t map_depth = b[7];
    const uint32_t width = Le16(b + 12);
    const uint32_t height = Le16(b + 14);
    const uint8_t depth = b[16];
    if (width == 0 || height == 0) {
        return false;
    }
    // A colour-mapped image is type 1, or 9 when run-length packed. Its `depth` is the width of an
    // index, while `map_depth` is the width of a palette entry.
    if (map_type == 1) {
        const bool mapped = image_type == 1 || image_type == 9;
        const bool map_depth_ok =
            map_depth == 8 || map_depth == 15 || map_depth == 16 || map_depth == 24 || map_depth == 32;
        return mapped && map_depth_ok && (depth == 8 || depth == 16);
    }
    if (map_type != 0) {
        return false;
    }
    const bool truecolour = image_type == 2 || image_type == 3 || image_type == 10 || image_type == 11;
    // Together with the mapped case this limits the depth to 8 to 32 bits, so the bytes per pixel
    // that CheckTga divides by are 1 to 4 and never zero.
    return truecolour && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

// Kinds with a signature are tried first and TGA last, since its test only asks for plausible
// header values and could claim another kind's bytes. `b` must not be null; the callers test that.
uint32_t KindOf(const uint8_t* b, size_t size) {
    if (GfxImageIsDds(b, size)) {
        return kGfxImageFileDds;
    }
    if (IsPng(b, size)) {
        return kGfxImageFilePng;
    }
    if (IsJpeg(b, size)) {
        return kGfxImageFileJpg;
    }
    if (IsBmp(b, size)) {
        return kGfxImageFileBmp;
    }
    if (IsTga(b, size)) {
        return kGfxImageFileTga;
    }
    return kKindNone;
}

// A PNG file is the signature and whole chunks from IHDR to IEND.
bool CheckPng(const uint8_t* b, size_t size, const char** reason) {
    size_t at = 8;
    bool first = true;
    for (;;) {
        // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. `at` never
        // passes `size`, so the subtraction cannot wrap.
        if (size - at < 12) {
            return Fail(reason, "truncated PNG chunk");
        }
        const uint32_t length = Be32(b + at);
        if (length > 0x7FFFFFFFu) {
            return Fail(reason, "bad PNG chunk length");
        }
        // The data length is compared with what is left instead of being added to `at`, so a huge
        // length cannot overflow the test.
        if (size - at - 12 < length) {
            return Fail(reason, "truncated PNG chunk");
        }
        const uint8_t* type = b + at + 4;
        if (first && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) {
            return Fail(reason, "PNG does not start with its header chunk");
        }
        first = false;
        // The walk ends at the first IEND; bytes after it are not looked at.
        if (std::memcmp(type, "IEND", 4) == 0) {
            return true;
        }
        // The header chunk has 13 data bytes, so the first step goes from 8 to 8 + 12 + 13 = 33.
        at += 12 + size_t(length);
    }
}

// What a JPEG file's segments define and use so far.
struct JpegTables {
    // Indexed by the 4-bit slot number in the file, hence 16 entries: masking with 15 keeps every
    // index in range.
    bool quant[16] = {};
    bool huffman[2][16] = {}; // DC, AC
    bool framed = false;
    bool progressive = false;
    uint32_t components = 0;
    uint8_t id[4] = {};
    // The quantisation table slot each component names in the frame header. Whether that table
    // exists is checked at the scan, since it may be defined after the frame.
    uint8_t quant_of[4] = {};
    bool covered[4] = {}; // baseline: in a scan; progressive: in a first DC scan
};

bool IsFrameMarker(uint8_t m) {
    // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) lie inside the
    // frame marker range but do not start a frame.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Reads the table and frame segments and checks that every scan uses only tables defined before
// it, and that every component gets data. The decoder keeps its tables in memory it does not
// clear: a table it never read would give pixels of whatever that memory held.
bool ReadJpegSegment(uint8_t marker, const uint8_t* seg, size_t length, JpegTables* t, const char** reason) {
    // One segment may hold several tables back to back. Each is a byte of precision and slot, then
    // 64 values of one or two bytes, so 65 or 129 bytes in all.
    if (marker == 0xDB) {
        for (size_t k = 0; k < length;) {
            const uint32_t precision = seg[k] >> 4;
            const size_t bytes = 1 + 64 * (precision ? 2 : 1);
            if (precision > 1 || length - k < bytes) {
                return Fail(reason, "bad JPEG quantisation table");
            }
            t->quant[seg[k] & 15] = true;
            k += bytes;
        }
    } else if (marker == 0xC4) {
        for (size_t k = 0; k < length;) {
            // A table opens with 17 bytes: class and slot, then the number of codes for each
            // length from 1 to 16. One symbol byte per code follows, so a table of 12 codes takes
            // 29 bytes. This test also keeps the later `length - k - 17` from wrapping.
            if (length - k < 17) {
                return Fail(reason, "bad JPEG Huffman table");
            }
            size_t codes = 0;
            for (int n = 1; n <= 16; ++n) {
                codes += seg[k + size_t(n)];
            }
            const uint32_t table_class = seg[k] >> 4;
            if (table_class > 1 || length - k - 17 < codes) {
                return Fail(reason, "bad JPEG Huffman table");
            }
            t->huffman[table_class][seg[k] & 15] = true;
            k += 17 + codes;
        }
    } else if (IsFrameMarker(marker)) {
        if (t->framed) {
            return Fail(reason, "JPEG with more than one frame");
        }
        // Six fixed bytes end with the component count, then come three bytes per component: id,
        // sampling, table slot. Three components need 15 bytes. The limit of 4 matches the arrays
        // in JpegTables.
        if (length < 6 || seg[5] < 1 || seg[5] > 4 || length < 6 + size_t(seg[5]) * 3) {
            return Fail(reason, "bad JPEG frame header");
        }
        t->framed = true;
        t->progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        t->components = seg[5];
        for (uint32_t c = 0; c < t->components; ++c) {
            t->id[c] = seg[6 + c * 3];
            t->quant_of[c] = seg[8 + c * 3] & 15;
        }
    } else if (marker == 0xDA) {
        if (!t->framed) {
            return Fail(reason, "JPEG scan before its frame header");
        }
        // The count byte, two bytes per component and three closing bytes make 4 + 2 * count; with
        // one component the last byte read is seg[5].
        if (length < 1 || seg[0] < 1 || seg[0] > 4 || length < 4 + size_t(seg[0]) * 2) {
            return Fail(reason, "bad JPEG scan header");
        }
        const uint32_t count = seg[0];
        const uint32_t spectral_start = seg[1 + count * 2];
        const uint32_t high_bit = seg[3 + count * 2] >> 4;
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t id = seg[1 + k * 2];
            const uint8_t dc = seg[2 + k * 2] >> 4;
            const uint8_t ac = seg[2 + k * 2] & 15;
            uint32_t c = 0;
            // The search stops at the first match. If two components share an id, the second is
            // never marked as covered and CheckJpeg refuses the file at the end marker.
            while (c < t->components && t->id[c] != id) {
                ++c;
            }
            if (c == t->components) {
                return Fail(reason, "JPEG scan of a component not in the frame");
            }
            // A baseline scan needs both tables. A progressive scan starting at coefficient 0
            // needs the DC table only on its first pass (high bit 0), as refinement passes store
            // plain bits; one starting above 0 needs the AC table alone.
            bool needs_dc = !t->progressive || (spectral_start == 0 && high_bit == 0);
            bool needs_ac = !t->progressive || spectral_start > 0;
            if (!t->quant[t->quant_of[c]] || (needs_dc && !t->huffman[0][dc]) ||
                (needs_ac && !t->huffman[1][ac])) {
                return Fail(reason, "JPEG scan uses an undefined table");
            }
            // Progressive AC scans and DC refinements do not count as coverage, so a component
            // that only has those is still refused at the end marker.
            if (!t->progressive || (spectral_start == 0 && high_bit == 0)) {
                t->covered[c] = true;
            }
        }
    }
    return true;
}

// A JPEG file runs from its start marker through marker segments and entropy-coded scans to
// its end marker.
bool CheckJpeg(const uint8_t* b, size_t size, const char** reason) {
    JpegTables tables;
    size_t at = 2;
    for (;;) {
        if (at >= size || b[at] != 0xFF) {
            return Fail(reason, at >= size ? "truncated JPEG: no end marker" : "bad JPEG marker");
        }
        // Any number of 0xFF bytes may come before the marker code, so the run is skipped and the
        // next byte is the code.
        while (at < size && b[at] == 0xFF) {
            ++at; // fill bytes
        }
        if (at >= size) {
            return Fail(reason, "truncated JPEG: no end marker");
        }
        const uint8_t marker = b[at++];
        if (marker == 0xD9) {
            if (!tables.framed) {
                return Fail(reason, "JPEG without a frame header");
            }
            // Coverage can only be judged here, because the components may be spread over several
            // scans.
            for (uint32_t c = 0; c < tables.components; ++c) {
                if (!tables.covered[c]) {
                    return Fail(reason, "JPEG component without scan data");
                }
            }
            return true;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // no length
        }
        if (marker == 0x00 || marker == 0xD8) {
            return Fail(reason, "bad JPEG marker");
        }
        if (size - at < 2) {
            return Fail(reason, "truncated JPEG segment");
        }
        // The length counts its own two bytes. Values below 2 are refused first, so `length - 2`
        // cannot wrap when the payload is passed on.
        const size_t length = (size_t(b[at]) << 8) | b[at + 1];
        if (length < 2) {
            return Fail(reason, "bad JPEG segment length");
        }
        if (size - at < length) {
            return Fail(reason, "truncated JPEG segment");
        }
        if (!ReadJpegSegment(marker, b + at + 2, length - 2, &tables, reason)) {
            return false;
        }
        at += length;
        if (marker == 0xDA) {
            // Entropy-coded data up to the next marker other than a stuffed zero or a restart.
            for (;;) {
                // Two bytes are needed to tell a marker from data. The loop moves one byte at a
                // time, so in FF FF D9 the first pair is passed over and the second stops it. It
                // leaves `at` on the 0xFF, where the outer loop expects a marker.
                if (size - at < 2) {
                    return Fail(reason, "truncated JPEG: no end marker");
                }
                const uint8_t next = b[at + 1];
                if (b[at] == 0xFF && next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) {
                    break;
                }
                ++at;
            }
        }
    }
}

// A BMP file holds its whole pixel array (rows padded to 4 bytes) from the data offset on.
bool CheckBmp(const uint8_t* b, size_t size, const char** reason) {
    if (size < 18) {
        return Fail(reason, "truncated BMP header");
    }
    const uint32_t data_offset = Le32(b + 10);
    const uint32_t header_size = Le32(b + 14);
    if (header_size != 12 && header_size != 40 && header_size != 56 && header_size != 108 &&
        header_size != 124) {
        return Fail(reason, "unsupported BMP header");
    }
    if (size - 14 < header_size) {
        return Fail(reason, "truncated BMP header");
    }
    uint64_t width;
    uint64_t height;
    uint32_t bits;
    // The 12-byte header has 16-bit unsigned sizes and no compression field; the longer ones have
    // signed 32-bit sizes.
    if (header_size == 12) {
        width = Le16(b + 18);
        height = Le16(b + 20);
        bits = Le16(b + 24);
    } else {
        const int32_t w = int32_t(Le32(b + 18));
        const int32_t h = int32_t(Le32(b + 22));
        if (w <= 0 || h == 0 || h == INT32_MIN) {
            return Fail(reason, "bad BMP size");
        }
        width = uint64_t(w);
        // A negative height means rows stored from the top; only its magnitude matters for the
        // size. It is widened before the sign is changed.
        height = h < 0 ? uint64_t(-int64_t(h)) : uint64_t(h);
        bits = Le16(b + 28);
        const uint32_t compression = Le32(b + 30);
        if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) {
            return Fail(reason, "unsupported BMP compression");
        }
    }
    if (width == 0 || height == 0 || width > kGfxImageMaxSide || height > kGfxImageMaxSide) {
        return Fail(reason, "width or height too large");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Fail(reason, "unsupported BMP bit count");
    }
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32
    // * 4 gives 16 bytes. With width and bits at least 1 the result is at least 4, so the division
    // below is never by zero.
    const uint64_t row_bytes = (width * bits + 31) / 32 * 4;
    // The order matters: `size - data_offset` is only formed once the offset is known to lie
    // within the file.
    if (data_offset < 14 + header_size || data_offset > size || (size - data_offset) / row_bytes < height) {
        return Fail(reason, "truncated BMP pixel data");
    }
    if (bits > 8) {
        return true;
    }
    // The decoder takes the palette's length from the gap between the headers and the pixel
    // data (entries of 3 bytes after a 12-byte header, counted as it counts them; else 4) and
    // looks every index up without a bound: an index past the palette is refused.
    const int64_t palette = header_size == 12 ? (int64_t(data_offset) - 14 - 24) / 3
                                              : (int64_t(data_offset) - 14 - int64_t(header_size)) / 4;
    if (palette <= 0 || palette > 256) {
        return Fail(reason, "bad BMP palette");
    }
    // With one entry for every possible index no pixel can fall outside, so the scan over all
    // pixels is skipped.
    if (palette == int64_t(1) << bits) {
        return true;
    }
    const uint32_t mask = (1u << bits) - 1;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = b + data_offset + y * row_bytes;
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t bit = x * bits;
            // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 2 starts at
            // bit 8 and takes byte 1 shifted by 4; x = 3 starts at bit 12 and takes the same byte
            // shifted by 0.
            const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
            if (index >= palette) {
                return Fail(reason, "BMP pixel outside its palette");
            }
        }
    }
    return true;
}

// A TGA file holds every pixel its header announces: packed, or in run-length packets.
bool CheckTga(const uint8_t* b, size_t size, const char** reason) {
    const uint32_t id_length = b[0];
    const bool mapped = b[1] == 1;
    const uint32_t map_first = Le16(b + 3);
    const uint32_t map_length = Le16(b + 5);
    // Rounds up to whole bytes, so a 15-bit entry or pixel takes 2.
    const uint32_t map_entry_bytes = (b[7] + 7u) / 8;
    const uint32_t width = Le16(b + 12);
    const uint32_t height = Le16(b + 14);
    const uint32_t pixel_bytes = (b[16] + 7u) / 8;
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3.
    const bool rle = b[2] >= 8;
    if (width > kGfxImageMaxSide || height > kGfxImageMaxSide) {
        return Fail(reason, "width or height too large");
    }
    // The decoder skips the identification field and, for a mapped image, `map_first` bytes
    // before the colour map.
    uint64_t at = 18 + id_length;
    if (mapped) {
        at += map_first + uint64_t(map_length) * map_entry_bytes;
    }
    const uint64_t pixels = uint64_t(width) * height;
    if (!rle) {
        if (at > size || (size - at) / pixel_bytes < pixels) {
            return Fail(reason, "truncated TGA pixel data");
        }
        return true;
    }
    uint64_t done = 0;
    while (done < pixels) {
        if (at >= size) {
            return Fail(reason, "truncated TGA pixel data");
        }
        const uint8_t packet = b[at++];
        // The low seven bits hold the count less one. With 3-byte pixels, 0x82 is one stored pixel
        // repeated 3 times and needs 3 bytes, while 0x02 is 3 separate pixels and needs 9.
        uint64_t count = (packet & 0x7Fu) + 1u;
        // The last packet may announce more pixels than the image has left. Cutting the count
        // makes `done` end exactly at `pixels` and asks a raw packet only for the bytes still
        // needed.
        if (count > pixels - done) {
            count = pixels - done;
        }
        const uint64_t bytes = (packet & 0x80) ? pixel_bytes : count * pixel_bytes;
        if (size - at < bytes) {
            return Fail(reason, "truncated TGA pixel data");
        }
        at += bytes;
        done += count;
    }
    return true;
}

// The kind of a decodable image with its structure checked; kKindNone with a reason otherwise.
uint32_t CheckDecodable(const uint8_t* b, size_t size, const char** reason) {
    const uint32_t kind = b ? KindOf(b, size) : kKindNone;
    bool ok = false;
    switch (kind) {
    case kGfxImageFilePng:
        ok = CheckPng(b, size, reason);
        break;
    case kGfxImageFileJpg:
        ok = CheckJpeg(b, size, reason);
        break;
    case kGfxImageFileBmp:
        ok = CheckBmp(b, size, reason);
        break;
    case kGfxImageFileTga:
        ok = CheckTga(b, size, reason);
        break;
    // Reached for null bytes, for an unknown kind and also for DDS, which is parsed elsewhere and
    // not decoded by this path.
    default:
        Fail(reason, "not a PNG, TGA, BMP or JPEG image");
        break;
    }
    return ok ? kind : kKindNone;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

} // namespace

// `out` is reset before anything is examined, so refused bytes do not leave values from an earlier
// call in it. DDS is handled first, because CheckDecodable refuses that kind.
bool GfxImageGetInfo(const void* bytes, size_t size, GfxImageInfo* out, const char** reason) {
    if (!out) {
        return Fail(reason, "no output");
    }
    *out = GfxImageInfo{};
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (b && KindOf(b, size) == kGfxImageFileDds) {
        GfxImageDesc desc{};
        if (!GfxDdsParse(b, size, &desc, reason)) {
            return false;
        }
        // A layout without a device format is converted to A8B8G8R8 on its way to the device.
        *out = GfxImageInfo{desc.width,
                            desc.height,
                            1,
                            desc.level_count,
                            desc.format == kGfxImageFmtUnknown ? kGfxImageFmtA8B8G8R8 : desc.format,
                            kGfxImageResourceTexture,
                            kGfxImageFileDds};
        return true;
    }
    const uint32_t kind = CheckDecodable(b, size, reason);
    if (kind == kKindNone) {
        // Replaces the message only when no kind was recognised, because here DDS is accepted too.
        // For a recognised but damaged file the specific reason from its check is kept.
        if (!b || KindOf(b, size) == kKindNone) {
            Fail(reason, "not a DDS, PNG, TGA, BMP or JPEG image");
        }
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (!image_stb::Info(b, size, &width, &height, reason)) {
        return false;
    }
    *out = GfxImageInfo{width, height, 1, 1, kGfxImageFmtA8R8G8B8, kGfxImageResourceTexture, kind};
    return true;
}

bool GfxImageDecode(const void* bytes, size_t size, GfxRgbaImage* out, const char** reason) {
    if (!out) {
        return Fail(reason, "no output");
    }
    *out = GfxRgbaImage{};
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The structure check must come before the load: the decoder does not itself guard against
    // undefined JPEG tables or BMP indices past the palette.
    if (CheckDecodable(b, size, reason) == kKindNone) {
        return false;
    }
    return image_stb::Load(b, size, out, reason);
}

// Narrows GfxImageDecode to two kinds. The kind is tested first, so a valid BMP or JPEG is refused
// before any decoding; the full structure check then happens inside GfxImageDecode.
bool GfxImageDecodePngTga(const void* bytes, size_t size, GfxRgbaImage* out, const char** reason) {
    if (!out) {
        return Fail(reason, "no output");
    }
    *out = GfxRgbaImage{};
    const auto* b = static_cast<const uint8_t*>(bytes);
    const uint32_t kind = b ? KindOf(b, size) : kKindNone;
    if (kind != kGfxImageFilePng && kind != kGfxImageFileTga) {
        return Fail(reason, "not a PNG or TGA image");
    }
    return GfxImageDecode(bytes, size, out, reason);
}

// Writes a 32-bit uncompressed BMP. `pitch_words` is the distance between source rows in 32-bit
// words, not bytes, and may exceed the width. The source must not lie inside `*out`, which is
// cleared and refilled before the pixels are read.
bool GfxBmpWrite(uint32_t width, uint32_t height, const uint32_t* argb_top_down, size_t pitch_words,
                 std::vector<uint8_t>* out) {
    if (!out) {
        return false;
    }
    // Cleared before the arguments are tested, so a refused call leaves an empty vector and not an
    // old image.
    out->clear();
    if (!argb_top_down || width == 0 || height == 0 || width > kGfxImageMaxSide ||
        height > kGfxImageMaxSide || pitch_words < width) {
        return false;
    }
    constexpr size_t kHeaderBytes = 14 + 40;
    // Four bytes a pixel already makes each row a multiple of 4, so no padding is needed. A 2 by 2
    // image takes 54 + 16 = 70 bytes.
    const size_t row_bytes = size_t(width) * 4;
    const size_t data_bytes = row_bytes * height;
    // The zero fill also supplies the header fields not written below, such as the reserved words
    // and the palette counts.
    out->assign(kHeaderBytes + data_bytes, 0);
    uint8_t* h = out->data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, uint32_t(out->size()));
    Put32(h + 10, uint32_t(kHeaderBytes));
    Put32(h + 14, 40);
    Put32(h + 18, width);
    Put32(h + 22, height); // positive: rows stored from the bottom
    Put16(h + 26, 1);      // planes
    Put16(h + 28, 32);     // bits a pixel
    Put32(h + 30, 0);      // no compression
    Put32(h + 34, uint32_t(data_bytes));
    // The field counts pixels per metre: 72 / 0.0254 is about 2834.6, rounded up.
    Put32(h + 38, 2835); // 72 dots an inch
    Put32(h + 42, 2835);
    for (uint32_t row = 0; row < height; ++row) {
        // Turns the top-down source over: with height 3, file row 0 comes from source row 2.
        const uint32_t* source = argb_top_down + size_t(height - 1 - row) * pitch_words;
        uint8_t* dest = h + kHeaderBytes + size_t(row) * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            // Writing the word low byte first stores 0xAARRGGBB as blue, green, red, alpha, the
            // order a 32-bit BMP uses.
            Put32(dest + size_t(x) * 4, source[x]);
        }
    }
    return true;
}

} // namespace plat
