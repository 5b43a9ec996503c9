// The process of a server that a test starts (tests/support/*_server.h):
// its own process group, its console in a file, stopped and waited for when
// the owner goes, also when a test fails.
//
// Design notes:
//  1. The child runs in a process group of its own (setsid), in the given
//     folder, with /dev/null as its input and its output and errors
//     appended to the console file; so SIGTERM to the group reaches a
//     server and any watchdog it forks alike.
//  2. stop() sends SIGTERM to the group, SIGKILL after 30 s, waits for the
//     server, and kills whatever of the group is left.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testdb {

class ServerProcess {
  public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv (design note 1) and returns once ready() is true.  When the
    // process ends first, or ready() stays false for 60 s (the process is
    // stopped then), throws std::runtime_error: "NAME stopped at its start"
    // or "NAME WAITING_FOR", each followed by log().
    void start(const std::vector<std::string>& argv, const std::filesystem::path& console,
               const std::filesystem::path& folder, const std::string& name,
               const std::string& waitingFor, const std::function<bool()>& ready,
               const std::function<std::string()>& log) {
        std::vector<std::string> args = argv;
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> cargs;
            for (auto& a : args) cargs.push_back(a.data());
            cargs.push_back(nullptr);
            ::setsid();
            const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            if (in >= 0) ::dup2(in, 0);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            ::execv(cargs[0], cargs.data());
            ::_exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("cannot start " + name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error(name + " stopped at its start: " + log());
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error(name + " " + waitingFor + ": " + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Stops the server (design note 2) and waits for it; nothing when none runs.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-pid_, SIGKILL);  // whatever of the group is left
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace testdb
