// Helper processes of the platform tests (servers, Xvfb, PulseAudio), each
// started directly (no shell) and ended by its own PID.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output, or -1
};

// Starts argv[0] found on PATH; with captureOutput its standard output comes
// back through `output`, otherwise it is discarded. Extra file descriptors
// named in keepFds stay open in the child.
ChildProcess StartChild(const std::vector<std::string>& argv, bool captureOutput,
                        const std::vector<int>& keepFds = {});
// Reads one line of the child's output (without the newline); false at end
// of output or after timeoutMs without a whole line.
bool ReadChildLine(const ChildProcess& child, std::string& line, int timeoutMs);
// SIGTERM, then SIGKILL if it has not ended after a while; always reaped.
void StopChild(ChildProcess& child);
// Runs a command to its end; its exit status, or -1.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);
