/*
 * Runs programs for the tests with fork and exec, their standard output going to a pipe or to
 * /dev/null. A long-running child is started, read line by line and ended with StopChild, which
 * also closes the pipe; RunCommand does the whole cycle in one call.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

[[noreturn]] void ExecChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent; 127 is the shell's
    // code for a command not found.
    _exit(127);
}

}  // namespace

ChildProcess StartChild(const std::vector<std::string>& argv, bool captureOutput,
                        const std::vector<int>& keepFds) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps other children from inheriting the write end, which would hold off end
    // of file; the copy dup2 makes lacks the flag.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    ChildProcess child;
    child.pid = fork();
    if (child.pid == 0) {
        // A test that crashes takes its servers with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = captureOutput ? pipeFds[1] : open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        for (int fd : keepFds) fcntl(fd, F_SETFD, 0);
        ExecChild(argv);
    }
    if (captureOutput) {
        close(pipeFds[1]);
        child.output = pipeFds[0];
    }
    return child;
}

bool ReadChildLine(const ChildProcess& child, std::string& line, int timeoutMs) {
    line.clear();
    for (;;) {
        pollfd ready{child.output, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return false;
        char c;
        // One byte at a time, so text after the newline stays in the pipe for the next call.
        if (read(child.output, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
}

void StopChild(ChildProcess& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        int status = 0;
        // Up to 100 waits of 20 ms, about 2 s, before SIGKILL; once the child is reaped here, the
        // next waitpid gives -1 and the kill is skipped.
        for (int i = 0; i < 100 && waitpid(child.pid, &status, WNOHANG) == 0; ++i) usleep(20000);
        if (waitpid(child.pid, &status, WNOHANG) == 0) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
        }
    }
    if (child.output >= 0) close(child.output);
    child = {};
}

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
    ChildProcess child = StartChild(argv, true);
    if (child.pid < 0) return -1;
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Reading to the end comes before waitpid, since a child blocked on a full pipe would never
    // exit.
    while ((got = read(child.output, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    }
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
