#pragma once

// Exit status of zrctl: scripts tell a refused command from a failed link
// and from a job that did not finish.
enum ExitCode {
    ExitOk = 0,
    ExitFailure = 1,     // the cutter refused or disagreed, or doctor found a fault
    ExitUsage = 2,       // bad input: nothing was sent
    ExitLink = 3,        // the link did not come up, was lost, or a read went unanswered
    ExitJobStopped = 4,  // a job ended before 100 percent
    ExitInterrupted = 130
};
