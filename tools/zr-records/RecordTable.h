#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

class QTextStream;
class ZRDeviceInterface;

// Writes the record reference page (Doxygen Markdown) of the drivers that
// root makes: every record in registration order with its labels in each
// language, unit, value type, editor, display factor, range and frames; the
// composites' children; the host-facing property lists; and the records the
// driver creates on demand. The driver takes its language from the system
// locale, so the labels of each language come from labelsOf, which asks a
// process running under that locale (see recordLabels). Returns false when
// root makes no driver or a language gave no labels.
using LabelSource = std::function<QHash<QByteArray, QString>(const QString &language)>;
bool writeRecordPage(ZRDeviceInterface *root, const QString &className, const LabelSource &labelsOf,
                     QTextStream &out);

// The label of every record of a new driver (records made on demand
// included), as the driver shows them under this process's locale.
QHash<QByteArray, QString> recordLabels(ZRDeviceInterface *root);
