// What the frame builder needs of a body's text: the frame delimiters, a
// one-pass copy of ASCII text that finds them, and the UTF-8 size of the rest.
#pragma once

#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zr {

// The frame delimiters of the cutter's protocol: a body that holds either
// cannot be framed, since the cutter would end the frame there.
constexpr char FrameStart = '\x02';
constexpr char FrameEnd = '\x03';

// Result of narrowAscii.
struct AsciiCopy
{
    // Units copied: the whole text when it is ASCII without delimiters;
    // otherwise the index of the unit at which the copy stopped, nothing
    // being written from there on.
    qsizetype copied = 0;
    // When the copy stopped at an STX or ETX, its index; otherwise -1.
    qsizetype delimiterAt = -1;
};

// Copies ASCII text into out one byte per unit, in one pass that checks on
// the way that each unit is ASCII and that none is STX or ETX. The copy
// stops at the first unit that fails. Job files in the plotter language are
// ASCII, so this is the common case of a frame's body. out must have room
// for text.size() bytes.
inline AsciiCopy narrowAscii(char *out, QStringView text)
{
    const char16_t *const in = text.utf16();
    const qsizetype size = text.size();
    AsciiCopy result;
    qsizetype i = 0;
    // One unit at a time up to end; false when the copy stopped.
    const auto settle = [&](qsizetype end) {
        for (; i < end; ++i) {
            const char16_t unit = in[i];
            if (unit >= 0x80 || unit == FrameStart || unit == FrameEnd) {
                if (unit < 0x80)
                    result.delimiterAt = i;
                result.copied = i;
                return false;
            }
            out[i] = char(unit);
        }
        return true;
    };
#if defined(__SSE2__)
    // Sixteen units a block, narrowed with a saturating pack: a unit beyond
    // ASCII becomes 0 (from 0x8000 on) or a byte with its top bit set, so a
    // block in which every byte is, as a signed byte, above ETX is plain text
    // and is stored as it is. Any other block (one with a control code from
    // NUL to ETX, or with other characters), rare in a job, is settled unit
    // by unit.
    const __m128i highestCode = _mm_set1_epi8(FrameEnd);
    while (i + 16 <= size) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
        const __m128i bytes = _mm_packus_epi16(lo, hi);
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, highestCode)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
            i += 16;
        } else if (!settle(i + 16)) {
            return result;
        }
    }
#endif
    if (settle(size))
        result.copied = size;
    return result;
}

// Index of the first STX or ETX in bytes, or -1.
inline qsizetype delimiterIn(const char *bytes, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (bytes[i] == FrameStart || bytes[i] == FrameEnd)
            return i;
    }
    return -1;
}

// Bytes that one UTF-16 unit takes in UTF-8, or -1 for a surrogate.
inline int utf8UnitSize(char16_t unit)
{
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (unit >= 0xD800 && unit < 0xE000)
        return -1;
    return 3;
}

// Bytes that the UTF-8 form of text takes, or -1 when the text holds a
// surrogate, whose encoding is left to Qt's general converter.
inline qsizetype utf8SizeWithoutSurrogates(QStringView text)
{
    qsizetype size = 0;
    const char16_t *const end = text.utf16() + text.size();
    for (const char16_t *p = text.utf16(); p != end; ++p) {
        const int unitSize = utf8UnitSize(*p);
        if (unitSize < 0)
            return -1;
        size += unitSize;
    }
    return size;
}

} // namespace zr
