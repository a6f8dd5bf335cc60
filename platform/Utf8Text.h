#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>
#include <cstring>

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
    // Units copied: the whole text when it is ASCII, otherwise the index of
    // the first unit that is not (nothing from there on is written).
    qsizetype copied = 0;
    // Index of the first STX or ETX among the copied units, or -1.
    qsizetype delimiterAt = -1;
};

// Copies ASCII text into out one byte per unit, checking on the way that
// each unit is ASCII and looking for the frame delimiters, all in one pass:
// job files in the plotter language are ASCII, so this is the common case.
// out must have room for text.size() bytes.
inline AsciiCopy narrowAscii(char *out, QStringView text)
{
    const char16_t *in = text.utf16();
    const qsizetype size = text.size();
    AsciiCopy result;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen units a block. A block that is not plain ASCII without
    // delimiters is left to the unit-by-unit loop below, which settles it.
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBitOff = _mm_set1_epi8(char(0xFE));
    const __m128i delimiter = _mm_set1_epi8(FrameStart); // STX and ETX differ in bit 0 only
    for (; i + 16 <= size; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
        const __m128i high = _mm_and_si128(_mm_or_si128(lo, hi), highBits);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
            break;
        const __m128i bytes = _mm_packus_epi16(lo, hi);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, lowBitOff), delimiter)))
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
    }
#endif
    for (; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit >= 0x80) {
            result.copied = i;
            return result;
        }
        if ((unit == FrameStart || unit == FrameEnd) && result.delimiterAt < 0)
            result.delimiterAt = i;
        out[i] = char(unit);
    }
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

// Appends the UTF-8 form of text, growing out by exactly the bytes it
// takes: no worst-case reservation of three bytes per character, so a large
// job costs its own size once. ASCII text is copied byte for byte.
inline void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.reserve(at + text.size());
    out.resize(at + text.size());
    const AsciiCopy ascii = narrowAscii(out.data() + at, text);
    if (ascii.copied == text.size())
        return;
    // The rest holds other characters: count them, then encode them.
    out.resize(at + ascii.copied);
    const QStringView rest = text.sliced(ascii.copied);
    const qsizetype size = utf8SizeWithoutSurrogates(rest);
    if (size < 0) {
        out += rest.toUtf8();
        return;
    }
    const qsizetype restAt = out.size();
    out.reserve(restAt + size);
    out.resize(restAt + size);
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    encoder.appendToBuffer(out.data() + restAt, rest);
}

} // namespace zr
