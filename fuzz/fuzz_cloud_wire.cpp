// Raw HTTP answers and WebSocket frames from a loopback server, played to
// the real cloud client and to the driver's registration and WebSocket
// channel. An answer that did not arrive whole (cut short, above the answer
// bound) is never taken as an answer, and one taken is what was sent;
// memory stays within a multiple of the bound; the token appears in no
// output.
//
// Input: one operation per line. Texts take the escapes \r \n \t \\ \xHH.
//   A [METHOD [path]]   a new HTTP answer, for the first request that matches
//   W                   a new answer to a WebSocket handshake
//   S text              the answer goes on with text and CRLF
//   B text              ... with text
//   R count text        ... with text, count times
//   C count text        ... with one chunk of text repeated count times
//   F byte count text   ... with one WebSocket frame: first byte in hex, the
//                       payload text repeated count times, unmasked
//   H                   ... with the correct WebSocket handshake answer
//   P ms                ... with a pause
//   Q METHOD path       a request of the client itself, checked against its answer
//   D code              the driver registers with that device code
//   X ms                the host deletes driver and client ms after a request
//                       of its own went out, whatever is still in flight
// Every answer ends with the server closing the connection; a request no
// answer is left for is closed at once.
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>


#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "NuvelaCloud.h"
#include "ZRDeviceTexts.h"

// Weak: the coverage build runs without the sanitizer's allocator, and
// then without the memory check.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// What the allocator holds now; 0 without the sanitizer.
size_t allocated()
{
    return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
}

constexpr char Token[] = "zr-fuzz-token-5c1e09aa";
constexpr qint64 Limit = NuvelaCloud::AnswerLimit;
// What one answer may expand to: far beyond the bound, so that a client
// that keeps it all is caught by the memory check.
constexpr qint64 MaxStream = 96 * Limit;
// A correct client holds the body a few times over and parses it; an
// unbounded one holding an oversized stream goes well past this.
constexpr size_t MemoryBound = 48 * Limit;
constexpr int MaxPauses = 200; // ms per input
// The most bytes of an answer before its header block has ended.
constexpr qint64 HeaderLimit = 64 * 1024;

QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text.at(++i);
        if (e == 'r') out += '\r';
        else if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == 'x' && i + 2 < text.size()) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else out += e;
    }
    return out;
}

struct Piece
{
    char op = 'B';
    QByteArray text;
    qint64 count = 1;
    int first = 0; // a frame's first byte
};

enum class Verdict { Whole, Unknown, Cut, EndedEarly, Oversized };

bool isBad(Verdict v) { return v == Verdict::Cut || v == Verdict::Oversized; }
// A body the answer's bytes fix, whatever the client makes of the framing.
bool bodyFixed(Verdict v) { return v == Verdict::Whole || v == Verdict::EndedEarly; }

struct Answer
{
    bool websocket = false;
    QByteArray method, path; // empty: any
    std::vector<Piece> pieces;
    Verdict verdict = Verdict::Unknown;
    int status = 0;
    bool bodyKnown = false;   // body, id below are what a whole answer carries
    QByteArray bodyHash;
    int id = 0;
};

// The answer's bytes, in order, into sink; stops when the sink says so.
// handshakeKey answers a WebSocket handshake.
bool play(const Answer &answer, const QByteArray &handshakeKey,
          const std::function<bool(const char *, qint64)> &sink,
          const std::function<bool(int)> &pause)
{
    auto repeated = [&sink](const QByteArray &text, qint64 count) {
        if (text.isEmpty())
            return true;
        const QByteArray block = text.repeated(qMax<qint64>(1, qMin<qint64>(count, 65536 / text.size())));
        const qint64 per = block.size() / text.size();
        for (qint64 left = count; left > 0; left -= per)
            if (!sink(block.constData(), qMin(left, per) * text.size()))
                return false;
        return true;
    };
    for (const Piece &p : answer.pieces) {
        bool ok = true;
        switch (p.op) {
        case 'S': ok = sink(p.text.constData(), p.text.size()) && sink("\r\n", 2); break;
        case 'B': ok = sink(p.text.constData(), p.text.size()); break;
        case 'R': ok = repeated(p.text, p.count); break;
        case 'C': {
            const QByteArray size = QByteArray::number(p.text.size() * p.count, 16) + "\r\n";
            ok = sink(size.constData(), size.size()) && repeated(p.text, p.count) && sink("\r\n", 2);
            break;
        }
        case 'F': {
            const quint64 n = quint64(p.text.size() * p.count);
            QByteArray head(1, char(p.first));
            if (n < 126) {
                head += char(n);
            } else if (n < 65536) {
                head += char(126);
                head += char(n >> 8);
                head += char(n & 0xff);
            } else {
                head += char(127);
                for (int shift = 56; shift >= 0; shift -= 8)
                    head += char((n >> shift) & 0xff);
            }
            ok = sink(head.constData(), head.size()) && repeated(p.text, p.count);
            break;
        }
        case 'H': {
            const QByteArray accept = QCryptographicHash::hash(
                    handshakeKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
            const QByteArray text = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
            ok = sink(text.constData(), text.size());
            break;
        }
        case 'P': ok = pause(int(p.count)); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// What an HTTP answer is, judged from its bytes the way HTTP/1.1 frames
// them. Whole and Unknown allow either outcome; Unknown covers what the
// client's parser may read otherwise (1xx, redirects, odd framing headers).
void judge(Answer &answer)
{
    QByteArray bytes;
    qint64 total = 0;
    const qint64 cap = Limit + 256 * 1024;
    play(answer, {}, [&](const char *data, qint64 n) {
        total += n;
        if (bytes.size() < cap)
            bytes.append(data, qMin(n, cap - bytes.size()));
        return true;
    }, [](int) { return true; });
    const bool truncated = total > bytes.size();

    // The client ends the header at an empty line, CRLF or LF.
    qsizetype end = -1, bodyStart = -1;
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n') { end = i; bodyStart = i + 2; break; }
        if (i + 2 < bytes.size() && bytes.at(i + 1) == '\r' && bytes.at(i + 2) == '\n') { end = i; bodyStart = i + 3; break; }
    }
    if (end < 0 || bodyStart > HeaderLimit) {
        answer.verdict = Verdict::Cut; // the server stops a header block at the limit
        return;
    }
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
        return; // Unknown
    bool ok = false;
    answer.status = statusLine.mid(9, 3).toInt(&ok);
    if (!ok || answer.status < 200 || answer.status == 204 || answer.status == 304
        || answer.status == 401 || answer.status == 407)
        return;
    int lengths = 0, encodings = 0;
    bool chunked = false, coded = false, located = false;
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        // A line that is no header field, or a byte outside ASCII: how the
        // client's parser takes the block is its own affair.
        bool plain = colon > 0;
        for (const char c : lines.at(i))
            plain = plain && c > 0 && c != '\t' && (c >= ' ' || c == '\r');
        if (!plain)
            return;
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        if (name == "content-length") {
            ++lengths;
            bool digits = !value.isEmpty() && value.size() <= 15;
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            length = digits ? value.toLongLong() : -1;
        } else if (name == "transfer-encoding") {
            ++encodings;
            chunked = value.toLower() == "chunked";
        } else if (name == "content-encoding") {
            coded = true;
        } else if (name == "location") {
            located = true;
        }
    }
    if ((answer.status >= 300 && answer.status < 400 && located))
        return;
    QByteArray body;
    if (encodings == 1 && chunked && lengths == 0) {
        // Framed as the client's HTTP layer reads it: a size line ends at the
        // first CRLF after at least one byte; a size it cannot read counts as
        // 0, the last chunk; and a close inside a size line ends the body.
        // Neither can be seen above that layer, so such an answer may succeed,
        // but with the chunks before that point only (EndedEarly).
        qsizetype at = bodyStart;
        for (;;) {
            const qsizetype crlf = bytes.indexOf("\r\n", at + 1);
            if (crlf < 0) {
                answer.verdict = truncated ? Verdict::Unknown : Verdict::EndedEarly;
                break;
            }
            QByteArray size = bytes.mid(at, crlf - at);
            // A control byte inside a size line (that layer reads the line as
            // a C string, so a NUL ends it): its reading is that layer's affair.
            for (const char c : size.trimmed())
                if (c >= 0 && c < ' ' && c != '\t')
                    return; // Unknown
            if (size.indexOf(';') >= 0)
                size.truncate(size.indexOf(';'));
            size = size.trimmed();
            if (size.startsWith('+') || size.startsWith('-') || size.toLower().startsWith("0x"))
                return; // a number to that layer, not to HTTP
            while (size.size() > 1 && size.startsWith('0'))
                size.remove(0, 1);
            bool hex = !size.isEmpty() && size.size() <= 15;
            for (const char c : size)
                hex = hex && std::isxdigit(static_cast<unsigned char>(c));
            if (!hex) {
                answer.verdict = Verdict::EndedEarly;
                break;
            }
            const qint64 n = size.toLongLong(nullptr, 16);
            if (n == 0)
                break;
            if (body.size() + n > Limit) {
                answer.verdict = Verdict::Oversized;
                return;
            }
            const qsizetype data = crlf + 2;
            if (data + n + 2 > bytes.size()) {
                answer.verdict = truncated ? Verdict::Unknown : Verdict::Cut;
                return;
            }
            if (bytes.mid(data + n, 2) != "\r\n")
                return; // that layer skips two bytes here, whatever they are
            body += bytes.mid(data, n);
            at = data + n + 2;
        }
    } else if (encodings == 0 && lengths == 1 && length >= 0) {
        if (length > Limit) {
            answer.verdict = Verdict::Oversized;
            return;
        }
        if (total - bodyStart < length) {
            answer.verdict = Verdict::Cut;
            return;
        }
        body = bytes.mid(bodyStart, length);
    } else if (encodings == 0 && lengths == 0) {
        // Ended by the close.
        if (total - bodyStart > Limit) {
            answer.verdict = Verdict::Oversized;
            return;
        }
        body = bytes.mid(bodyStart);
    } else {
        return;
    }
    if (answer.verdict != Verdict::EndedEarly)
        answer.verdict = Verdict::Whole;
    answer.bodyKnown = !coded;
    answer.bodyHash = QCryptographicHash::hash(body, QCryptographicHash::Sha1);
    answer.id = QJsonDocument::fromJson(body).object().value(QStringLiteral("id")).toInt();
}

// The most the process held at any moment sampled, while answers arrive.
std::atomic<size_t> g_peak{0};
// The peer itself sent the token: then it may come back in any text.
std::atomic<bool> g_exposed{false};

void sample()
{
    const size_t now = allocated();
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

void checkText(const QString &text, const char *where)
{
    if (!g_exposed && text.contains(QLatin1String(Token)))
        zrfuzz::fail("token in output:", QLatin1String(where));
}

struct Served
{
    int answer = -1; // -1: none was left, closed at once
    bool websocket = false;
};

// One connection at a time, in a thread of its own; every connection gets
// the first answer left that matches its request.
class Server
{
public:
    explicit Server(std::vector<Answer> &answers) : m_answers(answers), m_played(answers.size(), false)
    {
        m_listen = zrfuzz::listenOnLoopback(&port);
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            zrfuzz::fail("loopback server", QString::fromLocal8Bit(strerror(errno)));
        m_thread = std::thread([this] { run(); });
    }
    ~Server()
    {
        (void)!write(m_stop[1], "x", 1);
        m_thread.join();
        close(m_listen);
        close(m_stop[0]);
        close(m_stop[1]);
    }
    std::vector<Served> served()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_served;
    }
    quint16 port = 0;

private:
    // Waits for fd to be ready for events; false on time-out or stop.
    bool ready(int fd, short events, int ms)
    {
        pollfd fds[2] = {{fd, events, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(fds, 2, ms) <= 0 || fds[1].revents)
            return false;
        return fds[0].revents != 0;
    }
    void run()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            const int connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection >= 0) {
                serve(connection);
                close(connection);
            }
        }
    }
    bool send(int fd, const char *data, qint64 n)
    {
        sample();
        // The client's HTTP layer keeps a header block that never ends until
        // its time-out, however large: the server ends such an answer.
        bool last = false;
        for (qint64 i = 0; m_header >= 0 && i < n; ++i) {
            m_recent = (m_recent << 8) | quint8(data[i]);
            if ((m_recent & 0xffff) == 0x0a0a || (m_recent & 0xffffff) == 0x0a0d0a) {
                m_header = -1;
            } else if (++m_header >= HeaderLimit) {
                n = i + 1;
                last = true;
            }
        }
        // The peer's own bytes may carry the token; a window over the
        // boundary finds it when split.
        const QByteArray across = m_tail + QByteArray(data, qMin<qint64>(n, 64));
        if (across.contains(Token) || QByteArray::fromRawData(data, n).contains(Token))
            g_exposed = true;
        m_tail = (m_tail + QByteArray(data + qMax<qint64>(0, n - 32), qMin<qint64>(n, 32))).right(32);
        while (n > 0) {
            const ssize_t sent = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (sent < 0 && errno == EAGAIN) {
                if (!ready(fd, POLLOUT, 10000))
                    return false;
                continue;
            }
            if (sent <= 0)
                return false;
            data += sent;
            n -= sent;
        }
        return !last;
    }
    void serve(int fd)
    {
        QByteArray request;
        qsizetype end = -1;
        while ((end = request.indexOf("\r\n\r\n")) < 0 && request.size() < 65536) {
            char buffer[4096];
            if (!ready(fd, POLLIN, 5000))
                return;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        const QList<QByteArray> lines = request.left(end).split('\n');
        const QList<QByteArray> words = lines.first().split(' ');
        const QByteArray method = words.value(0), target = words.value(1);
        bool upgrade = false;
        QByteArray key;
        for (const QByteArray &line : lines) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "upgrade")
                upgrade = true;
            else if (name == "sec-websocket-key")
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        Served served;
        served.websocket = upgrade;
        for (size_t i = 0; i < m_answers.size() && served.answer < 0; ++i) {
            const Answer &a = m_answers[i];
            if (!m_played[i] && a.websocket == upgrade && (a.method.isEmpty() || a.method == method)
                && (a.path.isEmpty() || target.endsWith("/" + a.path)))
                served.answer = int(i);
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_served.push_back(served);
        }
        if (served.answer < 0)
            return;
        m_played[size_t(served.answer)] = true;
        m_header = 0;
        m_recent = 0;
        play(m_answers[size_t(served.answer)], key,
             [this, fd](const char *data, qint64 n) { return send(fd, data, n); },
             [this, fd](int ms) {
                 pollfd stop{m_stop[0], POLLIN, 0};
                 return poll(&stop, 1, ms) == 0;
             });
        // Closed for writing, then read to the end: data the peer sent that
        // nobody read would turn the close into a reset.
        shutdown(fd, SHUT_WR);
        for (int rounds = 0; rounds < 20 && ready(fd, POLLIN, 100); ++rounds) {
            char buffer[4096];
            if (read(fd, buffer, sizeof buffer) <= 0)
                break;
        }
    }

    std::vector<Answer> &m_answers;
    std::vector<bool> m_played;
    std::vector<Served> m_served;
    std::mutex m_mutex;
    QByteArray m_tail;
    qint64 m_header = 0; // bytes of the header block so far; -1 once it ended
    quint32 m_recent = 0;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The real client; it counts the requests still without an outcome.
class CountingCloud : public NuvelaCloud
{
public:
    void customRequest(const QString &path, QByteArray method, QJsonObject body,
                       Callback callback) override
    {
        ++outstanding;
        NuvelaCloud::customRequest(path, method, body, [this, callback](QNetworkReply *reply, bool ok) {
            --outstanding;
            sample();
            if (!reply)
                zrfuzz::fail("callback without a reply");
            checkText(reply->errorString(), "reply error");
            if (callback)
                callback(reply, ok);
        });
    }
    int outstanding = 0;
};

struct Action
{
    char op;
    QByteArray method, path;
};

bool parse(const QByteArray &input, std::vector<Answer> &answers, std::vector<Action> &actions)
{
    int pauses = 0;
    for (const QByteArray &line : input.split('\n')) {
        if (line.isEmpty())
            continue;
        const char op = line.at(0);
        const QByteArray rest = line.mid(2);
        const QList<QByteArray> words = rest.split(' ');
        auto after = [&rest](int skip) {
            qsizetype at = 0;
            for (int i = 0; i < skip && at >= 0; ++i)
                at = rest.indexOf(' ', at) < 0 ? -1 : rest.indexOf(' ', at) + 1;
            return at < 0 ? QByteArray() : unescape(rest.mid(at));
        };
        if (op == 'A' || op == 'W') {
            if (answers.size() >= 16)
                return false;
            Answer a;
            a.websocket = op == 'W';
            a.method = op == 'A' ? words.value(0) : QByteArray();
            a.path = op == 'A' ? words.value(1) : QByteArray();
            answers.push_back(a);
        } else if (op == 'Q' || op == 'D' || op == 'X') {
            if (actions.size() >= 8)
                return false;
            actions.push_back({op, words.value(0), op == 'Q' ? words.value(1) : after(0)});
        } else if (!answers.empty() && answers.back().pieces.size() < 256) {
            Piece p{op};
            bool counted = op == 'R' || op == 'C' || op == 'F';
            const int skip = op == 'F' ? 2 : (counted ? 1 : 0);
            if (op == 'F')
                p.first = words.value(0).toInt(nullptr, 16) & 0xff;
            if (counted)
                p.count = qBound<qint64>(0, words.value(skip - 1).toLongLong(), MaxStream);
            p.text = after(skip);
            if (op == 'P') {
                p.count = qBound(0, words.value(0).toInt(), MaxPauses - pauses);
                pauses += int(p.count);
            }
            if (p.text.size() * p.count > MaxStream)
                p.count = MaxStream / qMax<qsizetype>(1, p.text.size());
            answers.back().pieces.push_back(p);
        }
    }
    return true;
}

// A request path of the client's own: one that stays on the server's origin.
bool localPath(const QByteArray &path)
{
    if (path.contains("//") || path.contains(".."))
        return false;
    for (const char c : path)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '/' && c != '-')
            return false;
    return true;
}

// Runs the event loop until done() or the bound; false when the bound ran out.
bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        sample();
    }
    return true;
}

// A request of the client's own: a success is an answer the server sent
// whole, with the status and body it sent.
void request(CountingCloud &cloud, Server &server, const std::vector<Answer> &answers, const Action &action)
{
    static const QList<QByteArray> methods = {"GET", "PUT", "POST", "PATCH", "DELETE"};
    if (!methods.contains(action.method) || !localPath(action.path))
        return;
    const size_t before = server.served().size();
    bool called = false, ok = false;
    int status = 0;
    QByteArray body;
    cloud.customRequest(QString::fromLatin1(action.path), action.method, {},
                        [&](QNetworkReply *reply, bool success) {
                            called = true;
                            ok = success;
                            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                            body = reply->isReadable() ? reply->readAll() : QByteArray();
                        });
    // The client's own time-out ends every request; this bound only keeps a
    // lost callback from hanging the run.
    if (!waitFor([&] { return called; }, cloud.timeout() + 20000))
        zrfuzz::fail("no callback for a request");
    if (std::getenv("ZR_FUZZ_TRACE"))
        std::fprintf(stderr, "request %s %s: ok %d status %d, %lld bytes\n", action.method.constData(),
                     action.path.constData(), ok, status, qlonglong(body.size()));
    if (!ok)
        return;
    const std::vector<Served> served = server.served();
    const Served *last = nullptr;
    for (size_t i = before; i < served.size(); ++i)
        if (!served[i].websocket)
            last = &served[i];
    if (!last || last->answer < 0)
        zrfuzz::fail("success without an answer sent");
    const Answer &a = answers[size_t(last->answer)];
    if (isBad(a.verdict))
        zrfuzz::fail("an answer that did not arrive whole taken as success, verdict",
                     QString::number(int(a.verdict)));
    if (bodyFixed(a.verdict) && a.bodyKnown
        && (status != a.status || QCryptographicHash::hash(body, QCryptographicHash::Sha1) != a.bodyHash))
        zrfuzz::fail("success with another status or body than sent",
                     QStringLiteral("%1 vs %2, %3 bytes").arg(status).arg(a.status).arg(body.size()));
}

// The document's "id" and "device_model" come from some answer that arrived whole.
void checkAdopted(ZRCommonInterface *driver, Server &server, const std::vector<Answer> &answers)
{
    const QJsonObject document = driver->cloud_device();
    ZRDeviceProperty *mirror = driver->property_ptr("DEVICE_CLOUD");
    if (mirror && mirror->value().toJsonObject() != document)
        zrfuzz::fail("DEVICE_CLOUD differs from the cloud device document");
    const std::vector<Served> served = server.served();
    for (const QString key : {QStringLiteral("id"), QStringLiteral("device_model")}) {
        if (!document.contains(key))
            continue;
        const int value = document.value(key).toInt();
        bool found = false;
        for (const Served &s : served) {
            if (s.websocket || s.answer < 0)
                continue;
            const Answer &a = answers[size_t(s.answer)];
            found = found || (!isBad(a.verdict) && (!bodyFixed(a.verdict) || !a.bodyKnown || a.id == value));
        }
        if (!found)
            zrfuzz::fail("the driver adopted a document from no whole answer:", key);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zrfuzz::start();
    // Every line any category writes is looked at for the token.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        static const bool trace = std::getenv("ZR_FUZZ_TRACE");
        if (trace && (text.contains(QLatin1String("websocket")) || text.contains(QLatin1String("NuvelaCloud"))))
            std::fprintf(stderr, "log: %s\n", qPrintable(text.left(160)));
        checkText(text, "log");
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<Answer> answers;
    std::vector<Action> actions;
    if (!parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), answers, actions))
        return 0;
    for (Answer &a : answers)
        if (!a.websocket)
            judge(a);

    // A request path or device code may name the token itself.
    g_exposed = false;
    for (const Action &action : actions)
        g_exposed = g_exposed || action.path.contains(Token);
    const size_t baseline = allocated();
    g_peak = baseline;
    {
        Server server(answers);
        const QString base = QStringLiteral("127.0.0.1:%1/api/").arg(server.port);
        auto *cloud = new CountingCloud;
        cloud->setApiBase(QUrl(QStringLiteral("http://") + base));
        cloud->setWsBase(QStringLiteral("ws://127.0.0.1:%1/ws/").arg(server.port));
        cloud->setToken(QLatin1String(Token));
        cloud->setTimeout(2000);

        ZRCommonInterface *driver = zrfuzz::newDriver();
        driver->set_cloud_retry_interval(3600 * 1000); // a lookup without answer is not asked again here
        bool channelDone = false;
        QObject::connect(driver, &ZRDeviceInterface::message, [&channelDone](int, const QString &text) {
            checkText(text, "driver message");
            if (text == ZRDeviceTexts::WebSocketDisconnected || text == ZRDeviceTexts::WebSocketError)
                channelDone = true;
        });

        bool registered = false;
        for (const Action &action : actions) {
            if (action.op == 'X') {
                // A callback that ran after this would be a use after free.
                cloud->customRequest(QStringLiteral("device"), "GET", {}, {});
                waitFor([] { return false; }, qBound(0, action.method.toInt(), 50));
                break;
            }
            if (action.op == 'Q') {
                request(*cloud, server, answers, action);
            } else if (!registered) {
                registered = true;
                const QString code = QString::fromUtf8(action.path);
                const bool opens = code != QLatin1String(".") && code != QLatin1String("..");
                driver->setNuvelaCloud(cloud, code);
                const bool settled = waitFor([&] { return cloud->outstanding == 0 && (channelDone || !opens); },
                                             cloud->timeout() + 20000);
                if (std::getenv("ZR_FUZZ_TRACE"))
                    std::fprintf(stderr, "registered: %s\n",
                                 QJsonDocument(driver->cloud_device()).toJson(QJsonDocument::Compact).constData());
                checkAdopted(driver, server, answers);
                if (!settled)
                    break;
            }
            if (g_peak > baseline + MemoryBound)
                zrfuzz::fail("memory above the bound",
                             QStringLiteral("%1 bytes over the baseline").arg(g_peak - baseline));
        }
        if (std::getenv("ZR_FUZZ_TRACE"))
            std::fprintf(stderr, "peak: %zu bytes over the baseline\n", g_peak - baseline);
        for (const auto &[key, value] : zrfuzz::snapshot(driver))
            checkText(value.metaType() == QMetaType::fromType<QJsonObject>()
                              ? QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson())
                              : value.toString(),
                      "record");
        delete driver;
        delete cloud;
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
