// Starting a helper program from a test through posix_spawn rather than
// QProcess. Qt 6.4 starts programs with clone(CLONE_VM | CLONE_VFORK), and
// ThreadSanitizer's clone interceptor then runs its after-fork code in the
// shared address space: a process with threads is taken for a forked child
// from then on (it dies at its next thread start, or stops seeing the calling
// thread's locks). glibc's posix_spawn clones internally, unseen, and leaves
// the test process as it was.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

class Spawned {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> env;  // set on top of this process's
        bool ownGroup = false;   // a process group (and session) of its own
        std::string output;      // file for its standard output and error; empty: /dev/null
    };

    Spawned() = default;
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    ~Spawned() { stop(); }

    // False when the program cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& args) {
        return start(program, args, Options());
    }
    bool start(const std::string& program, const std::vector<std::string>& args, const Options& o) {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const auto& [k, v] : o.env)
                replaced = replaced || std::strncmp(*e, (k + "=").c_str(), k.size() + 1) == 0;
            if (!replaced) envText.emplace_back(*e);
        }
        for (const auto& [k, v] : o.env) envText.push_back(k + "=" + v);
        std::vector<char*> envp, argv;
        for (auto& s : envText) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), args.begin(), args.end());
        for (auto& s : argText) argv.push_back(s.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string out = o.output.empty() ? "/dev/null" : o.output;
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawnattr_t at;
        posix_spawnattr_init(&at);
        if (o.ownGroup) posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
        const int r = posix_spawn(&pid_, program.c_str(), &fa, &at, argv.data(), envp.data());
        posix_spawnattr_destroy(&at);
        posix_spawn_file_actions_destroy(&fa);
        if (r != 0) pid_ = -1;
        ownGroup_ = o.ownGroup;
        output_ = o.output;
        return r == 0;
    }

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0 || done_) return false;
        const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        done_ = r == pid_ || r < 0;
        return !done_;
    }
    // Waits up to LIMIT for it to end; false when it is still running.
    bool wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool exitedNormally() const { return done_ && WIFEXITED(status_); }
    int exitCode() const { return done_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    std::string output() const {
        std::ifstream f(output_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Ends it (its whole group when it has one), and waits for it.
    void stop() {
        if (!running()) return;
        ::kill(ownGroup_ ? -pid_ : pid_, SIGTERM);
        if (!wait(std::chrono::seconds(3))) {
            ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
            wait(std::chrono::seconds(3));
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
    bool ownGroup_ = false;
    std::string output_;
};

}  // namespace testsupport
