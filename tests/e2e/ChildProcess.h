#pragma once
// A child process started from an argument vector (no shell), with its standard input and output
// (and, when asked, its standard error) connected to this process through pipes.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corre_test {

class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& args, bool captureStderr = false) {
        // A child that has gone must show up as a failed write, not end this process.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            (captureStderr && ::pipe2(err, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            if (captureStderr) ::dup2(err[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        if (captureStderr) ::close(err[1]);
        input_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
        if (captureStderr) errors_ = ::fdopen(err[0], "r");
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess() {
        closeInput();
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_) std::fclose(output_);
        if (errors_) std::fclose(errors_);
    }

    // Writes one line (a line break is added); false when the child no longer reads.
    bool writeLine(const std::string& line) {
        if (!input_) return false;
        return std::fputs(line.c_str(), input_) >= 0 && std::fputc('\n', input_) != EOF &&
               std::fflush(input_) == 0;
    }

    // The next line of the child's standard output, without its line break; nothing at its end.
    std::optional<std::string> readLine() { return readFrom(output_); }

    // Everything the child writes to standard error, up to its end (only when captured).
    std::string readErrors() {
        std::string all;
        while (auto line = readFrom(errors_))
            all += *line + "\n";
        return all;
    }

    void closeInput() {
        if (input_) std::fclose(input_);
        input_ = nullptr;
    }

    pid_t pid() const { return pid_; }

    // Waits for the child to end; its exit code, or 128 + the signal that ended it.
    int wait() {
        if (exitCode_) return *exitCode_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *exitCode_;
    }

  private:
    static std::optional<std::string> readFrom(std::FILE* stream) {
        if (!stream) return std::nullopt;
        std::string line;
        int c;
        while ((c = std::fgetc(stream)) != EOF && c != '\n')
            line += static_cast<char>(c);
        if (c == EOF && line.empty()) return std::nullopt;
        return line;
    }

    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    std::FILE* errors_ = nullptr;
    std::optional<int> exitCode_;
};

}  // namespace corre_test
