#pragma once

// Everything written to Qt's log while a capture exists, each line as
// "<category> <text>", under the logging rules the capture was given.
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace zrtest {

class LogCapture
{
public:
    explicit LogCapture(const QString &rules = QStringLiteral("zr.*.debug=true"))
    {
        QLoggingCategory::setFilterRules(rules);
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList lines()
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    // The lines of one category, without the category.
    static QStringList lines(const QString &category)
    {
        QStringList found;
        const QString prefix = category + QLatin1Char(' ');
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                found.append(line.mid(prefix.size()));
        return found;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + text);
    }
    inline static QMutex s_mutex;
    inline static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace zrtest
