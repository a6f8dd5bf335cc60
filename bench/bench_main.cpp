// One application object for the whole run, then Google Benchmark's own main.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

int main(int argc, char **argv)
{
    int qtArgc = 1;
    char name[] = "zr-bench";
    char *qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    zrbench::silenceLog();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
