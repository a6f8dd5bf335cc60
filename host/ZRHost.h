#pragma once

// The host library: everything a host application needs to drive a cutter
// through the driver plug-in without knowing the plug-in's message texts,
// protocol codes or record layout.
//
//   ZRPluginLoader  finds and loads the plug-in, makes driver objects
//   ZRLink          connects a driver over TCP or USB, reports a link state
//   ZRRecordIO      reads and writes records as request objects
//   ZRValueCheck    checks a display value against a record's editor
//   ZRJobFile       parses and measures an HPGL job file, renders previews
//   ZRJob           runs one job and follows its progress reports
//   ZRCloudSettings the cloud settings and the token-file rules
//   ZRCloudLink     the cloud registration chain as one state
//   ZRMessages      the one place that reads the driver's message texts
//   ZRProtocol      the protocol codes and texts, named once
//   ZRRecords       record lookup and child-record walks
//   ZRHostTranslation  the library's own translations

#include "ZRCloudLink.h"
#include "ZRCloudSettings.h"
#include "ZRJob.h"
#include "ZRJobFile.h"
#include "ZRLink.h"
#include "ZRMessages.h"
#include "ZRPluginLoader.h"
#include "ZRProtocol.h"
#include "ZRRecordIO.h"
#include "ZRRecords.h"
#include "ZRHostTranslation.h"
#include "ZRValueCheck.h"
