#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>
#include <cstring>

namespace zr {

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
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    qsizetype size = 0;
    while (p < end) {
        // Four ASCII units at a time: job files are nearly all ASCII.
        if (end - p >= 4) {
            quint64 block;
            std::memcpy(&block, p, sizeof block);
            if (!(block & 0xFF80FF80FF80FF80ull)) {
                size += 4;
                p += 4;
                continue;
            }
        }
        const int unitSize = utf8UnitSize(*p++);
        if (unitSize < 0)
            return -1;
        size += unitSize;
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
