/*
 * Checks the cloud settings, reads the bearer token and ties both to the command line. The checks
 * return an empty string for a usable value and a translated sentence otherwise, so a caller can
 * show the result as it is. addOptions() has to run before the parser sees the arguments and
 * fromParser() after it; fromParser() lets missing values through, while problem() also demands an
 * API address and a device code. The token is not a field of the settings: each call of
 * readToken() fetches it anew.
 */
#include "ZRCloudSettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool validUrl(const QString &text, const QStringList &schemes)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && schemes.contains(url.scheme());
}

// The code becomes part of the channel's address, so it must stay one path
// segment of printable ASCII.
bool validCode(const QString &code)
{
    if (code.isEmpty())
        return false;
    // A "/" would open a new segment, "?" and "#" would end the path and "%" would begin an
    // escape. "A-1" passes; "A 1" fails because a space is 0x20.
    for (const QChar c : code)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("/?#%\\").contains(c))
            return false;
    return true;
}

// Names without the leading dashes, shared by addOptions() and fromParser() so that both mean the
// same option.
const char *const ApiOption = "cloud-api";
const char *const WsOption = "cloud-ws";
const char *const CodeOption = "cloud-code";
const char *const TokenFileOption = "cloud-token-file";
const char *const TimeoutOption = "cloud-timeout";
const char *const TokenOption = "cloud-token";

// Longest token file read; a token is one short line.
constexpr qsizetype TokenFileLimit = 64 * 1024;

} // namespace

QString ZRCloudSettings::apiProblem() const
{
    if (!api.isEmpty() && !validUrl(api, {QStringLiteral("http"), QStringLiteral("https")}))
        return tr("The API address must be an http:// or https:// address, not \"%1\".").arg(api);
    return QString();
}

QString ZRCloudSettings::wsProblem() const
{
    if (!ws.isEmpty() && !validUrl(ws, {QStringLiteral("ws"), QStringLiteral("wss")}))
        return tr("The WebSocket address must be a ws:// or wss:// address, not \"%1\".").arg(ws);
    return QString();
}

QString ZRCloudSettings::codeProblem() const
{
    if (!code.isEmpty() && !validCode(code))
        return tr("The device code takes letters, digits and punctuation other than / ? # % \\, not \"%1\".").arg(code);
    return QString();
}

QString ZRCloudSettings::problem() const
{
    // The missing values are caught first, because the field checks below let an empty field pass.
    if (api.isEmpty())
        return tr("Enter the cloud's API address.");
    if (code.isEmpty())
        return tr("Enter the device code.");
    for (const QString &found : {apiProblem(), wsProblem(), codeProblem()})
        if (!found.isEmpty())
            return found;
    if (timeoutMs < 1)
        return tr("The cloud's time limit must be at least 1 ms.");
    return QString();
}

QString ZRCloudSettings::effectiveWs() const
{
    if (!ws.isEmpty())
        return ws;
    QUrl derived(api);
    derived.setScheme(derived.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    if (!derived.path().endsWith(QLatin1Char('/')))
        derived.setPath(derived.path() + QLatin1Char('/'));
    return derived.toString();
}

bool ZRCloudSettings::readToken(QString *token, QString *error) const
{
    return readToken(tokenFile, token, error);
}

bool ZRCloudSettings::readToken(const QString &path, QString *token, QString *error)
{
    // Cleared first, so that a failed read cannot leave an older token in the caller's variable.
    token->clear();
    if (path.isEmpty()) {
        *token = qEnvironmentVariable("ZR_CLOUD_TOKEN").trimmed();
        return true;
    }
    // Of the flags below, O_CLOEXEC keeps the descriptor out of programs started later, and
    // O_NOCTTY stops a terminal named by the path from becoming the controlling one.
    const QByteArray name = QFile::encodeName(path);
    // Opened without blocking and checked before anything is read: a FIFO
    // would otherwise hold the host until a writer came.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = tr("Cannot read the token file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = tr("The token file %1 is not a regular file.").arg(path);
        return false;
    }
    // One group or other bit is enough to refuse: modes 0600 and 0400 pass, 0640 does not.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        *error = tr("The token file %1 is open to other users; make it readable by its owner only (chmod 600).")
                     .arg(path);
        return false;
    }
    QByteArray bytes;
    char chunk[4096];
    while (bytes.size() < TokenFileLimit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal can interrupt a read before it delivers data; that is no end of file, so the
        // read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    // Trimmed before the line check, so "abc" with a closing newline counts as one line, while a
    // newline between two words is refused below.
    const QString text = QString::fromUtf8(bytes).trimmed();
    bytes.fill('\0');
    if (text.isEmpty()) {
        *error = tr("The token file %1 is empty.").arg(path);
        return false;
    }
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        *error = tr("The token file %1 holds more than one line.").arg(path);
        return false;
    }
    *token = text;
    return true;
}

void ZRCloudSettings::addOptions(QCommandLineParser &parser)
{
    const auto add = [&parser](const char *name, const QString &description, const char *valueName) {
        parser.addOption({QString::fromLatin1(name), description, QString::fromLatin1(valueName)});
    };
    add(ApiOption, tr("Base address of the cloud's HTTP resources."), "URL");
    add(WsOption,
        tr("Base address of the cloud's WebSocket channels; the device code follows it directly (default: the "
           "API address as ws:// or wss://)."),
        "URL");
    add(CodeOption, tr("The device code the cutter is known by in the cloud."), "CODE");
    add(TokenFileOption,
        tr("Read the access token from PATH, which only its owner may read; otherwise it comes from "
           "ZR_CLOUD_TOKEN."),
        "PATH");
    add(TimeoutOption, tr("Give up on a cloud request after MS milliseconds (default 5000)."), "MS");
    // Declared with a value name so that the parser accepts the option together with its value;
    // otherwise it would report an unknown option, and fromParser() could not give its own
    // explanation.
    QCommandLineOption tokenOption(QString::fromLatin1(TokenOption), QString(), QStringLiteral("TOKEN"));
    tokenOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(tokenOption);
}

bool ZRCloudSettings::fromParser(const QCommandLineParser &parser, ZRCloudSettings *settings, QString *error)
{
    if (parser.isSet(QString::fromLatin1(TokenOption))) {
        *error = tr("No token on the command line, where other users can see it: set ZR_CLOUD_TOKEN or give "
                    "--cloud-token-file PATH.");
        return false;
    }
    // Collected in a local copy: *settings changes only when every check has passed.
    ZRCloudSettings parsed;
    parsed.api = parser.value(QString::fromLatin1(ApiOption)).trimmed();
    parsed.ws = parser.value(QString::fromLatin1(WsOption)).trimmed();
    parsed.code = parser.value(QString::fromLatin1(CodeOption)).trimmed();
    // Not trimmed like the others, since spaces can be part of a file name.
    parsed.tokenFile = parser.value(QString::fromLatin1(TokenFileOption));
    // Without the option the default of the struct stays. "0", "5s" and "600001" are all refused,
    // as is a number too large for an int, for which toInt() clears ok.
    if (parser.isSet(QString::fromLatin1(TimeoutOption))) {
        const QString text = parser.value(QString::fromLatin1(TimeoutOption));
        bool ok = false;
        parsed.timeoutMs = text.toInt(&ok);
        if (!ok || parsed.timeoutMs < 1 || parsed.timeoutMs > 600000) {
            *error = tr("--cloud-timeout takes a whole number from 1 to 600000, not \"%1\".").arg(text);
            return false;
        }
    }
    for (const QString &found : {parsed.apiProblem(), parsed.wsProblem(), parsed.codeProblem()}) {
        if (!found.isEmpty()) {
            *error = found;
            return false;
        }
    }
    *settings = parsed;
    return true;
}
