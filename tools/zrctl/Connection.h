#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "ZRPluginLoader.h"

class ZRCloudLink;
class ZRDeviceInterface;
class ZRDeviceProperty;
class ZRLink;
struct Invocation;

// The driver object zrctl works with and its link to the cutter, made and
// opened through the host library. Each step prints what went wrong and
// returns zrctl's exit status (ExitOk when it worked).
class Connection
{
public:
    explicit Connection(const Invocation &invocation);
    ~Connection();

    // Finds and loads the plug-in and makes the driver, and reads the cloud
    // token when the cloud options are given; nothing is sent.
    int load();
    ZRDeviceInterface *driver() const { return m_driver.get(); }
    ZRLink *link() const { return m_link.get(); }
    QString pluginFile() const { return m_loader.pluginFile(); }

    // The record under a key in any case, and the key as the driver spells it.
    ZRDeviceProperty *record(const QString &key) const;
    QString canonicalKey(const QString &key) const;
    // A usage error for a key no record has, with advice.
    int unknownKey(const QString &key) const;

    // Connects over the channel the command line names, within --timeout:
    // open() says what went wrong, connectLink() leaves that to the caller
    // (linkProblem(), link()->reason()).
    int open();
    // load() and then open(), for the commands that need nothing in between.
    int loadAndOpen();
    bool connectLink();
    // Reads the machine information (and the other keys given, in the same
    // request); afterwards simulated() tells whether
    // the cutter is the simulator, which is said on standard error.
    int identify(const QStringList &alsoRead = {});
    bool simulated() const { return m_simulated; }

    // Reads records and waits for the request to finish. Returns ExitLink
    // (with the unanswered keys named) when any went unanswered.
    int read(const QStringList &keys);

    // With the cloud options: hands the driver a cloud client, which
    // registers the cutter (after identify(), so that the registration
    // carries the cutter's information). Null without them.
    int startCloud();
    ZRCloudLink *cloud() const { return m_cloud.get(); }
    // Waits for the cloud chain to settle within its time limit (and for a
    // work record on its way), then prints how it went; after a job, also
    // that no work record was filed.
    void finishCloud(bool afterJob = false);

    // Whether the cutter answers a heartbeat read within --timeout (prints nothing).
    bool answers();

    // Why the link is down, in a sentence for the user.
    QString linkProblem() const;

private:
    const Invocation &m_invocation;
    ZRPluginLoader m_loader;
    std::unique_ptr<ZRDeviceInterface> m_driver;
    std::unique_ptr<ZRLink> m_link;
    std::unique_ptr<ZRCloudLink> m_cloud;
    QString m_token;
    bool m_simulated = false;
};

// Runs the event loop until `sender` emits `signal`. The library's requests
// keep their own time limits; this only waits for the outcome.
template<typename Sender, typename Signal>
void waitFor(Sender *sender, Signal signal);

#include <QEventLoop>

template<typename Sender, typename Signal>
void waitFor(Sender *sender, Signal signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QObject::connect(sender, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}
