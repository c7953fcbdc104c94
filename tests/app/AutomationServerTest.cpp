/*
 * Drives AutomationServer over a real Unix stream socket in the fixture's home folder. The fake
 * platform only records the watched descriptors and their callbacks, so Serve stands in for the UI
 * loop by running those callbacks. Connect and ReadLine act as a client that writes JSON lines and
 * reads one reply line per request. The watch count shows the server's state: one for the
 * listening socket plus one per connected client.
 */
#include "ShellTestSupport.h"

#include "app/AutomationServer.h"
#include "platform/JsonFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace korvalis::test {
namespace {

class AutomationServerTest : public ShellFixture {
protected:
    int Connect()
    {
        // Failures are reported with EXPECT rather than ASSERT because the helper returns a value;
        // the descriptor is returned either way.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    }
    // Runs every watch once, as the UI loop would when they are readable.
    void Serve()
    {
        // Several rounds let a chain settle within one call: a client is accepted in one round,
        // and its new watch reads in the next.
        for (int round = 0; round < 3; ++round) {
            // A copy is walked because callbacks add watches (accepting) and remove them (a closed
            // or dropped client). The count check skips a watch removed earlier in the same round.
            auto watches = platform.watches;
            for (auto& [fd, fn] : watches) {
                if (platform.watches.count(fd) != 0) {
                    fn();
                }
            }
        }
    }
    std::string ReadLine(int fd)
    {
        std::string line;
        char c;
        // Blocks until a newline or the end of the stream. The newline is not returned, and a
        // dropped client with nothing left to read yields an empty string.
        while (::read(fd, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    std::string path = (home.Path() / "run" / "automation.sock").string();
};

TEST_F(AutomationServerTest, PrivateSocketAnswersEachLine)
{
    Start();
    AutomationServer server(scope.Host(), platform);
    ASSERT_TRUE(server.Start(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the socket file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int client = Connect();
    // Two requests in one write: each line gets its own reply, in order.
    const std::string two = "{\"cmd\":\"state\"}\n{\"cmd\":\"windows\"}\n";
    ASSERT_EQ(::write(client, two.data(), two.size()), static_cast<ssize_t>(two.size()));
    Serve();
    Json::Value first = ParseJsonText(ReadLine(client));
    Json::Value second = ParseJsonText(ReadLine(client));
    EXPECT_TRUE(first["ok"].asBool());
    EXPECT_TRUE(first["visible"].asBool());
    EXPECT_EQ(second["windows"][0]["class"].asString(), "MainWnd");
    ::close(client);
    Serve();
    // After the client hangs up, the next serve removes its watch.
    EXPECT_EQ(platform.watches.size(), 1u) << "only the listening socket is left";
}

TEST_F(AutomationServerTest, EndlessLineIsRefusedAndTheClientDropped)
{
    Start();
    AutomationServer server(scope.Host(), platform);
    ASSERT_TRUE(server.Start(path));
    int client = Connect();
    // No newline anywhere, so the pending line grows past the server's limit.
    std::string junk(AutomationServer::kMaxLine + 5000, 'x');
    size_t sent = 0;
    ::fcntl(client, F_SETFL, O_NONBLOCK);
    Serve(); // accepted
    // Stops as soon as the server has dropped the client, which leaves only the listener's watch.
    while (sent < junk.size() && platform.watches.size() > 1) {
        ssize_t n = ::send(client, junk.data() + sent, junk.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            Serve();
            continue;
        }
        sent += static_cast<size_t>(n);
    }
    for (int i = 0; i < 40 && platform.watches.size() > 1; ++i) {
        Serve();
    }
    EXPECT_EQ(platform.watches.size(), 1u);
    ::fcntl(client, F_SETFL, 0);
    Json::Value answer = ParseJsonText(ReadLine(client));
    EXPECT_EQ(answer["error"].asString(), "line too long");
    ::close(client);
    EXPECT_TRUE(main->IsWindow());
}

// Idle clients used to lock out everyone else after the eighth. All are served from the UI loop
// up to the bound; the next one is told why it is refused, and the others go on being served.
TEST_F(AutomationServerTest, ManyIdleClientsAreServedAndTheOneTooManyIsToldWhy)
{
    Start();
    AutomationServer server(scope.Host(), platform);
    ASSERT_TRUE(server.Start(path));
    std::vector<int> idle;
    for (size_t i = 0; i < AutomationServer::kMaxClients; ++i) {
        idle.push_back(Connect());
        Serve();
    }
    // Each idle client keeps a watch of its own, plus one for the listener.
    EXPECT_EQ(platform.watches.size(), AutomationServer::kMaxClients + 1);
    const int extra = Connect();
    Serve();
    Json::Value refusal = ParseJsonText(ReadLine(extra));
    EXPECT_FALSE(refusal["ok"].asBool());
    EXPECT_NE(refusal["error"].asString().find("too many"), std::string::npos);
    ::close(extra);

    const std::string line = "{\"cmd\":\"state\"}\n";
    const int last = idle.back();
    ASSERT_EQ(::write(last, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    Serve();
    EXPECT_TRUE(ParseJsonText(ReadLine(last))["ok"].asBool());
    for (int fd : idle) {
        ::close(fd);
    }
    Serve();
    EXPECT_EQ(platform.watches.size(), 1u);
}

// 200 bytes do not fit in sun_path, so Start fails before any socket is watched. The fixture's
// Start is not needed for this.
TEST_F(AutomationServerTest, PathThatDoesNotFitIsRefused)
{
    AutomationServer server(scope.Host(), platform);
    EXPECT_FALSE(server.Start(std::string(200, 'a')));
    EXPECT_TRUE(platform.watches.empty());
}

} // namespace
} // namespace korvalis::test
