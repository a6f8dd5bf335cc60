/*
 * Builds the About box with the host's version and the driver's build date, and shows it without
 * blocking the caller.
 */
#include "AboutBox.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "ZRDeviceInterface.h"
#include "ZRDeviceVersion.h"

QMessageBox *showAboutBox(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("about"));
    box->setWindowTitle(QCoreApplication::translate("AboutBox", "About the cutter host"));
    box->setIcon(QMessageBox::Information);
    box->setText(QCoreApplication::translate("AboutBox", "Cutter host %1").arg(QStringLiteral(ZRDEVICE_VERSION)));
    box->setInformativeText(QCoreApplication::translate("AboutBox", "Drives the cutter through its driver plug-in.\n"
                                                                    "Driver built %1.")
                                .arg(ZRDeviceInterface::buildDate()));
    box->setStandardButtons(QMessageBox::Close);
    // Unlike exec(), open() returns at once, so the caller gets a box that is still showing; its
    // pointer must not be used after the box closes.
    box->open();
    return box;
}
