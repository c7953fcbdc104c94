/*
 * Finds, starts and watches a separate capture program. The path comes from an environment
 * variable, the folder of this executable, or a build-time path, checked in that order. Start
 * spawns the program with the bus path and records the child's pid; Reap collects children that
 * have exited, and m_childLock guards that list between them. RunWatchdog restarts the program
 * whenever its single-instance lock is not held. Command sequences go to it over the bus only
 * while it is a connected peer.
 */
#include "app/AudioCompanion.h"

#include "BuildConfig.h"
#include "app/WorkerSlots.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace korvalis {
namespace {

constexpr const char* kProgramName = "korvalis-audio-capture";

bool IsExecutable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string OwnFolder()
{
    char buffer[PATH_MAX];
    // readlink does not add a terminator; the length it returns sets the string's size.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(n));
    // The trailing slash is kept so the program name can be appended: "/opt/k/bin/app" becomes
    // "/opt/k/bin/".
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

std::string AudioCompanion::ProgramPath()
{
    // A set, non-empty variable wins. The value "off" returns an empty path, which Start treats as
    // switched off; an empty variable counts as unset.
    if (const char* env = std::getenv("KORVALIS_AUDIO_CAPTURE"); env != nullptr && env[0] != '\0') {
        return std::strcmp(env, "off") == 0 ? std::string() : std::string(env);
    }
    if (std::string beside = OwnFolder() + kProgramName; IsExecutable(beside)) {
        return beside;
    }
    return KORVALIS_BUILD_COMPANION;
}

AudioCompanion::AudioCompanion(std::string busPath) : m_busPath(std::move(busPath)), m_folder(RuntimeFolder())
{
}

AudioCompanion::~AudioCompanion()
{
    Reap();
}

bool AudioCompanion::Start()
{
    const std::string program = ProgramPath();
    if (program.empty()) {
        return true; // switched off: nothing to start, nothing failed
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null; standard output and error are inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // argv points into words, so words must outlive the posix_spawn call.
    std::vector<std::string> words = {program, "--bus", m_busPath};
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, which is why strerror takes
    // the return value.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        DebugLine(std::string("audio companion: cannot start ") + program + ": " + std::strerror(error));
        return false;
    }
    {
        std::lock_guard lock(m_childLock);
        m_children.push_back(pid);
    }
    ++m_starts;
    DebugPrintf("audio companion: started %s (%d)", program.c_str(), static_cast<int>(pid));
    return true;
}

bool AudioCompanion::IsRunning() const
{
    // Whether the program runs is judged by its single-instance lock in the runtime folder, not by
    // the pid list.
    return SingleInstance::IsHeld(kInstanceName, m_folder);
}

void AudioCompanion::Reap()
{
    std::lock_guard lock(m_childLock);
    // WNOHANG returns 0 for a child still running. A pid or -1 drops the entry, so exited children
    // do not pile up as zombies.
    std::erase_if(m_children, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

void AudioCompanion::SendStartupCommands(IBusPeers& peers, int64_t window)
{
    if (!peers.HasPeer(kAudioCompanionPeer)) {
        return;
    }
    // Attach with the window, then reset, then start. Nothing is sent unless the companion is a
    // peer.
    for (const auto& [command, argument] : {std::pair<int64_t, int64_t>{kRecorderAttach, window},
                                            {kRecorderReset, 0}, {kRecorderStart, 0}}) {
        peers.SendToPeer(kAudioCompanionPeer, BusFrame::Message(kRecorderCommandMessage, command, argument));
    }
}

void AudioCompanion::SendShutdownCommands(IBusPeers& peers)
{
    if (!peers.HasPeer(kAudioCompanionPeer)) {
        return;
    }
    // The reverse of startup: stop, detach, then quit.
    for (int64_t command : {kRecorderStop, kRecorderDetach, kRecorderQuit}) {
        peers.SendToPeer(kAudioCompanionPeer, BusFrame::Message(kRecorderCommandMessage, command, 0));
    }
}

void AudioCompanion::RunWatchdog(WorkerParam& param, const std::function<void()>& started,
                                 const std::function<void()>& failed)
{
    // Once a second the loop reaps and checks the lock. A failed spawn calls failed and is retried
    // on the next pass. A stop signal during either wait ends the loop.
    while (true) {
        if (param.stop.WaitFor(std::chrono::milliseconds(1000))) {
            DebugLine("AudioDaemonThreadPrc stop");
            return;
        }
        Reap();
        if (IsRunning()) {
            continue;
        }
        if (!Start()) {
            failed();
            continue;
        }
        // started runs only after a further 500 ms, and not at all if stop arrives during that
        // wait.
        if (param.stop.WaitFor(std::chrono::milliseconds(500))) {
            DebugLine("AudioDaemonThreadPrc stop");
            return;
        }
        started();
    }
}

} // namespace korvalis
