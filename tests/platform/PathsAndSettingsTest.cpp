/*
 * Checks where the program finds its files and how it keeps settings. The data folder comes from
 * KORVALIS_DATA_DIR, or else the build tree. User folders go under absolute XDG values and are
 * created when asked for, and file names that could leave a folder are refused. SettingsStore
 * reads defaults for missing or wrongly typed keys, creates its file on the first write and keeps
 * a broken file aside. Debug lines reach the sink without line endings, and reach stderr only when
 * KORVALIS_DEBUG is set.
 */
#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"

#include "BuildConfig.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace korvalis {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Paths, ProgramDataFolderPrefersTheEnvironmentThenTheBuildTree)
{
    {
        ScopedEnv env("KORVALIS_DATA_DIR", "/opt/korvalis/data");
        // Folders come back ending in a slash; a profile name gets ".Json" appended under
        // DefaultData.
        EXPECT_EQ(ProgramDataFolder(), "/opt/korvalis/data/");
        EXPECT_EQ(DefaultDataFolder(), "/opt/korvalis/data/DefaultData/");
        EXPECT_EQ(DefaultProfilePath("MousePad"), "/opt/korvalis/data/DefaultData/MousePad.Json");
    }
    // A null value unsets the variable for the rest of the test.
    ScopedEnv env("KORVALIS_DATA_DIR", nullptr);
    // The test program is not installed, so it falls back to the source tree's data folder.
    EXPECT_EQ(ProgramDataFolder(), std::string(KORVALIS_BUILD_DATA_DIR) + "/");
}

TEST(Paths, UserFoldersFollowXdgAndAreCreated)
{
    TempDir home;
    ScopedEnv xdgData("XDG_DATA_HOME", (home / "data").string());
    ScopedEnv xdgConfig("XDG_CONFIG_HOME", (home / "config").string());
    const std::string folder = UserDataFolder("keyboard");
    EXPECT_EQ(folder, (home / "data").string() + "/KORVALISControlCenter/keyboard/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ConfigFolder(), (home / "config").string() + "/KORVALISControlCenter/");
    EXPECT_TRUE(std::filesystem::is_directory(ConfigFolder()));
    // A folder word that is not a plain name never leads out of the data root.
    EXPECT_EQ(UserDataFolder("../escape"), UserDataRoot());
}

TEST(Paths, RelativeXdgValuesAreIgnored)
{
    TempDir home;
    ScopedEnv homeEnv("HOME", home.Path().string());
    ScopedEnv xdgData("XDG_DATA_HOME", "relative/data");
    // The relative value is ignored and HOME/.local/share is used instead.
    EXPECT_EQ(UserDataRoot(), home.Path().string() + "/.local/share/KORVALISControlCenter/");
}

TEST(Paths, PlainFileNames)
{
    for (const char* good : {"2021_07_30_09_05_03_042", "profile 1", "ShootData_0.Shoot", "配置"}) {
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    }
    for (const char* bad : {"", ".", "..", "../x", "/etc/passwd", "a\\b", "a/b"}) {
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    }
    // 129 characters is too long, and an embedded NUL is refused.
    EXPECT_FALSE(IsPlainFileName(std::string(129, 'a')));
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}

TEST(SettingsStore, IsCreatedOnFirstWriteAndReadsDefaultsBefore)
{
    TempDir dir;
    const std::string path = (dir / "cfg" / "settings.json").string();
    SettingsStore store(path);
    EXPECT_EQ(store.GetInt("LANGUAGE", 520), 520);
    // Reading alone never creates the file. The first SetInt creates both the missing cfg folder
    // and the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(store.SetInt("LANGUAGE", 2052));
    EXPECT_TRUE(std::filesystem::exists(path));
    // A fresh store on the same path reads back the saved value.
    EXPECT_EQ(SettingsStore(path).GetInt("LANGUAGE", 520), 2052);
}

TEST(SettingsStore, WrongTypesReadAsDefaultsAndABrokenStoreIsKeptAside)
{
    TempDir dir;
    const auto path = dir.WriteFile("settings.json", "{\"LANGUAGE\": \"english\", ");
    SettingsStore store(path.string());
    // The cut-off text parses as nothing, so the default is returned. The first write saves the
    // broken bytes to the path plus ".bad" and then writes the new store.
    EXPECT_EQ(store.GetInt("LANGUAGE", 520), 520);
    ASSERT_TRUE(store.SetString("Skin", "dark"));
    EXPECT_EQ(test::ReadWholeFile(path.string() + ".bad"), "{\"LANGUAGE\": \"english\", ");
    EXPECT_EQ(ReadJsonFile(path.string())["Skin"].asString(), "dark");

    const auto typed = dir.WriteFile("typed.json", "{\"LANGUAGE\": \"x\", \"Name\": 5}");
    SettingsStore typedStore(typed.string());
    // Both files parse here, but a string where an int is asked, or a number where a string is
    // asked, reads as the default.
    EXPECT_EQ(typedStore.GetInt("LANGUAGE", 7), 7);
    EXPECT_EQ(typedStore.GetString("Name", "none"), "none");
}

// Numbers a hand edit can hold but no int64 setting can: each reads as the default (jsoncpp's own
// accessors throw Json::LogicError on them, which ended every start).
TEST(SettingsStore, NumbersOutOfRangeReadAsDefaults)
{
    TempDir dir;
    // These numbers are beyond int64, fractional, or beyond a double.
    for (const char* number : {"18446744073709551615", "9223372036854775808", "1e19", "-1e19", "1.5", "1e400"}) {
        SCOPED_TRACE(number);
        const auto path = dir.WriteFile("settings.json", std::string("{\"LANGUAGE\": ") + number + "}");
        SettingsStore store(path.string());
        EXPECT_EQ(store.GetInt("LANGUAGE", 520), 520);
    }
    // The exact int64 ends read back unchanged, and a whole-valued 2052.0 reads as the integer
    // 2052.
    const auto edge = dir.WriteFile("edge.json", "{\"A\": 9223372036854775807, \"B\": -9223372036854775808, \"C\": 2052.0}");
    SettingsStore store(edge.string());
    EXPECT_EQ(store.GetInt("A", 0), INT64_MAX);
    EXPECT_EQ(store.GetInt("B", 0), INT64_MIN);
    EXPECT_EQ(store.GetInt("C", 0), 2052);
}

TEST(DebugLog, LinesGoToTheSinkOneTextOneLine)
{
    std::vector<std::string> lines;
    SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    // The trailing "\n" and "\r\n" are stripped, so each call gives one line.
    DebugLine("抓取设备线程设定退出\n");
    DebugPrintf("value %d: %s\r\n", 42, "x");
    SetDebugSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"抓取设备线程设定退出", "value 42: x"}));
}

// Runs DebugLine in a child with stderr on a pipe and returns what it printed.
std::string DebugOutputWith(const char* value)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The environment and debug state change only in the child, with its stderr (fd 2) on the
    // pipe. _exit skips the exit-time cleanup the child inherited.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        if (value) {
            setenv("KORVALIS_DEBUG", value, 1);
        } else {
            unsetenv("KORVALIS_DEBUG");
        }
        // The enabled state is read again after the variable changes; without this the child would
        // keep the inherited state.
        RefreshDebugEnabled();
        DebugLine("命令 04 00");
        DebugPrintf("n=%d\n", 5);
        _exit(0);
    }
    // The parent closes its write end, so read sees end of file once the child exits.
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(DebugLog, WritesToStderrOnlyWhenEnabled)
{
    // Each call ends in exactly one newline on stderr: the first text gets one added and "\n" is
    // not doubled.
    EXPECT_EQ(DebugOutputWith("1"), "命令 04 00\nn=5\n");
    EXPECT_EQ(DebugOutputWith(nullptr), "");
}

} // namespace
} // namespace korvalis
