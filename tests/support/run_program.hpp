#pragma once
// Runs a program in a child process and collects what it printed and its exit code.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tervane::testing {

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs exe with args in the folder cwd. With remove_cwd the folder is removed after the
// child entered it, so the program starts in a working directory that no longer exists.
inline ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args,
                                 const std::string& cwd, bool remove_cwd = false) {
    char out_name[] = "/tmp/tervane-out-XXXXXX";
    char err_name[] = "/tmp/tervane-err-XXXXXX";
    const int out_fd = mkstemp(out_name);
    const int err_fd = mkstemp(err_name);
    ProgramResult r;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (remove_cwd && rmdir(cwd.c_str()) != 0) _exit(126);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(125);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(out_fd);
    close(err_fd);
    r.out = slurp(out_name);
    r.err = slurp(err_name);
    std::remove(out_name);
    std::remove(err_name);
    return r;
}

} // namespace tervane::testing
