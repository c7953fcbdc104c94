/*
 * Exercises the file layer beneath JSON. ReadJsonFile gives a null value for anything but exactly
 * one valid document. ReadTextFile logs its open result to the debug sink and refuses FIFOs and
 * files over a size cap. WriteJsonFile and ReplaceFileAtomically swap in a new document so that a
 * failed write leaves the old bytes and no temporary file behind. Written text stays valid UTF-8
 * and keeps the replaced file's mode. New files follow the umask, and the process umask is never
 * changed while writing.
 */
#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <csignal>
#include <fstream>
#include <thread>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis {
namespace {

using test::ReadWholeFile;
using test::TempDir;

// Returns depth opening brackets followed by as many closing ones, for example Nested(2) is
// "[[]]".
std::string Nested(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

TEST(ReadJsonFile, ReadsValidDocuments)
{
    TempDir dir;
    const auto path = dir.WriteFile("a.Json", "{\"profilename\":\"配置 1\",\"Device\":[{\"Light\":3}]}\n");
    const Json::Value doc = ReadJsonFile(path.string());
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc["profilename"].asString(), "配置 1");
    EXPECT_EQ(doc["Device"][0]["Light"].asInt(), 3);
    // 200 levels must still parse while 100000 must be refused, so any nesting cap lies between
    // the two.
    EXPECT_TRUE(ReadJsonFile(dir.WriteFile("deep.json", Nested(200)).string()).isArray());
}

TEST(ReadJsonFile, AnythingButOneValidDocumentIsNull)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Every case must read as null both from a file and through ParseJsonText, and the text parser
    // must also report a non-empty reason.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", "{\"Device\":[{\"Light\":"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}"},
        {"too deep", Nested(100000)},
        {"number beyond double", "{\"a\":1e999}"},
        {"binary junk", std::string("\x00\x01\xFF{[", 5)},
        {"two documents", "{} {}"},
        {"NaN literal", "[NaN]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.WriteFile("case.json", c.bytes);
        EXPECT_TRUE(ReadJsonFile(path.string()).isNull());
        std::string why;
        EXPECT_TRUE(ParseJsonText(c.bytes, &why).isNull());
        EXPECT_FALSE(why.empty());
    }
    // A missing path and a folder path read as null just like bad contents.
    EXPECT_TRUE(ReadJsonFile((dir / "missing.json").string()).isNull());
    EXPECT_TRUE(ReadJsonFile(dir.Path().string()).isNull()); // a folder
}

// Escapes that decode into invalid UTF-8 (a surrogate half without its other half) read as
// U+FFFD, in strings and member names, so that what is read can always be written and read again.
TEST(ReadJsonFile, EscapedSurrogateHalvesBecomeReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* json;
        Json::Value expected;
    };
    Json::Value keyed(Json::objectValue);
    keyed["a" + replacement] = 1;
    auto array = [](const std::string& text) {
        Json::Value a(Json::arrayValue);
        a.append(text);
        return a;
    };
    // A lone half from either surrogate range becomes one replacement character, even inside other
    // text. A complete high/low pair decodes into its single four-byte UTF-8 character. Member
    // names are treated the same way as values.
    const Case cases[] = {
        {R"(["\udc80"])", array(replacement)},
        {R"(["x\uDFFFy"])", array("x" + replacement + "y")},
        {R"(["\ud83d\ude00"])", array("\xF0\x9F\x98\x80")}, // a whole pair stays
        {R"({"a\udc80":1})", keyed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json::Value value = ParseJsonText(c.json);
        EXPECT_EQ(value, c.expected);
        // The round trip requires the styled output to be valid UTF-8 and to parse back into an
        // equal value.
        const std::string written = ToStyledJson(value);
        EXPECT_TRUE(IsValidUtf8(written));
        EXPECT_EQ(ParseJsonText(written), value);
    }
    // A value built in memory with invalid text is written readable too.
    Json::Value built(Json::objectValue);
    // Each of the two invalid trailing bytes becomes its own replacement character after writing
    // and reading back.
    built["profilename"] = std::string("bad\xFF\xC3");
    // The invalid bytes in this member name come back as "k" followed by a single replacement
    // character.
    built[std::string("k\xED\xB2\x80")] = "v";
    const Json::Value back = ParseJsonText(ToStyledJson(built));
    ASSERT_TRUE(back.isObject());
    EXPECT_EQ(back["profilename"].asString(), "bad" + replacement + replacement);
    EXPECT_EQ(back["k" + replacement].asString(), "v");
}

TEST(ReadTextFile, ReportsTheOpenResultAndRefusesOversizedFiles)
{
    TempDir dir;
    std::vector<std::string> lines;
    // Each of the three ReadTextFile calls below logs one line, so exactly three lines are
    // expected.
    SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(ReadTextFile((dir / "nothing").string()), "");
    const auto path = dir.WriteFile("big", std::string(100, 'x'));
    // A 99-byte cap refuses the 100-byte file, while a cap equal to the size reads it, so the cap
    // is inclusive.
    EXPECT_EQ(ReadTextFile(path.string(), 99), "");
    EXPECT_EQ(ReadTextFile(path.string(), 100).size(), 100u);
    SetDebugSink({});
    ASSERT_EQ(lines.size(), 3u);
    // The logged number is the error code from opening: 2 for the missing file, 0 for a successful
    // open. The middle line, from the refused size, is not checked.
    EXPECT_EQ(lines[0], "readjsonFile 错误吗：：2"); // ENOENT
    EXPECT_EQ(lines[2], "readjsonFile 错误吗：：0");
}

// Opening a FIFO for reading blocks until a writer comes. The read runs on its own thread; when it
// is still waiting after a generous while, the test opens the writing end itself so that the
// thread ends, and fails.
TEST(ReadTextFile, RefusesAFifoWithoutWaitingForAWriter)
{
    TempDir dir;
    const std::string fifo = (dir / "profile.Json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both reads run on one async thread, so the test thread stays free to unblock them if they
    // hang.
    auto reading = std::async(std::launch::async, [&] {
        return std::make_pair(ReadTextFile(fifo), ReadJsonFile(fifo));
    });
    // This records whether both reads came back on their own before the test gives them a writer.
    const bool finished = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Opening the write end with O_NONBLOCK fails while no reader is waiting, so the loop retries.
    // Each successful open and close gives a blocked reader a writer and then end of file.
    while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    // This check comes only after the loop, because the future returned by std::async blocks in
    // its destructor until the thread ends.
    ASSERT_TRUE(finished) << "the read waited for a writer";
    const auto [text, doc] = reading.get();
    EXPECT_EQ(text, "");
    EXPECT_TRUE(doc.isNull());
}

TEST(WriteJsonFile, WritesStyledUtf8AndReadsBack)
{
    TempDir dir;
    Json::Value doc;
    doc["profilename"] = "配置 é";
    doc["Device"][0]["SelectItem"] = 2;
    const std::string path = (dir / "p.Json").string();
    EXPECT_EQ(WriteJsonFile(path, doc), 0);
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find("\"profilename\" : \"配置 é\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // Three spaces of indentation after the opening brace show styled output.
    EXPECT_NE(text.find("\n   \"Device\""), std::string::npos); // indented, one member per line
    EXPECT_EQ(ReadJsonFile(path), doc);
    // Nothing is left behind in the folder but the document itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(WriteJsonFile, KeepsTheOldDocumentWhenTheWriteFails)
{
    TempDir dir;
    const std::string path = (dir / "p.Json").string();
    Json::Value old;
    old["profilename"] = "kept";
    WriteJsonFile(path, old);
    const std::string before = ReadWholeFile(path);

    // A file size limit makes write() fail half-way, as a full disk would, even for root.
    Json::Value big;
    big["blob"] = std::string(64 * 1024, 'x');
    // With SIGXFSZ ignored, going past the size limit makes write() return an error instead of
    // ending the process. The previous handler is restored afterwards.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, to 4096 bytes, which is far below the 64 KiB blob. This lets
    // the saved limit be set back.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool replaced = ReplaceFileAtomically(path, ToStyledJson(big));
    // WriteJsonFile's result is not checked here; the file must still hold the old bytes after
    // both attempts.
    WriteJsonFile(path, big);
    // Limit and handler are restored before any check, so nothing below can leave them in force
    // for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(replaced);
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "temporary file left";
}

TEST(WriteJsonFile, KeepsTheOldDocumentInAReadOnlyFolder)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions; the size-limit test covers this case";
    }
    TempDir dir;
    const std::string path = (dir / "p.Json").string();
    WriteJsonFile(path, Json::Value("old"));
    // With read and search only, the existing file stays readable but no new entry can be created
    // in the folder, so the replacement must fail. Full access is restored before the check.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(ReplaceFileAtomically(path, "\"new\"\n"));
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadJsonFile(path), Json::Value("old"));
}

TEST(WriteJsonFile, KeepsTheModeOfTheReplacedFile)
{
    TempDir dir;
    const std::string path = (dir / "p.Json").string();
    WriteJsonFile(path, Json::Value(1));
    // Mode 0600 is set between the two writes; the second write must keep it on the replacing
    // file.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    WriteJsonFile(path, Json::Value(2));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadJsonFile(path), Json::Value(2));
}

// The process umask as the kernel reports it, read without setting it.
int UmaskFromProc()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests for the prefix. The rest of the line is parsed in base 8,
        // with leading whitespace skipped by stoi.
        if (line.rfind("Umask:", 0) == 0) {
            return std::stoi(line.substr(6), nullptr, 8);
        }
    }
    return -1;
}

TEST(WriteJsonFile, NewFilesFollowTheUmaskWhichWritingNeverChanges)
{
    if (UmaskFromProc() < 0) {
        GTEST_SKIP() << "this kernel does not report the umask in /proc/self/status";
    }
    // The expected owner read/write plus group read is 0640, which is what a mask of 027 leaves of
    // 0666. The old mask is restored at the end.
    const mode_t previous = ::umask(027);
    TempDir dir;
    const std::string first = (dir / "new.Json").string();
    WriteJsonFile(first, Json::Value(1));
    EXPECT_EQ(std::filesystem::status(first).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);

    // Another thread creating files meanwhile must always see the mask the program set.
    std::atomic<bool> done{false};
    std::atomic<int> wrongMasks{0};
    // The umask is process-wide, so this thread reads it continuously during 300 writes. Any
    // reading other than 027 means a write changed it, even briefly.
    std::thread watcher([&] {
        while (!done) {
            if (UmaskFromProc() != 027) {
                ++wrongMasks;
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        WriteJsonFile((dir / ("f" + std::to_string(i) + ".Json")).string(), Json::Value(i));
    }
    done = true;
    watcher.join();
    ::umask(previous);
    EXPECT_EQ(wrongMasks, 0);
}

} // namespace
} // namespace korvalis
