#pragma once

struct Invocation;

// The commands of the command table; each returns zrctl's exit status.
int runInfo(const Invocation &invocation);
int runList(const Invocation &invocation);
int runGet(const Invocation &invocation);
int runSet(const Invocation &invocation);
int runJob(const Invocation &invocation);
int runPause(const Invocation &invocation);
int runResume(const Invocation &invocation);
int runStop(const Invocation &invocation);
int runJog(const Invocation &invocation);
int runDoctor(const Invocation &invocation);
int runDevices(const Invocation &invocation);
