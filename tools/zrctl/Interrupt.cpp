/*
 * Carries SIGINT and SIGTERM from signal context into the event loop. The handler puts the signal
 * number into a pipe, and a notifier on the read end has drainPipe empty it and emit interrupted.
 * The pipe is static because a signal handler receives no object pointer, so only one instance may
 * exist at a time.
 */
#include "Interrupt.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static int s_pipe[2] = {-1, -1};

extern "C" void zrctlOnSignal(int signalNumber)
{
    // The signal can land between a failed call and its errno check, so write must leave errno
    // unchanged.
    const int saved = errno;
    const char byte = char(signalNumber);
    (void)!::write(s_pipe[1], &byte, 1);
    errno = saved;
}

Interrupt::Interrupt(QObject *parent)
    : QObject(parent)
{
    if (::pipe(s_pipe) != 0)
        return;
    for (int fd : s_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Interrupt::drainPipe);

    struct sigaction action = {};
    action.sa_handler = zrctlOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

Interrupt::~Interrupt()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void Interrupt::drainPipe()
{
    char bytes[16];
    ssize_t n = 0;
    int last = 0;
    // Signals that arrive close together are read in one go and give a single emit, with the last
    // number.
    while ((n = ::read(s_pipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last)
        emit interrupted(last);
}
