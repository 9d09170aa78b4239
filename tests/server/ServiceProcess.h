#pragma once
// The corre-scores program as a child process (argument vector, no shell): started on a free
// loopback port, its log lines read from its standard output, stopped with a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace scores_test {

class ServiceProcess {
  public:
    // Starts the program with `args` (the listen address defaults to 127.0.0.1:0) and waits for
    // its "listening on" line.
    explicit ServiceProcess(std::vector<std::string> args, bool addListen = true) {
        ::signal(SIGPIPE, SIG_IGN);
        args.insert(args.begin(), CORRE_SCORES_BINARY);
        if (addListen) {
            args.push_back("--listen");
            args.push_back("127.0.0.1:0");
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        if (!addListen) return;
        const std::string kListening = "listening on 127.0.0.1:";
        while (auto line = readLine()) {
            lines_.push_back(*line);
            const auto at = line->find(kListening);
            if (at != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(line->substr(at + kListening.size())));
                // From here on a thread keeps reading, so that a full pipe never stalls the service.
                reader_ = std::thread([this] {
                    while (auto more = readLine()) {
                        std::lock_guard lock(mutex_);
                        lines_.push_back(*more);
                    }
                });
                return;
            }
        }
        throw std::runtime_error("corre-scores did not start: " + joined());
    }
    ~ServiceProcess() {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (output_) std::fclose(output_);
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    std::uint16_t port() const { return port_; }
    void signal(int number) { ::kill(pid_, number); }

    // Reads the rest of the output and waits for the end; the exit code, or 128 + the signal.
    int wait() {
        if (exitCode_) return *exitCode_;
        if (reader_.joinable())
            reader_.join();
        else
            while (auto line = readLine())
                lines_.push_back(*line);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *exitCode_;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::string joined() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& l : lines_)
            all += l + "\n";
        return all;
    }

  private:
    std::optional<std::string> readLine() {
        std::string line;
        int c;
        while ((c = std::fgetc(output_)) != EOF && c != '\n')
            line += static_cast<char>(c);
        if (c == EOF && line.empty()) return std::nullopt;
        return line;
    }

    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread reader_;
    std::optional<int> exitCode_;
};

}  // namespace scores_test
