#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>
#include <cstring>

namespace zr {

// Bytes that the UTF-8 form of text takes, or -1 when the text holds a
// surrogate, whose encoding is left to Qt's general converter.
inline qsizetype utf8SizeWithoutSurrogates(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    qsizetype size = 0;
    // Four ASCII units at a time: job files are nearly all ASCII.
    while (end - p >= 4) {
        quint64 block;
        std::memcpy(&block, p, sizeof block);
        if (block & 0xFF80FF80FF80FF80ull)
            break;
        size += 4;
        p += 4;
        while (end - p >= 4) {
            std::memcpy(&block, p, sizeof block);
            if (block & 0xFF80FF80FF80FF80ull)
                break;
            size += 4;
            p += 4;
        }
        if (end - p < 4)
            break;
        // Step over the block that holds a non-ASCII unit one unit at a time.
        for (const char16_t *stop = p + 4; p < stop; ++p) {
            const char16_t u = *p;
            if (u < 0x80)
                size += 1;
            else if (u < 0x800)
                size += 2;
            else if (u >= 0xD800 && u < 0xE000)
                return -1;
            else
                size += 3;
        }
    }
    for (; p < end; ++p) {
        const char16_t u = *p;
        if (u < 0x80)
            size += 1;
        else if (u < 0x800)
            size += 2;
        else if (u >= 0xD800 && u < 0xE000)
            return -1;
        else
            size += 3;
    }
    return size;
}

// Appends the UTF-8 form of text, growing out by exactly the bytes it
// takes: no worst-case reservation of three bytes per character, so a large
// job costs its own size once.
inline void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype size = utf8SizeWithoutSurrogates(text);
    if (size < 0) {
        out += text.toUtf8();
        return;
    }
    const qsizetype at = out.size();
    out.reserve(at + size);
    out.resize(at + size);
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    encoder.appendToBuffer(out.data() + at, text);
}

} // namespace zr
