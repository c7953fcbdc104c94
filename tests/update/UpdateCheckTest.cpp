/*
 * Exercises the update check: building app keys and form bodies, turning version text into
 * numbers, deciding from a server's JSON reply, and asking a real local HTTP server. DecideUpdate
 * is fed canned replies directly. CheckUpdate goes through a LocalHttpServer that serves a per-key
 * answer from a JSON file and logs each request, so the sent request can be inspected afterwards.
 * The last test keeps settings in a temporary config directory and checks how the server URL is
 * chosen between the environment and the stored setting.
 */
#include "update/UpdateCheck.h"
#include "common/LocalHttpServer.h"
#include "common/TempDir.h"
#include "platform/JsonFile.h"
#include "platform/SettingsStore.h"
#include "update/HttpClient.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <sstream>

namespace korvalis::test {
namespace {

TEST(UpdateCheck, KeysVersionsAndBodies)
{
    // Declared by value, so setting the version below changes only this local entry and leaves the
    // table's entry alone.
    UpdateEntry tx3 = UpdateModelTable()[0];
    EXPECT_EQ(MakeAppKey(tx3), "NULL") << "an entry without a version is not asked about";
    tx3.version = 0x0102;
    EXPECT_EQ(MakeAppKey(tx3), "KORVALIS_1_QM42R83B_TX3_1");
    UpdateEntry app = UpdateModelTable()[3];
    // The decimal 102 here and the hexadecimal 0x0102 above both end their keys in _1, so the
    // version value does not appear in the key.
    app.version = 102;
    EXPECT_EQ(MakeAppKey(app), "KORVALIS_0_ALL_R40_TX3_TX2_1");

    // Firmware 0x0102 goes out as 102 (hexadecimal digits) and shows as V0102; program 1.0.2 as 102.
    EXPECT_EQ(UpdateRequestBody("K", 0x0102, true), "app_key=K&version=102");
    EXPECT_EQ(InstalledVersionText(0x0102, true), "V0102");
    EXPECT_EQ(UpdateRequestBody("K", VersionNumberFromText("1.0.2"), false), "app_key=K&version=102");
    EXPECT_EQ(InstalledVersionText(102, false), "V102");

    // Components are joined as digits with leading zeros dropped, so "0.1.0" gives 10. An empty
    // text, a non-digit part, too many components or empty components all give 0.
    struct Case {
        const char* text;
        int32_t number;
    } cases[] = {{"1.0.2", 102}, {"0.1.0", 10},   {"12", 12},
                 {"", 0},        {"1.0-beta", 0}, {"1.2.3.4.5.6.7.8.9.10", 0},
                 {"...", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(VersionNumberFromText(c.text), c.number) << c.text;
    }
    // Reads the running build's own version, so only its sign is checked.
    EXPECT_GT(ReadInstalledVersion(), 0);
}

TEST(UpdateCheck, DecidesFromTheServersAnswer)
{
    // Status 1 is expected only where the reply's version is above the installed one. A reply that
    // parses as an object but has no usable version still fills installedText. Unparseable replies
    // leave both texts empty.
    struct Case {
        const char* name;
        const char* reply;
        int32_t version;
        bool hex;
        int32_t status;
        const char* newText;
        const char* installedText;
    } cases[] = {
        {"newer firmware", R"({"version":"0103","path":"p","name":"n","device_id":5})", 0x0102, true, 1,
         "V0103", "V0102"},
        {"same firmware", R"({"version":"0102"})", 0x0102, true, 7, "V0102", "V0102"},
        {"older firmware", R"({"version":"00ff"})", 0x0102, true, 7, "V00ff", "V0102"},
        {"digits up to the first misfit", R"({"version":"0103zz"})", 0x0102, true, 1, "V0103zz", "V0102"},
        {"newer program shows the version name", R"({"version":"103","version_name":"1.0.3"})", 102, false, 1,
         "1.0.3", "V102"},
        {"huge version is held at the limit", R"({"version":"99999999999999999999"})", 102, false, 1, "",
         "V102"},
        {"version as a number is no version", R"({"version":103})", 102, false, 7, "", "V102"},
        {"malformed JSON", R"({"version":"0103")", 0x0102, true, 7, "", ""},
        {"not an object", R"(["0103"])", 0x0102, true, 7, "", ""},
        {"empty reply", "", 0x0102, true, 7, "", ""},
        {"binary garbage", "\x01\xff\xfe{", 0x0102, true, 7, "", ""},
    };
    // SCOPED_TRACE labels any failure inside this iteration with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateInfo info = DecideUpdate(c.reply, c.version, c.hex);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.newVersionText, c.newText);
        EXPECT_EQ(info.installedVersionText, c.installedText);
    }
    UpdateInfo full =
        DecideUpdate(R"({"version":"0103","path":"/dl/tx3.bin","name":"TX3","device_id":5})", 0x0102, true);
    EXPECT_EQ(full.downloadPath, "/dl/tx3.bin");
    EXPECT_EQ(full.name, "TX3");
    EXPECT_EQ(full.deviceId, 5);
    // An absurdly long text is not shown; a reply that is not UTF-8 is no answer at all.
    UpdateInfo longPath =
        DecideUpdate("{\"version\":\"0103\",\"path\":\"" + std::string(5000, 'a') + "\"}", 0x0102, true);
    EXPECT_EQ(longPath.downloadPath, "");
    EXPECT_EQ(longPath.status, 1);
    // The bytes C3 28 are not valid UTF-8, so the whole reply is rejected and status 7 is expected
    // even though the version is newer.
    UpdateInfo notUtf8 = DecideUpdate("{\"version\":\"0103\",\"name\":\"\xc3\x28\"}", 0x0102, true);
    EXPECT_EQ(notUtf8.name, "");
    EXPECT_EQ(notUtf8.status, 7);
}

TEST(UpdateCheck, AsksTheLocalServerOncePerEntry)
{
    TempDir dir;
    Json::Value answers;
    answers["KORVALIS_1_QM42R83B_TX3_1"]["version"] = "0103";
    answers["KORVALIS_1_QM42R83B_TX3_1"]["path"] = "/files/tx3.bin";
    // This key is answered with text that is not JSON, so the app check below must fall back to
    // status 7 with no name.
    answers["KORVALIS_0_ALL_R40_TX3_TX2_1"] = "{not json";
    WriteJsonFile((dir / "answers.json").string(), answers);
    const std::string log = (dir / "log.txt").string();
    LocalHttpServer server({"--answers", (dir / "answers.json").string(), "--log", log});
    const std::string base = server.Url("");

    UpdateInfo tx3 = CheckUpdate(base, "KORVALIS_1_QM42R83B_TX3_1", 0x0102, true);
    EXPECT_EQ(tx3.status, 1);
    EXPECT_EQ(tx3.newVersionText, "V0103");
    EXPECT_EQ(tx3.downloadPath, "/files/tx3.bin");
    UpdateInfo app = CheckUpdate(base, "KORVALIS_0_ALL_R40_TX3_TX2_1", 10, false);
    EXPECT_EQ(app.status, 7);
    EXPECT_EQ(app.name, "");

    // The server writes one JSON object per line, one line per request, so the first line belongs
    // to the first check (the one for the firmware key).
    std::istringstream lines(ReadWholeFile(log));
    std::string line;
    std::getline(lines, line);
    Json::Value first = ParseJsonText(line);
    EXPECT_EQ(first["method"].asString(), "POST");
    EXPECT_EQ(first["accept"].asString(), "application/prs.Zynto.v1+json");
    EXPECT_EQ(first["body"].asString(), std::string("app_key=KORVALIS_1_QM42R83B_TX3_1&version=102") + '\0')
        << "the form goes out with its terminating zero byte";

    // Relies on the connection to port 1 failing, and expects that failure to be reported through
    // the name field rather than an exception.
    UpdateInfo lost = CheckUpdate("http://127.0.0.1:1", "K", 1, true);
    EXPECT_EQ(lost.name, "NO_LINK_SERVER");
    EXPECT_EQ(lost.status, 7);
}

TEST(UpdateCheck, TheServerComesFromTheEnvironmentOrTheSettings)
{
    TempDir home;
    // Points the settings store at the temporary directory so this test neither reads nor changes
    // real user settings.
    ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
    ScopedEnv env("KORVALIS_UPDATE_URL", nullptr);
    EXPECT_EQ(UpdateServerUrl(), "") << "off until the user names a server";
    SettingsStore().SetString("UpdateServer", "https://updates.example/");
    // The trailing slash of the stored value is removed.
    EXPECT_EQ(UpdateServerUrl(), "https://updates.example");
    {
        // The environment variable takes precedence over the stored setting, and leaving this
        // scope unsets it again.
        ScopedEnv over("KORVALIS_UPDATE_URL", "http://127.0.0.1:8080");
        EXPECT_EQ(UpdateServerUrl(), "http://127.0.0.1:8080");
    }
    // A value with no scheme, no host, or a scheme other than http or https turns the check off.
    for (const char* bad : {"file:///etc/passwd", "updates.example", "http://", "ftp://x"}) {
        SettingsStore().SetString("UpdateServer", bad);
        EXPECT_EQ(UpdateServerUrl(), "") << bad;
    }
}

} // namespace
} // namespace korvalis::test
