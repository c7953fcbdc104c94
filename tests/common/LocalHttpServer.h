/*
 * Runs the update server script from the test data folder as a child Python process for the
 * lifetime of one object, and records the port it announces. The constructor connects two pipes to
 * the child's standard input and output, reads one line, and closes the output side. The
 * destructor closes the input pipe, then waits for the child. Port and Url are only useful when
 * the constructor left a nonzero port.
 */
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvalis::test {

// tests/update/update_server.py, started for one test on 127.0.0.1: it prints its port, and ends
// when its standard input is closed (and is killed if it does not).
class LocalHttpServer {
public:
    explicit LocalHttpServer(std::vector<std::string> args = {})
    {
        // A proxy set for the machine must not stand between the tests and their own server.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        int toChild[2];
        int fromChild[2];
        // Both pipes are close-on-exec, so the server inherits only the ends that dup2 copies onto
        // descriptors 0 and 1, because dup2 clears that flag on its copies.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        std::string script = std::string(KORVALIS_TEST_DATA_DIR) + "/update/update_server.py";
        std::vector<std::string> argv = {"python3", script};
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            std::vector<char*> raw;
            for (std::string& a : argv) {
                raw.push_back(a.data());
            }
            raw.push_back(nullptr);
            execvp("python3", raw.data());
            // This line runs only if exec failed; _exit skips the test process's atexit handlers
            // and stdio flushing in the child.
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_stdin = toChild[1];
        // Only the first line is read; the 64-byte buffer easily holds "PORT n", and the stream is
        // closed right afterwards.
        FILE* out = fdopen(fromChild[0], "r");
        char line[64] = {};
        if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            std::sscanf(line, "PORT %d", &m_port);
        }
        if (out != nullptr) {
            std::fclose(out);
        }
        // m_port stays 0 if the child printed nothing, printed something else, or never started,
        // so a failed start is a test failure rather than an exception.
        if (m_port == 0) {
            ADD_FAILURE() << "the local HTTP server did not start";
        }
    }
    ~LocalHttpServer()
    {
        if (m_stdin >= 0) {
            close(m_stdin);
        }
        // Polls 200 times at 10 ms, about two seconds in all, before killing the child; the final
        // blocking waitpid reaps it either way.
        if (m_pid > 0) {
            for (int i = 0; i < 200; ++i) {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    return;
                }
                usleep(10000);
            }
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

} // namespace korvalis::test
