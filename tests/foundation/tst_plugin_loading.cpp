// Loading the built plug-in the way a host does.
#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QtTest>

#include "ZRCommonInterface.h"
#include "ZRDeviceInterface.h"

// Loads the built library through Qt's plug-in machinery and checks what a host can see of it. The
// metadata is read first, both through QPluginLoader and as raw bytes from the exported query
// function. The root object is then created, cast by interface identifier and used as a factory
// for driver objects. The tests share no loader object of their own, but the library path comes
// from the environment, so ZR_PLUGIN_FILE must be set before the program starts.
class tst_PluginLoading : public QObject
{
    Q_OBJECT
private slots:
    void metadata();
    void rawMetadataBlock();
    void rootObject();
    void castByInterfaceIdentifier();
    void driverObjectsAreIndependent();

private:
    QString pluginFile() const { return qEnvironmentVariable("ZR_PLUGIN_FILE"); }
};

void tst_PluginLoading::metadata()
{
    // The metadata is available without load() or instance(), so no plug-in object is created
    // here.
    QPluginLoader loader(pluginFile());
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value("IID").toString(), QString("org.qt-project.Qt.QGenericPluginFactoryInterface"));
    QCOMPARE(meta.value("className").toString(), QString("ZRVLT6150MAXCam"));
    const QJsonObject user = meta.value("MetaData").toObject();
    QCOMPARE(user.keys(), QStringList{"Keys"});
    QVERIFY(user.value("Keys").isArray());
    QVERIFY(user.value("Keys").toArray().isEmpty());
    QVERIFY(!meta.value("debug").toBool());
}

// The block after the marker: a 4-byte header written for the Qt in use, then
// a CBOR map of the interface identifier, the class name and the user data.
void tst_PluginLoading::rawMetadataBlock()
{
    // Must have the same layout as the structure the exported function returns by value, a pointer
    // followed by a size; otherwise the fields below would hold nonsense.
    struct Block { const unsigned char *data; size_t size; };
    QLibrary library(pluginFile());
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto query = reinterpret_cast<Block (*)()>(library.resolve("qt_plugin_query_metadata_v2"));
    QVERIFY(query);
    const Block block = query();
    QVERIFY(block.size > 4);
    QCOMPARE(int(block.data[0]), 1);
    QCOMPARE(int(block.data[1]), QT_VERSION_MAJOR);
    QCOMPARE(int(block.data[2]), QT_VERSION_MINOR);
    // The top bit of the fourth header byte marks a debug build; the mask leaves the byte's other
    // bits unchecked.
    QCOMPARE(int(block.data[3]) & 0x80, 0); // no debug bit

    const QByteArray cbor(reinterpret_cast<const char *>(block.data) + 4, qsizetype(block.size) - 4);
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(cbor, &error);
    // fromCbor() reads a single item and stops, so after success the offset is the length of the
    // map, 78 bytes, and not the size of the block.
    QCOMPARE(error.error, QCborError::NoError);
    // Whatever follows the map is padding.
    QCOMPARE(error.offset, qsizetype(78));
    const QCborMap map = value.toMap();
    QCOMPARE(map.size(), qsizetype(3));
    // The map uses small integers as keys: 2 for the interface identifier, 3 for the class name
    // and 4 for the user data.
    QCOMPARE(map.value(2).toString(), QString("org.qt-project.Qt.QGenericPluginFactoryInterface"));
    QCOMPARE(map.value(3).toString(), QString("ZRVLT6150MAXCam"));
    QCOMPARE(map.value(4).toMap().value(QString("Keys")).toArray().size(), qsizetype(0));
}

void tst_PluginLoading::rootObject()
{
    QPluginLoader loader(pluginFile());
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    // QPointer turns null when the object is deleted, which is checked below.
    QPointer<QObject> first = loader.instance();
    QVERIFY(first);
    // While the root object lives, the loader returns the same one on each call.
    QCOMPARE(loader.instance(), first.data());
    QCOMPARE(QByteArray(first->metaObject()->className()), QByteArray("ZRVLT6150MAXCam"));

    // Once the host deletes the root, the next instance() call builds another. Its address is not
    // compared with the first, because the memory may be reused.
    delete first.data();
    QVERIFY(first.isNull());
    QObject *second = loader.instance();
    QVERIFY(second);
    QCOMPARE(QByteArray(second->metaObject()->className()), QByteArray("ZRVLT6150MAXCam"));
}

void tst_PluginLoading::castByInterfaceIdentifier()
{
    QPluginLoader loader(pluginFile());
    QObject *root = loader.instance();
    QVERIFY(root);
    QVERIFY(root->qt_metacast(ZRDeviceInterface_iid));
    // This cast goes by the interface identifier and not by the C++ class, so it depends on the
    // class announcing that identifier.
    QVERIFY(qobject_cast<ZRDeviceInterface *>(root));
    QVERIFY(root->inherits("ZRCommonInterface"));
    QVERIFY(root->inherits("ZRDeviceInterface"));

    ZRCommonInterface bare;
    QVERIFY(!bare.qt_metacast(ZRDeviceInterface_iid));
    // The plain ZRCommonInterface does not announce the identifier, so the cast fails although the
    // plug-in's own class inherits from it. Going through QObject makes the cast a lookup at run
    // time.
    QVERIFY(!qobject_cast<ZRDeviceInterface *>(static_cast<QObject *>(&bare)));
    QVERIFY(bare.qt_metacast("ZRCommonInterface"));
}

void tst_PluginLoading::driverObjectsAreIndependent()
{
    QPluginLoader loader(pluginFile());
    auto *root = qobject_cast<ZRDeviceInterface *>(loader.instance());
    QVERIFY(root);
    QCOMPARE(root->icon(), 58912);
    QVERIFY(root->dynamicPropertyNames().isEmpty());

    // Each call returns a new object without a parent, so the caller has to delete it, as the end
    // of this test does.
    ZRDeviceInterface *a = root->initInstance();
    ZRDeviceInterface *b = root->initInstance();
    QVERIFY(a && b && a != b);
    QVERIFY(a->parent() == nullptr);
    QCOMPARE(QByteArray(a->metaObject()->className()), QByteArray("ZRVLT6150MAXCam"));
    a->setProperty("HOST_NOTE", 1);
    QVERIFY(!b->property("HOST_NOTE").isValid());
    delete a;
    // Deleting one driver must leave the other usable.
    QCOMPARE(b->icon(), 58912);
    delete b;
}

QTEST_MAIN(tst_PluginLoading)
#include "tst_plugin_loading.moc"
