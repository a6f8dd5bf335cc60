// The model class: construction (with its translations) and its icon.
#include "ZRVLT6150MAXCam.h"

ZRVLT6150MAXCam::ZRVLT6150MAXCam(QObject *parent)
    : ZRCommonInterface(parent)
{
    load_translation(QStringLiteral("ZR-VLT6150MAXCam_%1.qm"));
}

int ZRVLT6150MAXCam::icon()
{
    return 58912;
}
