// Kills a process with SIGKILL while it saves profiles, many times over, and checks what the next
// start finds. Each round forks a worker that renames, adds, copies, deletes and selects profiles
// and saves profile documents in one device folder as fast as it can; the driver kills it after a
// random few milliseconds. Then a fresh process starts the way the program does (InitList) and
// counts, over the whole folder:
//   temporary files left by interrupted writes,
//   profile documents that cannot be read,
//   list entries whose document carries another "profilename",
//   list entries without a document.
// Usage: korvalis-kill-during-saves [rounds, default 1000] [folder, default a new temporary one]
// Exit status 0 when every count is 0 after every round.
#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "profiles/ProfileList.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvalis;

namespace {

struct Counts {
    int tempFilesBefore = 0; // left by the kill, before the next start swept them
    int tempFiles = 0;
    int unreadable = 0;
    int mismatches = 0;
    int missing = 0;
    int shown = 0;
    bool Clean() const { return tempFiles == 0 && unreadable == 0 && mismatches == 0 && missing == 0; }
};

void SetUp(ProfileListModel& model, const std::string& folder)
{
    model.SetDeviceKind(kDeviceMouse);
    model.SetPaths(folder, folder + "../default.Json");
    model.InitList();
}

[[noreturn]] void Work(const std::string& folder, unsigned seed)
{
    std::mt19937 random(seed);
    ProfileListModel model;
    SetUp(model, folder);
    for (int step = 0;; ++step) {
        const int count = static_cast<int>(model.Names().size());
        const int index = count > 0 ? static_cast<int>(random() % static_cast<unsigned>(count)) : 0;
        switch (random() % 6) {
        case 0:
            model.RenameProfile(index, "name " + std::to_string(random() % 100000));
            break;
        case 1:
            if (count < 8) {
                model.AddProfile();
            }
            break;
        case 2:
            if (count < 8) {
                model.CopyProfile(index);
            }
            break;
        case 3:
            if (count > 2) {
                model.DeleteProfile(index);
            }
            break;
        case 4:
            model.SelectProfile(index);
            break;
        default: { // what every edit on a device page does: the current document saved
            const std::string path = model.CurrentProfilePath();
            Json::Value doc = ReadJsonFile(path);
            if (doc.isObject()) {
                JsonObjectMember(JsonArrayElement(JsonObjectMember(doc, "Device"), 0), "Light") = step;
                WriteJsonDocument(path, doc);
            }
            break;
        }
        }
    }
}

// Runs in a fresh process, as the next start of the program would.
Counts Check(const std::string& folder)
{
    Counts counts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        counts.tempFilesBefore += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
    }
    ProfileListModel model;
    SetUp(model, folder);
    counts.shown = static_cast<int>(model.Names().size());
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            ++counts.tempFiles;
        } else if (entry.path().extension() == ".Json" && ReadJsonFile(entry.path().string()).isNull()) {
            ++counts.unreadable;
        }
    }
    const Json::Value list = ReadJsonFile(folder + kProfileListFileName);
    const Json::Value& entries = JsonMember(list, "profilelist");
    for (Json::ArrayIndex i = 0; i < JsonArraySize(entries); ++i) {
        const std::string id = JsonStringMember(entries[i], "profileUUID");
        const Json::Value doc = ReadJsonFile(model.ProfilePathOf(id));
        if (!fs::exists(model.ProfilePathOf(id))) {
            ++counts.missing;
        } else if (JsonStringMember(doc, "profilename") != JsonStringMember(entries[i], "profilename")) {
            ++counts.mismatches;
        }
    }
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::string root;
    if (argc > 2) {
        root = argv[2];
    } else {
        std::string pattern = (fs::temp_directory_path() / "korvalis-kill-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        root = pattern;
    }
    const std::string folder = root + "/mouse/";
    fs::create_directories(folder);
    Json::Value defaults = ParseJsonText(R"({"Device":[{"Light":1,"Keys":[1,2,3,4,5,6,7,8]}],
                                             "profilename":"default","profileUUID":"default"})");
    WriteJsonDocument(root + "/default.Json", defaults);

    std::mt19937 random(std::random_device{}());
    int dirtyRounds = 0;
    Counts total;
    for (int round = 0; round < rounds; ++round) {
        const pid_t worker = ::fork();
        if (worker == 0) {
            Work(folder, static_cast<unsigned>(random()));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(worker, SIGKILL);
        ::waitpid(worker, nullptr, 0);

        // Count in a child: the first read of a folder in a process is what sweeps it.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return 2;
        }
        const pid_t checker = ::fork();
        if (checker == 0) {
            const Counts c = Check(folder);
            (void)!::write(pipeFds[1], &c, sizeof c);
            ::_exit(0);
        }
        Counts c;
        const bool read = ::read(pipeFds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::waitpid(checker, nullptr, 0);
        if (!read) {
            std::fprintf(stderr, "round %d: the check did not finish\n", round);
            return 2;
        }
        if (!c.Clean()) {
            ++dirtyRounds;
            std::fprintf(stderr, "round %d: %d temporary, %d unreadable, %d mismatched, %d missing\n", round,
                         c.tempFiles, c.unreadable, c.mismatches, c.missing);
        }
        total.tempFilesBefore += c.tempFilesBefore;
        total.tempFiles += c.tempFiles;
        total.unreadable += c.unreadable;
        total.mismatches += c.mismatches;
        total.missing += c.missing;
        total.shown = c.shown;
    }
    std::printf("%d kills during saves left %d temporary files; after the next start: %d temporary files, "
                "%d unreadable documents, %d name mismatches, %d entries without a document (%d profiles "
                "listed at the end)\n",
                rounds, total.tempFilesBefore, total.tempFiles, total.unreadable, total.mismatches, total.missing,
                total.shown);
    if (argc <= 2) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    return dirtyRounds == 0 ? 0 : 1;
}
