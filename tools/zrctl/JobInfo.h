#pragma once

#include <QJsonObject>
#include <QStringView>

// What a host tells the driver about a job file before it starts: the cut
// path length and the extent of the cuts, in whole millimetres, under the
// keys the driver reads ("path_length", "width", "heigth"). HPGL coordinates
// are plotter units of 0.025 mm; PU and PD lift and lower the knife and may
// carry points, PA and PR move absolute and relative, IN resets, LB text is
// skipped to its terminator, and every other instruction is ignored.
QJsonObject jobFileInfo(QStringView hpgl);
