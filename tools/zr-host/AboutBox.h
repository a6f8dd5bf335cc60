#pragma once

class QMessageBox;
class QWidget;

// Opens the host's About box (window-modal, deleted when closed): the host's
// version, which is the driver's and the SDK's, and the date the driver was
// built.
QMessageBox *showAboutBox(QWidget *parent);
