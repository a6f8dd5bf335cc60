/*
 * Checks the cloud settings, fills them from the command line and fetches the access token. Each
 * field has its own check that lets an empty value pass; problem() adds that the API address and
 * the device code must be there, while the command line uses the field checks alone, since the
 * window can supply what is missing. Functions that can fail return false and put a message for
 * the operator in the error argument. The token is kept out of the settings, which carry only the
 * name of its file.
 */
#include "CloudSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <sys/stat.h>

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
    // The bounds shut out spaces, control characters and everything beyond ASCII. Of the listed
    // characters, a slash would add a path segment, ? and # would end the path, and % would begin
    // an escape: A-01 passes, A/01 does not.
    for (const QChar c : code)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("/?#%\\").contains(c))
            return false;
    return true;
}

const char *const ApiOption = "cloud-api";
const char *const WsOption = "cloud-ws";
const char *const CodeOption = "cloud-code";
const char *const TokenFileOption = "cloud-token-file";
const char *const TimeoutOption = "cloud-timeout";
const char *const TokenOption = "cloud-token";

} // namespace

QString CloudSettings::apiProblem() const
{
    if (!api.isEmpty() && !validUrl(api, {QStringLiteral("http"), QStringLiteral("https")}))
        return CloudSettings::tr("The API address must be an http:// or https:// address, not \"%1\".").arg(api);
    return QString();
}

QString CloudSettings::wsProblem() const
{
    if (!ws.isEmpty() && !validUrl(ws, {QStringLiteral("ws"), QStringLiteral("wss")}))
        return CloudSettings::tr("The WebSocket address must be a ws:// or wss:// address, not \"%1\".").arg(ws);
    return QString();
}

QString CloudSettings::codeProblem() const
{
    if (!code.isEmpty() && !validCode(code))
        return CloudSettings::tr(
                   "The device code takes letters, digits and punctuation other than / ? # % \\, not \"%1\".")
            .arg(code);
    return QString();
}

// Reports one problem at a time, missing fields before malformed ones. A missing WebSocket address
// is no problem, because effectiveWs() can derive it.
QString CloudSettings::problem() const
{
    if (api.isEmpty())
        return CloudSettings::tr("Enter the cloud's API address.");
    if (code.isEmpty())
        return CloudSettings::tr("Enter the device code.");
    for (const QString &found : {apiProblem(), wsProblem(), codeProblem()})
        if (!found.isEmpty())
            return found;
    return QString();
}

QString CloudSettings::effectiveWs() const
{
    if (!ws.isEmpty())
        return ws;
    QUrl derived(api);
    // Anything but https becomes ws, which relies on the API address having passed apiProblem().
    derived.setScheme(derived.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    if (!derived.path().endsWith(QLatin1Char('/')))
        derived.setPath(derived.path() + QLatin1Char('/'));
    return derived.toString();
}

void addCloudOptions(QCommandLineParser &parser)
{
    const auto add = [&parser](const char *name, const QString &description, const char *valueName) {
        parser.addOption({QString::fromLatin1(name), description, QString::fromLatin1(valueName)});
    };
    add(ApiOption, CloudSettings::tr("Base address of the cloud's HTTP resources."), "URL");
    add(WsOption,
        CloudSettings::tr("Base address of the cloud's WebSocket channels; the device code follows it "
                          "directly (default: the API address as ws:// or wss://)."),
        "URL");
    add(CodeOption, CloudSettings::tr("The device code the cutter is known by in the cloud."), "CODE");
    add(TokenFileOption,
        CloudSettings::tr("Read the access token from PATH, which only its owner may read; otherwise it "
                          "comes from ZR_CLOUD_TOKEN."),
        "PATH");
    add(TimeoutOption, CloudSettings::tr("Give up on a cloud request after MS milliseconds (default 5000)."), "MS");
    // Declared with a value so that the parser accepts it and cloudSettingsFromParser() can answer
    // with advice, where an undeclared option would only be reported as unknown.
    QCommandLineOption token(QString::fromLatin1(TokenOption), QString(), QStringLiteral("TOKEN"));
    token.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(token);
}

bool cloudSettingsFromParser(const QCommandLineParser &parser, CloudSettings *settings, QString *error)
{
    if (parser.isSet(QString::fromLatin1(TokenOption))) {
        *error = CloudSettings::tr("No token on the command line, where other users can see it: set "
                                   "ZR_CLOUD_TOKEN or give --cloud-token-file PATH.");
        return false;
    }
    // Everything is collected in a local copy and handed over at the end, so a refused command
    // line leaves the caller's settings as they were.
    CloudSettings parsed;
    parsed.api = parser.value(QString::fromLatin1(ApiOption)).trimmed();
    parsed.ws = parser.value(QString::fromLatin1(WsOption)).trimmed();
    parsed.code = parser.value(QString::fromLatin1(CodeOption)).trimmed();
    parsed.tokenFile = parser.value(QString::fromLatin1(TokenFileOption));
    if (parser.isSet(QString::fromLatin1(TimeoutOption))) {
        const QString text = parser.value(QString::fromLatin1(TimeoutOption));
        bool ok = false;
        parsed.timeoutMs = text.toInt(&ok);
        // Text such as 5s fails in toInt(), while 0 and 600001 are numbers but out of range.
        // Without the option the default of 5000 stays.
        if (!ok || parsed.timeoutMs < 1 || parsed.timeoutMs > 600000) {
            *error = CloudSettings::tr("--cloud-timeout takes a whole number from 1 to 600000, not \"%1\".").arg(text);
            return false;
        }
    }
    // Missing settings may still be entered in the window; wrong ones are
    // refused at once.
    for (const QString &found : {parsed.apiProblem(), parsed.wsProblem(), parsed.codeProblem()}) {
        if (!found.isEmpty()) {
            *error = found;
            return false;
        }
    }
    *settings = parsed;
    return true;
}

bool readCloudToken(const QString &tokenFile, QString *token, QString *error)
{
    // Cleared first, so that after a failure the caller holds no token from an earlier call.
    token->clear();
    if (tokenFile.isEmpty()) {
        *token = qEnvironmentVariable("ZR_CLOUD_TOKEN").trimmed();
        return true;
    }
    QFile file(tokenFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = CloudSettings::tr("Cannot read the token file %1: %2").arg(tokenFile, file.errorString());
        return false;
    }
    struct stat info;
    // fstat() looks at the file already open, not at the path again, so these checks and the read
    // below concern the same file even if the path is replaced in between.
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = CloudSettings::tr("The token file %1 is not a regular file.").arg(tokenFile);
        return false;
    }
    // Any permission bit for group or others counts, not only reading: mode 0600 leaves nothing
    // under this mask, 0640 leaves 0040 and is refused.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *error = CloudSettings::tr("The token file %1 is open to other users; make it readable by its owner "
                                   "only (chmod 600).")
                     .arg(tokenFile);
        return false;
    }
    // One line; a final line break is not part of the token.
    const QString text = QString::fromUtf8(file.read(64 * 1024)).trimmed();
    if (text.isEmpty()) {
        *error = CloudSettings::tr("The token file %1 is empty.").arg(tokenFile);
        return false;
    }
    // Line breaks at either end are already trimmed, so one found here lies inside the text: abc
    // followed by a line break passes, abc and def on two lines do not.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        *error = CloudSettings::tr("The token file %1 holds more than one line.").arg(tokenFile);
        return false;
    }
    *token = text;
    return true;
}
