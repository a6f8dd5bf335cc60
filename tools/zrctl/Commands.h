#pragma once

#include "Arguments.h"

// Runs one cutter command of the command line and returns its exit status.
// Input is checked in full against the driver's catalogue before the link
// is opened, so that bad input sends nothing.
int runCommand(const Invocation &invocation);
