// The automatic feed and the two tool holders of the 157 command set, each
// gathered into a composite record for one editor tab.
#include "CatalogueRow.h"
#include "ZRCommonInterface.h"

using namespace zr::catalogue;

namespace {

// The factor turns the cutter's pressure steps into gram-force: 19/6.
constexpr double PressureFactor = 3.1666666666666665;

} // namespace

// The six children must be registered before FEED, because row() looks each one up on the driver
// while it builds the composite. FEED has no codes of its own and only groups them.
void ZRCommonInterface::feed_157(ZRDeviceInterface *d)
{
    // Joined with one ";" between the two choices; a choice that itself contained ";" would come
    // apart as two.
    const QString onOff = options({tr("   关"), tr("   开")});
    const QString feedModes = options({tr("   同步送料"), tr("   异步送料")});

    row(d, "AUTO_FEED",   0u,         tr("自动送料"),     empty(), 134, 134, 1, CMD, combo(onOff));
    row(d, "FEED_MODEL",  0u,         tr("送料模式"),     empty(), 133, 133, 1, CMD, combo(feedModes));
    row(d, "FEED_LENGTH", 0u,         tr("送料距离"),     "mm",    135, 135, 1, CMD, editor("QSpinBox"));
    row(d, "FEED_CENTER", 0u,         tr("横梁中心距离"), "mm",    136, 136, 1, CMD, editor("QSpinBox"));
    row(d, "FAN_DELAY",   0u,         tr("气泵延时"),     "ms",    137, 137, 1, CMD, {{"widget", "QSpinBox"}, {"max", 10000.0}, {"min", 0}});
    row(d, "FEED_SPEED",  0u,         tr("送料速度"),     "mm/s",  138, 138, 1, CMD, editor("QSpinBox"));
    // The tab shows the speed before the pump delay.
    row(d, "FEED",        QVariant(), tr("送料"),         empty(), 0,   0,   0, UnCMD, editor("QTabWidget"),
        {Widget, "AUTO_FEED", "FEED_MODEL", "FEED_LENGTH", "FEED_CENTER", "FEED_SPEED", "FAN_DELAY"});
}

// Same order rule as in feed_157(): SP1 comes last because its layout names the four rows above
// it.
void ZRCommonInterface::sp1_157(ZRDeviceInterface *d)
{
    const QString tools = options({tr("  拖刀"), tr("  转刀")});

    row(d, "SP1_TOOL",     0u,         tr("工具类型"), empty(),  128, 128, 1, CMD, combo(tools));
    // Code 1 also appears in init157() for TASK_COPIES, TASK_PLT and QR_PLT; the type CMD sets
    // this row apart from them.
    row(d, "SP1_SPEED",    0u,         tr("速度"),     "(mm/s)", 1,   1,   1, CMD, {{"widget", "QSpinBox"}, {"max", 700}, {"min", 10}});
    // By the factor, 600 steps come to 600 * 19/6 = 1900 gf, the figure given as maximum.
    row(d, "SP1_PRESSURE", 0u,         tr("压力"),     "(gf)",   2,   2,   1, CMD, {{"widget", "QSpinBox"}, {"max", 1900}, {"min", 0}, {"factor", PressureFactor}});
    row(d, "SP1_ANGLE",    0u,         tr("转刀校准"), "(°)",    131, 131, 1, CMD, {{"widget", "QSpinBox"}, {"max", 360}, {"min", -360}});
    row(d, "SP1",          QVariant(), tr("SP1"),      empty(),  0,   0,   0, UnCMD, editor("QTabWidget"),
        {"SP1_TOOL", "SP1_SPEED", "SP1_PRESSURE", "SP1_ANGLE", Widget});
}

// Repeats the SP1 group under keys and codes of its own: speed 3, pressure 4, tool 129 and angle
// 132, against 1, 2, 128 and 131.
void ZRCommonInterface::sp2_157(ZRDeviceInterface *d)
{
    const QString tools = options({tr("拖刀"), tr("转刀")});

    row(d, "SP2_SPEED",    0u,         tr("速度"),     "(mm/s)", 3,   3,   1, CMD, {{"widget", "QSpinBox"}, {"max", 700}, {"min", 10}});
    row(d, "SP2_PRESSURE", 0u,         tr("压力"),     "(gf)",   4,   4,   1, CMD, {{"widget", "QSpinBox"}, {"max", 1900}, {"min", 0}, {"factor", PressureFactor}});
    // Registered third yet shown first: the order of the rows is free as long as they precede SP2,
    // whose layout alone sets the order in the tab.
    row(d, "SP2_TOOL",     0u,         tr("工具类型"), empty(),  129, 129, 1, CMD, combo(tools));
    row(d, "SP2_ANGLE",    0u,         tr("转刀校准"), "(°)",    132, 132, 1, CMD, {{"widget", "QSpinBox"}, {"max", 360}, {"min", -360}});
    // The tab shows the tool type first.
    row(d, "SP2",          QVariant(), tr("SP2"),      empty(),  0,   0,   0, UnCMD, editor("QTabWidget"),
        {Widget, "SP2_TOOL", "SP2_SPEED", "SP2_PRESSURE", "SP2_ANGLE"});
}
