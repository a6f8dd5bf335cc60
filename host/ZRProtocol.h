#pragma once

#include <QLatin1StringView>
#include <QString>

#include "ZRDeviceTexts.h"
#include "ZRHostGlobal.h"

// The cutter's protocol as code acts on it, named once: the command codes
// whose replies or values mean something beyond a record, the values of the
// job-control register, the status field of a progress report, the texts
// the driver reports link events with, and the units of a job file.
namespace ZRProtocol {

// CCMD reply codes.
constexpr int Progress = 66;      // job progress report
constexpr int QrCode = 55;        // QR-code text read by the camera
constexpr int QrCodeAlt = 11;     // the other QR-code reply code
constexpr int DeviceInfo = 2;     // machine information, six fields at once
constexpr int Heartbeat = 1010;   // heartbeat interval, read on every tick
// Restores the factory settings (CCMD write).
constexpr int FactoryReset = 67;

// CMD registers.
constexpr int JobControl = 125;   // stop, pause, resume (the values below)
constexpr int CutQuality = 27;    // the driver hands no reply under it to a record
constexpr int CutSpeed = 3;       // cutting tool holder speed, mm/s
constexpr int TravelSpeed = 26;   // pen-up speed, mm/s
constexpr int WorkAreaX = 28;     // half millimetres
// See WorkAreaX.
constexpr int WorkAreaY = 29;

// Values written to JobControl.
enum JobCommand { Pause = 0, Resume = 1, Stop = 2 };

// The status field of a progress report.
enum JobStatus {
    JobIdle = 0,     // idle; in the last report of a job: finished
    JobCutting = 1,
    JobPaused = 2,
    JobStopped = 3
};

// A progress report "66,status,file,copies,finished,percent[,elapsed,remaining,...]".
struct ZRHOST_EXPORT ProgressReport
{
    // The text was a progress report.
    bool valid = false;
    // The cutter's job state, a JobStatus.
    int status = JobIdle;
    // The job's file name as the cutter names it.
    QString fileName;
    // The copies ordered.
    int copies = 0;
    // The copies finished.
    int finished = 0;
    // Percent done, with its fraction.
    double percent = 0;
    int elapsedSeconds = -1;   // -1: the cutter did not say
    int remainingSeconds = -1; // -1: the cutter did not say

    // Parses the text of a progress message (kind DevTasK). Fewer than nine
    // fields, or a first field other than 66, give an invalid report.
    static ProgressReport parse(const QString &text);
};

// Link texts of the driver's DevStatus messages, as the driver names them.
using ZRDeviceTexts::UsbConnected;
using ZRDeviceTexts::UsbError;
using ZRDeviceTexts::UsbDisconnected;
using ZRDeviceTexts::TcpConnected;
using ZRDeviceTexts::TcpDisconnected;
using ZRDeviceTexts::HeartbeatTimeout;
using ZRDeviceTexts::WebSocketConnected;
using ZRDeviceTexts::WebSocketDisconnected;
using ZRDeviceTexts::WebSocketError;

// Frame bytes: a job or a text value cannot carry them.
constexpr char Stx = '\x02';
// The byte that ends a frame.
constexpr char Etx = '\x03';

// HPGL plotter units.
constexpr double MillimetresPerPlotterUnit = 0.025;

// The default TCP port of a cutter.
constexpr quint16 DefaultTcpPort = 9100;

} // namespace ZRProtocol
