// A host that knows only the installed headers and package: it loads the
// plug-in, creates a driver and checks the worked frames byte for byte.
#include <QCoreApplication>
#include <QPluginLoader>
#include <cstdio>

#include <ZRDeviceInterface.h>
#include <ZRDeviceProperty.h>

static int failures = 0;

// A mismatch is counted and the run goes on, so one run reports each wrong frame. Both sides are
// printed as hex because the frames contain control bytes.
static void expect(const char *what, const QByteArray &actual, const QByteArray &expected)
{
    if (actual != expected) {
        std::fprintf(stderr, "%s: got %s, expected %s\n", what, actual.toHex(' ').constData(),
                     expected.toHex(' ').constData());
        ++failures;
    }
}

static QByteArray framed(const QByteArray &inner)
{
    // The number at the start of the inner text counts the whole frame, its own digits and both
    // marker bytes included: "16;CMD;GET125;" has 14 characters, plus 2 makes 16. An expected
    // frame that is edited needs its number worked out again.
    return '\x02' + inner + '\x03';
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QPluginLoader loader(QStringLiteral(ZR_PLUGIN_FILE));
    auto *root = qobject_cast<ZRDeviceInterface *>(loader.instance());
    // The cast gives null both when the library did not load and when its root object is of
    // another interface.
    if (!root) {
        std::fprintf(stderr, "cannot load %s: %s\n", ZR_PLUGIN_FILE, qPrintable(loader.errorString()));
        return 1;
    }
    ZRDeviceInterface *driver = root->initInstance();
    // Callers use the result without a check, so a missing record ends the program here.
    auto record = [driver](const char *key) {
        ZRDeviceProperty *r = driver->property_ptr(key);
        if (!r) {
            std::fprintf(stderr, "no record %s\n", key);
            std::exit(1);
        }
        return r;
    };

    expect("read TASK_STOP", record("TASK_STOP")->get_cmd_bytes(), framed("16;CMD;GET125;"));
    expect("read CAMERA_OFFSET_X", record("CAMERA_OFFSET_X")->get_cmd_bytes(), framed("21;CMD;GET11;12;13;"));
    expect("read DEVICE_INFO", record("DEVICE_INFO")->get_cmd_bytes(), framed("12;CCMD;2;"));
    record("MOVE_X")->setValue(100);
    expect("write MOVE_X", record("MOVE_X")->set_cmd_bytes(), framed("19;CMD;SET82:100;"));
    // The value travels as 16-bit words, low word first: -500 is 65036 (65536 - 500) with 65535
    // above it, and the third word is 0.
    record("CAMERA_OFFSET_X")->setValue(-500);
    expect("write CAMERA_OFFSET_X", record("CAMERA_OFFSET_X")->set_cmd_bytes(),
           framed("35;CMD;SET11:65036;12:65535;13:0;"));
    record("QRCODE_COPIES")->setValue(2);
    expect("write QRCODE_COPIES", record("QRCODE_COPIES")->set_cmd_bytes(), framed("15;CCMD;54,2;"));
    record("PLATFORM_OFFSET")->setValue(200u);
    expect("write PLATFORM_OFFSET", record("PLATFORM_OFFSET")->set_cmd_bytes(), framed("17;CCMD;68,200;"));
    record("TASK_COPIES")->setValue(3);
    expect("write TASK_COPIES", record("TASK_COPIES")->set_cmd_bytes(), framed("15;CMD;NUM:3;"));
    driver->setPlt(QStringLiteral("abc"));
    expect("write TASK_PLT", record("TASK_PLT")->set_cmd_bytes(), framed("12;PLT;abc"));

    // A record of the host's own, built through the exported members.
    ZRDeviceProperty own;
    // The parameter "1" follows the get code in the read request, which gives 27,1.
    own.init(QVariant(), "own", "", 27, 0, 1, ZRDeviceInterface::CCMD, {"1"});
    expect("read CCMD 27,1", own.get_cmd_bytes(), framed("15;CCMD;27,1;"));

    const QString date = ZRDeviceInterface::buildDate();
    if (date.size() != 14 || date.mid(4, 3) != " - ") {
        std::fprintf(stderr, "build date %s\n", qPrintable(date));
        ++failures;
    }
    // The instance made by initInstance is deleted by the host.
    delete driver;
    std::printf("consumer: %d failures\n", failures);
    // The count is reduced to 0 or 1, since an exit status keeps just its low eight bits and 256
    // failures would read as success.
    return failures ? 1 : 0;
}
