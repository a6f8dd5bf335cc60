#pragma once
// A driver from the plug-in, a link of the host library and the simulated
// cutter, joined over TCP loopback or a pseudo-terminal.
#include <QtTest>

#include <memory>

#include "CutterSimulator.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRPluginLoader.h"

namespace hosttest {

struct Bench
{
    CutterSimulator sim;
    ZRPluginLoader loader;
    std::unique_ptr<ZRDeviceInterface> driver;
    std::unique_ptr<ZRLink> link;
    QList<QByteArray> frames; // every frame the cutter received

    ~Bench()
    {
        link.reset();
        driver.reset();
    }

    // Loads the plug-in the build made (ZR_PLUGIN_FILE), makes a driver and
    // a link; false with a message on failure.
    bool make(QString *error)
    {
        if (!loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE"))) {
            *error = loader.errorString();
            return false;
        }
        driver.reset(loader.createDriver());
        if (!driver) {
            *error = loader.errorString();
            return false;
        }
        link = std::make_unique<ZRLink>(driver.get());
        QObject::connect(&sim, &CutterSimulator::frameReceived, &sim, [this](const QByteArray &f) { frames << f; });
        return true;
    }

    // Connects over "tcp" or "pty" and waits for the link to come up.
    bool connect(const QString &channel, QString *error)
    {
        if (!make(error))
            return false;
        bool started = false;
        if (channel == QLatin1String("pty")) {
            if (!sim.openPty()) {
                *error = sim.errorString();
                return false;
            }
            started = link->connectUsb(sim.ptyPath(), 5000);
        } else {
            if (!sim.listenTcp()) {
                *error = sim.errorString();
                return false;
            }
            started = link->connectTcp(QStringLiteral("127.0.0.1"), sim.tcpPort(), 5000);
        }
        if (!started) {
            *error = link->stateText();
            return false;
        }
        QDeadlineTimer deadline(5000);
        while (link->state() == ZRLink::Connecting && !deadline.hasExpired())
            QTest::qWait(10);
        if (link->state() != ZRLink::Connected) {
            *error = link->stateText();
            return false;
        }
        return true;
    }

    int framesHolding(const QByteArray &part) const
    {
        int n = 0;
        for (const QByteArray &f : frames)
            n += f.contains(part) ? 1 : 0;
        return n;
    }
};

} // namespace hosttest

#define HOST_CONNECT(bench, channel)                                                                       \
    do {                                                                                                   \
        QString connectError;                                                                              \
        QVERIFY2((bench).connect(channel, &connectError), qPrintable(connectError));                       \
    } while (false)
