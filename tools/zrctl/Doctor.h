#pragma once

#include "Arguments.h"

// zrctl doctor: checks a link step by step (the device node or the network
// address, then the plug-in's connection and a heartbeat) and ends with one
// line that says what is wrong and how to fix it.
int runDoctor(const Invocation &invocation);
