/*
 * Turns glyph pixels and widths into the byte images of fonts, with header and table words stored
 * low byte first. The glyph-bearing writers start from one common header and send each glyph
 * through ZeFontPackGlyph, which answers an empty vector when the format or the pixel count does
 * not fit; the writers pass such a failure on by leaving their result empty. Pixel values come in
 * ready for the format, and ZeFontValueFromCoverage makes them from 8-bit coverage. Nothing is
 * kept between calls.
 */
#include "zerith/ze_font_writer.h"

#include <cstring>

namespace {

// Stored width of a pixel, not its number of useful bits: 3-bit pixels take a full 4. Each nonzero
// answer divides 8, so a pixel never straddles two bytes.
int32_t BitsPerPixel(int32_t format) {
    switch (format) {
    case ZE_FONT_FORMAT_1BIT:
        return 1;
    case ZE_FONT_FORMAT_2BIT:
        return 2;
    case ZE_FONT_FORMAT_3BIT:
    case ZE_FONT_FORMAT_4BIT:
    case ZE_FONT_FORMAT_LA2:
        return 4;
    case ZE_FONT_FORMAT_LA4:
        return 8;
    default:
        return 0;
    }
}

void Put16(ZeFontBytes* out, size_t offset, uint32_t value) {
    (*out)[offset] = uint8_t(value);
    (*out)[offset + 1] = uint8_t(value >> 8);
}

void Put32(ZeFontBytes* out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*out)[offset + i] = uint8_t(value >> (8 * i));
    }
}

// The header keeps each side in a 16-bit word, so 65535 is the largest that survives Put16.
bool SizeOk(int32_t width, int32_t height) {
    return width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF;
}

// The 32-byte header of a glyph-bearing source: size words and format.
ZeFontBytes Header(int32_t width, int32_t height, int32_t format) {
    ZeFontBytes out(ZE_FONT_HEADER_BYTES, 0);
    Put16(&out, ZE_FONT_OFFSET_HEIGHT, uint32_t(height));
    Put16(&out, ZE_FONT_OFFSET_WIDTH, uint32_t(width));
    Put32(&out, ZE_FONT_OFFSET_FORMAT, uint32_t(format));
    return out;
}

bool Append(ZeFontBytes* out, int32_t format, int32_t width, int32_t height, const ZeFontPixels& pixels) {
    const ZeFontBytes glyph = ZeFontPackGlyph(format, width, height, pixels);
    if (glyph.empty()) {
        return false;
    }
    out->insert(out->end(), glyph.begin(), glyph.end());
    return true;
}

// A glyph block and its (code, offset) entries for `glyphs` in map order.
bool WriteEntries(int32_t width, int32_t height, int32_t format,
                  const std::map<uint16_t, ZeFontPixels>& glyphs, ZeFontBytes* block,
                  std::map<uint16_t, uint32_t>* offsets) {
    *block = Header(width, height, format);
    for (const auto& glyph : glyphs) {
        (*offsets)[glyph.first] = uint32_t(block->size() - ZE_FONT_GLYPH_BIAS);
        if (!Append(block, format, width, height, glyph.second)) {
            return false;
        }
    }
    return true;
}

} // namespace

ZeFontBytes ZeFontPackGlyph(int32_t format, int32_t width, int32_t height, const ZeFontPixels& pixels) {
    const size_t bytes = ZeFontGlyphBytes(format, width, height);
    if (bytes == 0 || pixels.size() != size_t(width) * size_t(height)) {
        return {};
    }
    const int32_t bits = BitsPerPixel(format);
    const uint32_t mask = (1u << bits) - 1;
    ZeFontBytes out(bytes, 0);
    // Pixels run on as one bit stream, highest bits first, with no padding at row ends. With 2
    // bits, pixel 5 starts at bit 10, so it goes into byte 1 with a shift of 8 - 2 - 2 = 4.
    for (size_t i = 0; i < pixels.size(); ++i) {
        const size_t bit = i * size_t(bits);
        const int shift = 8 - bits - int(bit % 8);
        // The mask keeps an oversized value from spilling into its neighbours; the OR relies on
        // the buffer starting as zeros.
        out[bit / 8] = uint8_t(out[bit / 8] | ((pixels[i] & mask) << shift));
    }
    return out;
}

uint8_t ZeFontValueFromCoverage(int32_t format, uint8_t coverage) {
    // Rounds to the nearest of 16 levels, 17 apart: 128 gives 136 / 17 = 8, and 255 gives 15.
    const int32_t alpha = (coverage + 8) / 17; // 0-15
    switch (format) {
    case ZE_FONT_FORMAT_1BIT:
        return coverage >= 128 ? 1 : 0;
    case ZE_FONT_FORMAT_2BIT:
    case ZE_FONT_FORMAT_LA2: {
        const uint8_t value = uint8_t((coverage * 3 + 127) / 255);
        // The shift binds before the OR, so LA2 holds 3 in its upper two bits and the level in its
        // lower two: level 2 becomes 14.
        return format == ZE_FONT_FORMAT_LA2 ? uint8_t(3 << 2 | value) : value;
    }
    case ZE_FONT_FORMAT_3BIT: {
        static const int32_t kAlpha[8] = {0, 3, 5, 7, 9, 11, 13, 15};
        uint8_t best = 0;
        for (uint8_t v = 1; v < 8; ++v) {
            const int32_t d = kAlpha[v] - alpha;
            const int32_t e = kAlpha[best] - alpha;
            // Only a strictly nearer entry wins, so a tie stays with the lower index: alpha 4 lies
            // between 3 and 5 and gives 1.
            if (d * d < e * e) {
                best = v;
            }
        }
        return best;
    }
    case ZE_FONT_FORMAT_4BIT:
        return uint8_t(alpha);
    case ZE_FONT_FORMAT_LA4:
        // Here the level sits in the upper half and 15 in the lower, the reverse of LA2: coverage
        // 128 gives 0x8F.
        return uint8_t(alpha << 4 | 15);
    default:
        return 0;
    }
}

// Cells lie in code order from 32, so no lookup table is needed: code 65 is cell 33. A code
// missing from the map keeps a zeroed cell, but one code out of range or one glyph of the wrong
// size empties the whole result.
ZeFontBytes ZeFontWriteSingle(const ZeFontSingleDesc& desc) {
    const size_t glyph_bytes = ZeFontGlyphBytes(desc.format, desc.cell_width, desc.cell_height);
    if (!SizeOk(desc.cell_width, desc.cell_height) || glyph_bytes == 0) {
        return {};
    }
    const int32_t count = desc.full_set ? 224 : 96;
    ZeFontBytes out = Header(desc.cell_width, desc.cell_height, desc.format);
    Put16(&out, ZE_FONT_OFFSET_FLAGS, desc.full_set ? ZE_FONT_FLAG_FULL_SET : 0);
    out.resize(out.size() + glyph_bytes * size_t(count), 0);
    for (const auto& glyph : desc.glyphs) {
        if (glyph.first < 32 || glyph.first >= 32 + count) {
            return {};
        }
        const ZeFontBytes packed =
            ZeFontPackGlyph(desc.format, desc.cell_width, desc.cell_height, glyph.second);
        if (packed.empty()) {
            return {};
        }
        std::memcpy(&out[ZE_FONT_HEADER_BYTES + size_t(glyph.first - 32) * glyph_bytes], packed.data(),
                    packed.size());
    }
    return out;
}

ZeFontBytes ZeFontWriteWidthTable(const std::vector<uint8_t>& widths) {
    ZeFontBytes out(ZE_FONT_WIDTH_TABLE_HEADER, 0);
    out[0] = 'Z';
    out[1] = 'F';
    out[2] = 'P';
    out[3] = 'R';
    Put32(&out, 8, ZE_FONT_WIDTH_TABLE_HEADER);
    out.insert(out.end(), widths.begin(), widths.end());
    return out;
}

// Success shows in a non-empty font, which is set last; on failure all three parts come back
// empty.
ZeFontDoubleData ZeFontWriteDouble(const ZeFontDoubleDesc& desc) {
    ZeFontDoubleData result;
    const size_t glyph_bytes = ZeFontGlyphBytes(desc.format, desc.glyph_width, desc.glyph_height);
    if (!SizeOk(desc.glyph_width, desc.glyph_height) || glyph_bytes == 0) {
        return result;
    }
    // Glyph numbers of the three ranges, and the extra glyphs.
    std::map<uint32_t, const ZeFontPixels*> ranges[3];
    std::map<uint16_t, ZeFontPixels> extra;
    for (const auto& glyph : desc.glyphs) {
        const uint32_t c = glyph.first;
        const uint32_t lead = c >> 8;
        const uint32_t trail = c & 0xFF;
        if (c >= 0x8140 && c < 0x83A0) {
            // Each lead byte spans 192 numbers, for trail bytes 0x40 to 0xFF: 0x8140 is 0 and
            // 0x8240 is 192.
            ranges[0][(lead - 0x81) * 192 + trail - 0x40] = &glyph.second;
        } else if (c >= 0x8890 && c < 0x9000) {
            // The constant is 0x88 * 192 + 0x90, which makes 0x8890 number 0; 0x88FF is 111 and
            // 0x8940 follows as 112.
            ranges[1][lead * 192 + trail - 26256] = &glyph.second;
        } else if (c >= 0x9040 && c < 0x9880) {
            ranges[2][lead * 192 + trail - 27712] = &glyph.second;
        } else {
            extra[glyph.first] = glyph.second;
        }
    }
    ZeFontBytes font = Header(desc.glyph_width, desc.glyph_height, desc.format);
    for (int range = 0; range < 3; ++range) {
        const size_t start = font.size();
        // The first range starts right behind the header, so only the other two need a stored
        // offset. It is written even when the range is empty.
        if (range == 1) {
            Put32(&font, ZE_FONT_OFFSET_KANJI1, uint32_t(start));
        } else if (range == 2) {
            Put32(&font, ZE_FONT_OFFSET_KANJI2, uint32_t(start));
        }
        if (ranges[range].empty()) {
            continue;
        }
        // Sized by the highest number present; absent glyphs below it stay zeroed.
        font.resize(start + (size_t(ranges[range].rbegin()->first) + 1) * glyph_bytes, 0);
        for (const auto& glyph : ranges[range]) {
            const ZeFontBytes packed =
                ZeFontPackGlyph(desc.format, desc.glyph_width, desc.glyph_height, *glyph.second);
            if (packed.empty()) {
                return result;
            }
            std::memcpy(&font[start + size_t(glyph.first) * glyph_bytes], packed.data(), packed.size());
        }
    }
    if (!extra.empty()) {
        std::map<uint16_t, uint32_t> offsets;
        if (!WriteEntries(desc.glyph_width, desc.glyph_height, desc.format, extra, &result.extra_block,
                          &offsets)) {
            result.extra_block.clear();
            return result;
        }
        result.extra_table.assign(ZE_FONT_EXTRA_TABLE_HEADER + offsets.size() * 8, 0);
        Put32(&result.extra_table, 4, uint32_t(offsets.size() * 8));
        size_t at = ZE_FONT_EXTRA_TABLE_HEADER;
        for (const auto& entry : offsets) {
            Put32(&result.extra_table, at, entry.first);
            Put32(&result.extra_table, at + 4, entry.second);
            at += 8;
        }
    }
    result.font = std::move(font);
    return result;
}

ZeFontHashedData ZeFontWriteHashed(const ZeFontHashedDesc& desc) {
    ZeFontHashedData result;
    // Code 0 is refused because an entry of zeros closes a bucket's run.
    if (!SizeOk(desc.glyph_width, desc.glyph_height) || desc.bucket_count == 0 ||
        desc.bucket_count > 0x10000 || desc.glyphs.count(0) != 0) {
        return result;
    }
    ZeFontBytes block;
    std::map<uint16_t, uint32_t> offsets;
    if (!WriteEntries(desc.glyph_width, desc.glyph_height, desc.format, desc.glyphs, &block, &offsets)) {
        return result;
    }
    // Bucket runs in bucket order, each closed by the entry (0, 0).
    std::vector<uint32_t> buckets(desc.bucket_count);
    std::vector<uint32_t> entries;
    for (uint32_t b = 0; b < desc.bucket_count; ++b) {
        // Index of the bucket's first entry, counted in pairs. With two buckets and codes 1, 2 and
        // 3, bucket 0 holds code 2 and its closing entry, so bucket 1 starts at 2.
        buckets[b] = uint32_t(entries.size() / 2);
        for (const auto& entry : offsets) {
            if (entry.first % desc.bucket_count == b) {
                entries.push_back(entry.first);
                entries.push_back(entry.second);
            }
        }
        // An empty bucket still gets its closing entry, so a search there ends at once.
        entries.push_back(0);
        entries.push_back(0);
    }
    const size_t bucket_offset = ZE_FONT_HASH_TABLE_HEADER;
    ZeFontBytes table(bucket_offset + buckets.size() * 4 + entries.size() * 4, 0);
    Put32(&table, 8, uint32_t(bucket_offset));
    Put32(&table, 16, desc.bucket_count);
    Put32(&table, 20, uint32_t(entries.size() * 4));
    size_t at = bucket_offset;
    for (uint32_t index : buckets) {
        Put32(&table, at, index);
        at += 4;
    }
    for (uint32_t word : entries) {
        Put32(&table, at, word);
        at += 4;
    }
    result.glyph_block = std::move(block);
    result.table = std::move(table);
    return result;
}
