// job, pause, resume, stop and jog: the cutter's work, run and followed
// through the host library's job object.
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

#include <memory>
#include <unistd.h>

#include "CommandTable.h"
#include "Commands.h"
#include "Connection.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "Options.h"
#include "Output.h"
#include "ProgressDisplay.h"
#include "ZRCloudLink.h"
#include "ZRDeviceInterface.h"
#include "ZRJob.h"
#include "ZRJobFile.h"
#include "ZRLink.h"

namespace {

// Takes one snapshot of the job, so the percentage, copies and times shown together belong to the
// same moment.
JobProgress progressOf(const ZRJob &job)
{
    JobProgress progress;
    progress.state = job.stateText();
    progress.percent = job.percent();
    progress.finished = job.finishedCopies();
    progress.copies = job.copies();
    progress.elapsedSeconds = job.elapsedSeconds();
    progress.remainingSeconds = job.remainingSeconds();
    return progress;
}

// --json wins even on a terminal. Otherwise a terminal gets the redrawn display, and a pipe or a
// file gets plain lines.
ProgressDisplay::Style displayStyle(const Invocation &inv)
{
    if (inv.json)
        return ProgressDisplay::Json;
    return ::isatty(STDOUT_FILENO) ? ProgressDisplay::Terminal : ProgressDisplay::Lines;
}

// Runs a pause, resume or stop and prints the state the cutter reports after it.
int control(const Invocation &inv, void (ZRJob::*command)())
{
    Connection connection(inv);
    int code = connection.loadAndOpen();
    if (code != ExitOk)
        return code;
    ZRJob job(connection.link());
    job.setCommandTimeout(inv.timeoutMs);
    bool ok = false;
    // Set by the slot because the command may finish inside the call below. A quit sent before
    // exec has no effect, so entering the loop after that would wait for an answer that has
    // already come.
    bool finished = false;
    ZRJob::State reported = ZRJob::Idle;
    QEventLoop loop;
    QObject::connect(&job, &ZRJob::commandFinished, &loop, [&](bool success, ZRJob::State state) {
        ok = success;
        reported = state;
        finished = true;
        loop.quit();
    });
    (job.*command)();
    if (!finished)
        loop.exec();
    // The link is checked before anything is printed: with the link down, the reported state says
    // nothing about the cutter, and the exit status must be ExitLink rather than ExitFailure.
    if (!connection.link()->isUp())
        return fail(ExitLink, connection.linkProblem());
    if (inv.json)
        printJson({{QStringLiteral("command"), QLatin1String(inv.command->name)},
                   {QStringLiteral("ok"), ok},
                   {QStringLiteral("state"), ZRJob::stateText(reported)},
                   {QStringLiteral("percent"), job.percent()}});
    else
        out() << inv.command->name << ": the cutter reports "
              << (reported == ZRJob::Idle ? QStringLiteral("no job")
                                          : QStringLiteral("%1 at %2 percent").arg(ZRJob::stateText(reported)).arg(job.percent()))
              << "\n";
    out().flush();
    // The state line is already out at this point, so a refused command shows both what the cutter
    // reports and, through fail, why the command did not work. The generic text is used only when
    // the job has no error text of its own.
    if (!ok)
        return fail(ExitFailure, job.errorString().isEmpty()
                                     ? QStringLiteral("the cutter did not %1 the job").arg(QLatin1String(inv.command->name))
                                     : job.errorString());
    return ExitOk;
}

} // namespace

// Works in three stages: check the file and open the link, run an event loop until the job closes,
// is refused or is abandoned, then turn the final state into one exit status and one closing
// report.
int runJob(const Invocation &inv)
{
    Connection connection(inv);
    int code = connection.load();
    if (code != ExitOk)
        return code;
    // The file is refused before the link opens: nothing is sent.
    const ZRJobFile file = ZRJobFile::fromFile(inv.arguments.first());
    if (!file.isValid())
        return inputError(file.errorString());
    // Each step runs only if the one before it returned ExitOk, so the first failure decides the
    // exit status and no job is created after it.
    code = connection.open();
    if (code == ExitOk)
        code = connection.identify();
    if (code == ExitOk)
        code = connection.startCloud();
    if (code != ExitOk)
        return code;

    ZRJob job(connection.link());
    job.setStallLimit(inv.stallMs);
    job.setCommandTimeout(inv.timeoutMs);
    job.setReadTimeout(inv.timeoutMs);
    if (connection.cloud())
        job.setCloudLink(connection.cloud());

    // Declared before the loop, as are the interrupt and the clock. The connections below use the
    // loop as their context, so they end when it is destroyed, before the locals their slots refer
    // to.
    ProgressDisplay display(out(), displayStyle(inv));
    Interrupt interrupt;
    bool interrupted = false;
    QTimer clock; // redraws the elapsed time of a terminal's bar
    clock.setInterval(1000);
    QEventLoop loop;

    QObject::connect(&job, &ZRJob::progressChanged, &loop, [&] {
        // Progress is held back while the job is still starting, so a job that ends up refused
        // draws nothing from here.
        if (job.state() != ZRJob::Starting)
            display.update(progressOf(job));
    });
    QObject::connect(&job, &ZRJob::stateChanged, &loop, [&](ZRJob::State state) {
        // A refusal leaves the loop directly instead of waiting for closed. It has its own exit
        // path below and gets no closing report.
        if (state == ZRJob::Refused) {
            loop.quit();
            return;
        }
        if (state != ZRJob::Starting)
            display.update(progressOf(job));
    });
    // The end counts once the job is closed, however it ended: the cloud's
    // work record, if any, has then left.
    QObject::connect(&job, &ZRJob::closed, &loop, &QEventLoop::quit);
    QObject::connect(&clock, &QTimer::timeout, &loop, [&] { display.tick(progressOf(job)); });
    // Ctrl-C stops the job on the cutter; a second one, or a stop the
    // cutter does not confirm, leaves at once.
    QObject::connect(&interrupt, &Interrupt::interrupted, &loop, [&](int) {
        // The first Ctrl-C finds interrupted false, sets it and asks for a stop, and the loop
        // keeps running until the job closes. The second finds it true and quits without waiting.
        // With no active job, even the first one quits.
        const bool again = interrupted;
        interrupted = true;
        if (job.isActive() && !again)
            job.stop();
        else
            loop.quit();
    });
    QObject::connect(&job, &ZRJob::commandFinished, &loop, [&](bool ok, ZRJob::State) {
        // A failed command ends the wait only after Ctrl-C. Without the interrupted test, any
        // other failed command would abandon a job that is still running.
        if (interrupted && !ok)
            loop.quit();
    });

    const QString name = QFileInfo(inv.arguments.first()).fileName();
    if (!inv.json) {
        out() << "cutting " << name << ", " << inv.copies << (inv.copies == 1 ? " copy" : " copies")
              << (inv.qr ? " (QR-code job)" : "") << "\n";
        out().flush();
    }
    ZRJob::Options options;
    options.qrCode = inv.qr;
    options.ignoreWorkArea = inv.ignoreWorkArea;
    clock.start();
    // The loop is skipped only when start returns false and the job is already Refused. The quit
    // from stateChanged would then have come before exec and been lost, leaving the loop with
    // nothing to end it.
    if (job.start(file, inv.copies, options) || job.state() != ZRJob::Refused)
        loop.exec();
    clock.stop();
    display.end();

    if (job.state() == ZRJob::Refused) {
        // The link is tested first because a dropped link also ends in a refusal, and its cause is
        // more useful than the job's own text.
        if (!connection.link()->isUp())
            return fail(ExitLink, connection.linkProblem());
        // A work area misfit is bad input, not a link fault, and the hint names the option that
        // overrides it. The test needs a valid work area, since without one there is nothing to
        // compare the file with.
        if (job.workAreaMm().isValid() && !file.fitsWorkArea(job.workAreaMm()))
            return inputError(QStringLiteral("%1 To cut it anyway, add --ignore-work-area.").arg(job.errorString()));
        return fail(ExitLink, job.errorString());
    }

    const JobProgress end = progressOf(job);
    const QString elapsed = ProgressDisplay::clock(end.elapsedSeconds);
    int result = ExitOk;
    QString why;
    // The order of these tests decides the exit status. Finished comes first, so a job that
    // completes despite a Ctrl-C still exits with 0. The interrupted test comes next, so a link
    // lost after Ctrl-C gives 130 rather than 3.
    if (job.state() == ZRJob::Finished) {
        result = ExitOk;
    } else if (interrupted) {
        result = ExitInterrupted;
        why = job.state() == ZRJob::Stopped ? QStringLiteral("interrupted, and stopped on the cutter")
                                            : QStringLiteral("interrupted");
    } else if (job.state() == ZRJob::Lost && !connection.link()->isUp()) {
        result = ExitLink;
        why = QStringLiteral("the link was lost (%1)").arg(connection.link()->reasonText());
    } else if (job.state() == ZRJob::Lost && !connection.answers()) {
        // A frozen cutter is a failed link whichever limit noticed it first:
        // the stall, or the link's own silence limit.
        result = ExitLink;
        why = QStringLiteral("%1 The cutter does not answer at all now.").arg(job.errorString());
    } else {
        result = ExitJobStopped;
        why = job.state() == ZRJob::Stopped ? QStringLiteral("the cutter stopped the job") : job.errorString();
    }

    if (inv.json) {
        QJsonObject line{{QStringLiteral("event"), QStringLiteral("end")},
                         {QStringLiteral("state"), job.stateText()},
                         {QStringLiteral("file"), name},
                         {QStringLiteral("percent"), end.percent},
                         {QStringLiteral("finished"), end.finished},
                         {QStringLiteral("copies"), end.copies},
                         {QStringLiteral("elapsed"), end.elapsedSeconds},
                         {QStringLiteral("exit"), result}};
        // The reason key is present only when there is something to explain, so a finished job has
        // no reason in its JSON line.
        if (!why.isEmpty())
            line.insert(QStringLiteral("reason"), why);
        printJson(line);
    } else if (result == ExitOk) {
        out() << "finished " << name << ": " << end.finished << " of " << end.copies << " copies, 100 percent in "
              << elapsed << "\n";
    } else {
        out() << "stopped at " << end.percent << " percent after " << elapsed << " (" << end.finished << " of "
              << end.copies << " copies): " << why << "\n";
    }
    // Flushed before the cloud is finished, so the result is visible even if that last step takes
    // time.
    out().flush();
    connection.finishCloud(true);
    return result;
}

// Pause, resume and stop differ only in the ZRJob method handed to control, which opens the link,
// waits for the answer and picks the exit status for all three.
int runPause(const Invocation &inv)
{
    return control(inv, &ZRJob::pause);
}

int runResume(const Invocation &inv)
{
    return control(inv, &ZRJob::resume);
}

int runStop(const Invocation &inv)
{
    return control(inv, &ZRJob::stop);
}

// Reads two arguments without checking their number, so the caller must have made sure that both
// are there.
int runJog(const Invocation &inv)
{
    const QString axis = inv.arguments.at(0).toLower();
    const QString direction = inv.arguments.at(1);
    // Checked before a Connection exists, so a mistyped axis or direction sends nothing. The axis
    // was lowered above, so X and Y are accepted too.
    if ((axis != QLatin1String("x") && axis != QLatin1String("y"))
        || (direction != QLatin1String("+") && direction != QLatin1String("-")))
        return usageError(QStringLiteral("jog takes an axis x or y and a direction + or -"), inv.command->synopsis());
    Connection connection(inv);
    int code = connection.loadAndOpen();
    if (code != ExitOk)
        return code;
    // The sign becomes one step on the chosen axis and zero on the other: "y -" calls move(0, -1).
    const int step = direction == QLatin1String("+") ? 1 : -1;
    if (axis == QLatin1String("x"))
        connection.driver()->move(step, 0);
    else
        connection.driver()->move(0, step);
    // The jog has no answer of its own: a heartbeat read behind it shows
    // that the cutter has taken it.
    code = connection.read({QStringLiteral("HEARTBEAT")});
    if (code != ExitOk)
        return code;
    out() << "jog " << axis << ' ' << direction << " sent\n";
    return ExitOk;
}
