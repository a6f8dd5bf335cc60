#include "Hpgl.h"

#include <cmath>

namespace sim {

namespace {
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
} // namespace

HpglPath measureHpgl(QByteArrayView hpgl)
{
    HpglPath path;
    const char *p = hpgl.data();
    const char *const end = p + hpgl.size();
    bool penDown = false;
    bool relative = false;
    double x = 0, y = 0;

    while (p < end) {
        if (!isLetter(*p) || p + 1 >= end || !isLetter(p[1])) {
            ++p;
            continue;
        }
        const char a = upper(p[0]);
        const char b = upper(p[1]);
        p += 2;
        const bool moves = (a == 'P' && (b == 'U' || b == 'D' || b == 'A' || b == 'R'));
        if (a == 'P' && b == 'U')
            penDown = false;
        else if (a == 'P' && b == 'D')
            penDown = true;
        else if (a == 'P' && b == 'A')
            relative = false;
        else if (a == 'P' && b == 'R')
            relative = true;
        else if (a == 'I' && b == 'N') {
            penDown = false;
            relative = false;
            x = y = 0;
        }

        if (!moves) {
            // Label text runs to its terminator (ETX) and may hold anything.
            if (a == 'L' && b == 'B') {
                while (p < end && *p != '\x03')
                    ++p;
                if (p < end)
                    ++p;
                continue;
            }
            while (p < end && *p != ';' && !isLetter(*p))
                ++p;
            continue;
        }
        // Coordinate pairs up to the next instruction.
        double numbers[2];
        int count = 0;
        while (p < end && *p != ';' && !isLetter(*p)) {
            if (!startsNumber(*p)) {
                ++p;
                continue;
            }
            // Read in place: a large job holds millions of numbers.
            double sign = 1;
            if (*p == '-' || *p == '+') {
                sign = *p == '-' ? -1 : 1;
                ++p;
            }
            double value = 0;
            while (p < end && *p >= '0' && *p <= '9')
                value = value * 10 + (*p++ - '0');
            if (p < end && *p == '.') {
                ++p;
                double scale = 0.1;
                while (p < end && *p >= '0' && *p <= '9') {
                    value += (*p++ - '0') * scale;
                    scale /= 10;
                }
            }
            numbers[count++] = sign * value;
            if (count == 2) {
                const double nx = relative ? x + numbers[0] : numbers[0];
                const double ny = relative ? y + numbers[1] : numbers[1];
                (penDown ? path.penDown : path.penUp) += std::hypot(nx - x, ny - y);
                x = nx;
                y = ny;
                count = 0;
            }
        }
    }
    return path;
}

} // namespace sim
