/*
 * Exercises HttpRequest against local servers. LocalHttpServer echoes requests and serves fixed
 * replies, SilentListener accepts nothing and only reports whether a connection was attempted, and
 * HttpsTest adds certificates made once per suite. Each request writes the reply into a caller's
 * buffer and returns a byte count. The count is -1 for a request that cannot be set up, and 0 when
 * no reply arrives, with NO_LINK_SERVER written if the server is unreachable. The last error and
 * the settings are shared process-wide state that persists across calls until ResetHttpSettings,
 * so the fixture and several loops reset before each request.
 */
#include "update/HttpClient.h"
#include "common/LocalHttpServer.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace korvalis::test {
namespace {

std::string AsText(const std::vector<uint8_t>& buffer, int n)
{
    // A count of zero or below gives an empty string, so AsText(buffer, -1) is "".
    return std::string(reinterpret_cast<const char*>(buffer.data()), n > 0 ? static_cast<size_t>(n) : 0);
}

bool StartsWithNoLink(const std::vector<uint8_t>& buffer)
{
    // Compares the first 14 bytes, the length of the marker, so the buffer must hold at least that
    // many.
    return std::string(reinterpret_cast<const char*>(buffer.data()), 14) == "NO_LINK_SERVER";
}

// A listening socket nobody answers on: tells whether anything connected to it.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The value-initialised address leaves the port at zero, so bind takes a free port, which
        // getsockname then reports.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Nothing ever calls accept, so a client's connection waits in the backlog and makes the
        // socket readable.
        listen(m_fd, 4);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentListener() { close(m_fd); }
    int Port() const { return m_port; }
    bool SomeoneConnected() const
    {
        pollfd p{m_fd, POLLIN, 0};
        // A zero timeout checks the moment without waiting.
        return poll(&p, 1, 0) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port on which nothing listens.
int ClosedPort()
{
    // The listener closes when it goes out of scope, so the returned port was free a moment ago
    // and nothing listens on it now.
    SilentListener l;
    return l.Port();
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHttpSettings();
        // Overwrites any no_proxy so that loopback requests bypass a proxy set in the environment.
        setenv("no_proxy", "127.0.0.1,localhost", 1); // the machine's proxy stays out of these tests
    }
    // 100 KiB of zeros; the tests read replies as text that ends at the first untouched zero.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(102400, 0);
};

TEST_F(HttpClientTest, RequestsThatCannotBeSetUpLeaveTheWireAndBufferAlone)
{
    SilentListener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    const char body[] = "a=1";
    // Each row pairs a request that cannot be set up with the last error it must leave.
    struct Case {
        const char* name;
        const char* method;
        std::string url;
        const void* body;
        int length;
        uint32_t error;
    } cases[] = {
        {"empty URL", "GET", "", nullptr, 0, 3},
        {"PUT", "PUT", url, nullptr, 0, 87},
        {"empty method", "", url, nullptr, 0, 87},
        {"GET with a suffix", "GETX", url, nullptr, 0, 87},
        {"negative body length", "POST", url, body, -1, 87},
        {"missing body", "POST", url, nullptr, 3, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because the last error otherwise carries over from the case before.
        ResetHttpSettings();
        EXPECT_EQ(HttpRequest(c.method, c.url, c.body, c.length, buffer, false), -1);
        EXPECT_EQ(GetLastHttpError(), c.error);
        // A -1 result with buffer[0] still zero means nothing was written.
        EXPECT_EQ(buffer[0], 0);
    }
    // No case opened a connection to the listener, even though most rows use its URL.
    EXPECT_FALSE(listener.SomeoneConnected());
}

TEST_F(HttpClientTest, SendsTheVerbHeadersAndBodyInOrder)
{
    LocalHttpServer server;
    // "get" in any case goes out as GET; Content-Length 0 and no body.
    int n = HttpRequest("get", server.Url("/echo"), nullptr, 0, buffer, false);
    std::string echo = AsText(buffer, n);
    ASSERT_GT(n, 0);
    // rfind(x, 0) == 0 is a starts-with check.
    EXPECT_EQ(echo.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << echo;
    size_t length = echo.find("Content-Length: 0\r\n");
    size_t type = echo.find("Content-Type: application/x-www-form-urlencoded\r\n");
    size_t accept = echo.find("Accept:application/prs.Zynto.v1+json\r\n");
    ASSERT_NE(length, std::string::npos) << echo;
    ASSERT_NE(type, std::string::npos) << echo;
    ASSERT_NE(accept, std::string::npos) << echo;
    // The headers must come in the order Content-Length, Content-Type, Accept.
    EXPECT_LT(length, type);
    EXPECT_LT(type, accept);
    EXPECT_NE(echo.find("User-Agent: WinHTTP Client/1.0\r\n"), std::string::npos);
    EXPECT_EQ(echo.find("Expect:"), std::string::npos);
    EXPECT_EQ(echo.substr(echo.size() - 4), "\r\n\r\n") << "no body after the headers";

    // Zeroed again so that the second reply is not read together with leftovers of the first.
    std::fill(buffer.begin(), buffer.end(), 0);
    const std::string body = "app_key=K&version=102";
    n = HttpRequest("Post", server.Url("/echo"), body.data(), static_cast<int>(body.size()), buffer, false);
    echo = AsText(buffer, n);
    EXPECT_EQ(echo.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << echo;
    // The body "app_key=K&version=102" is 21 bytes, so the header must carry 21 and the echo must
    // end with exactly those bytes.
    EXPECT_NE(echo.find("Content-Length: 21\r\n"), std::string::npos);
    EXPECT_EQ(echo.substr(echo.size() - body.size()), body);
    EXPECT_EQ(GetLastHttpError(), 0u);
}

TEST_F(HttpClientTest, BodiesComeBackWhateverTheStatusAndHowTheyAreSent)
{
    LocalHttpServer server;
    int n = HttpRequest("GET", server.Url("/notfound"), nullptr, 0, buffer, false);
    // A not-found reply still returns its body: 12 bytes for "no such page".
    EXPECT_EQ(n, 12);
    EXPECT_EQ(AsText(buffer, n), "no such page");

    std::fill(buffer.begin(), buffer.end(), 0);
    n = HttpRequest("GET", server.Url("/chunked"), nullptr, 0, buffer, false);
    EXPECT_EQ(AsText(buffer, n), "alpha-beta-gamma");
    // A chunked reply comes back decoded, and the zero right after it shows that nothing was
    // written past the returned length.
    EXPECT_EQ(buffer[static_cast<size_t>(n)], 0);
}

TEST_F(HttpClientTest, ALongReplyIsCutAtTheBufferAndNothingIsWrittenPastIt)
{
    LocalHttpServer server;
    // 64 guard bytes of 0xA5 follow the 102400 bytes the request may use.
    std::vector<uint8_t> memory(102400 + 64, 0xA5);
    std::span<uint8_t> out(memory.data(), 102400);
    std::fill(out.begin(), out.end(), 0);
    int n = HttpRequest("GET", server.Url("/big?n=1048576"), nullptr, 0, out, false);
    // A 1 MiB reply is cut to the span's 102400 bytes.
    ASSERT_EQ(n, 102400);
    // Every 997th byte is checked against the pattern i % 256 that /big serves.
    for (size_t i = 0; i < out.size(); i += 997) {
        ASSERT_EQ(out[i], static_cast<uint8_t>(i % 256)) << i;
    }
    for (size_t i = out.size(); i < memory.size(); ++i) {
        ASSERT_EQ(memory[i], 0xA5) << "written past the buffer at " << i;
    }
    // A reply that fits exactly is not reported as cut short.
    std::vector<uint8_t> exact(256, 0);
    EXPECT_EQ(HttpRequest("GET", server.Url("/big?n=256"), nullptr, 0, exact, false), 256);
    EXPECT_EQ(GetLastHttpError(), 0u);
}

TEST_F(HttpClientTest, UnreachableServerGivesNoLinkAndTheLastErrorStaysUntilReset)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/api/updates";
    // An unreachable server gives 0, not -1, and the marker is written into the buffer.
    EXPECT_EQ(HttpRequest("POST", url, "x", 1, buffer, false), 0);
    EXPECT_TRUE(StartsWithNoLink(buffer));
    EXPECT_EQ(buffer[14], 0) << "no terminator is written; the caller's zeros end the text";
    EXPECT_EQ(GetLastHttpError(), kHttpErrorCurlBase + 7) << HttpErrorText(GetLastHttpError());

    // A successful request afterwards does not clear it; only the reset does.
    LocalHttpServer server;
    std::vector<uint8_t> other(1024, 0);
    EXPECT_GT(HttpRequest("GET", server.Url("/echo"), nullptr, 0, other, false), 0);
    // The later success leaves the earlier error in place.
    EXPECT_EQ(GetLastHttpError(), kHttpErrorCurlBase + 7);
    ResetHttpSettings();
    EXPECT_EQ(GetLastHttpError(), 0u);

    // A URL that is not http or https cannot be cracked: no link, too.
    std::fill(buffer.begin(), buffer.end(), 0);
    // A non-http URL gives the same no-link result, with some nonzero error.
    EXPECT_EQ(HttpRequest("GET", "ftp://127.0.0.1/x", nullptr, 0, buffer, false), 0);
    EXPECT_TRUE(StartsWithNoLink(buffer));
    EXPECT_NE(GetLastHttpError(), 0u);

    // A buffer shorter than the word gets what fits.
    std::vector<uint8_t> tiny(4, 0);
    // Only the first four bytes of the marker fit.
    EXPECT_EQ(HttpRequest("GET", url, nullptr, 0, tiny, false), 0);
    EXPECT_EQ(std::string(tiny.begin(), tiny.end()), "NO_L");
}

TEST_F(HttpClientTest, ASilentOrBrokenServerEndsWithoutAReply)
{
    LocalHttpServer server;
    // A 300 ms receive timeout makes the stalled reply end quickly.
    CurrentHttpSettings().receiveTimeoutMs = 300;
    EXPECT_EQ(HttpRequest("POST", server.Url("/slow"), "x", 1, buffer, false), 0);
    EXPECT_EQ(buffer[0], 0) << "the buffer is left alone";
    EXPECT_EQ(GetLastHttpError(), 0u) << "a request that went out keeps the last error";

    // A malformed reply yields some count of zero or more, and never the no-link marker.
    for (const char* path : {"/garbage"}) {
        SCOPED_TRACE(path);
        std::fill(buffer.begin(), buffer.end(), 0);
        int n = HttpRequest("GET", server.Url(path), nullptr, 0, buffer, false);
        EXPECT_GE(n, 0);
        EXPECT_FALSE(StartsWithNoLink(buffer));
    }

    // A cancelled request ends as a lost reply.
    std::atomic<bool> cancel{true};
    // The cancel flag is already set when the request starts, and the timeout is raised to 30 s so
    // that only the cancel can end the request quickly, with 0 as for a lost reply.
    CurrentHttpSettings().receiveTimeoutMs = 30000;
    EXPECT_EQ(HttpRequest("GET", server.Url("/slow"), nullptr, 0, buffer, false, &cancel), 0);
}

// Certificates made once for the suite by tests/update/make_certs.sh.
class HttpsTest : public HttpClientTest {
protected:
    static void SetUpTestSuite()
    {
        // Heap-allocated so the directory outlives each test; it is removed only in
        // TearDownTestSuite.
        s_dir = new TempDir;
        std::string command =
            std::string(KORVALIS_TEST_DATA_DIR) + "/update/make_certs.sh " + s_dir->Path().string();
        // std::system gives 0 only when the script ran and exited with status zero.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string File(const std::string& name) { return (s_dir->Path() / name).string(); }
    static std::vector<std::string> TlsArgs(const std::string& name)
    {
        // For "good" this gives --cert <dir>/good.pem --key <dir>/good.key.
        return {"--cert", File(name + ".pem"), "--key", File(name + ".key")};
    }
    static TempDir* s_dir;
};
TempDir* HttpsTest::s_dir = nullptr;

TEST_F(HttpsTest, OnlyAValidCertificateForTheHostIsAccepted)
{
    // CURL_CA_BUNDLE names the suite's ca.pem for this test only.
    ScopedEnv ca("CURL_CA_BUNDLE", File("ca.pem"));
    {
        LocalHttpServer good(TlsArgs("good"));
        int n = HttpRequest("GET", good.Url("/notfound", "https"), nullptr, 0, buffer, false);
        EXPECT_EQ(AsText(buffer, n), "no such page");
        EXPECT_EQ(GetLastHttpError(), 0u);
    }
    // The self-signed, expired and wrong-host certificates must each give 0, the no-link marker
    // and the same error code.
    for (const char* name : {"selfsigned", "expired", "wrongname"}) {
        SCOPED_TRACE(name);
        ResetHttpSettings();
        std::fill(buffer.begin(), buffer.end(), 0);
        LocalHttpServer server(TlsArgs(name));
        EXPECT_EQ(HttpRequest("POST", server.Url("/echo", "https"), "x", 1, buffer, false), 0);
        EXPECT_TRUE(StartsWithNoLink(buffer));
        EXPECT_EQ(GetLastHttpError(), kHttpErrorCurlBase + 60) << HttpErrorText(GetLastHttpError());
    }
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironmentOrTheNamedList)
{
    LocalHttpServer proxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    {
        ScopedEnv env("http_proxy", proxyUrl);
        // Unset so the fixture's no_proxy value does not let the request bypass the proxy.
        ScopedEnv none("no_proxy", nullptr);
        // The name never resolves: only the proxy can answer.
        int n = HttpRequest("GET", "http://update.invalid/api/updates", nullptr, 0, buffer, false);
        // A request line carrying the absolute URL is the form a proxy receives, and this proxy
        // echoes it back.
        EXPECT_EQ(AsText(buffer, n).rfind("GET http://update.invalid/api/updates HTTP/1.1\r\n", 0), 0u)
            << AsText(buffer, n);
    }
    {
        ScopedEnv env("http_proxy", proxyUrl);
        // Because no_proxy names the host, the request goes direct, cannot resolve the name, and
        // ends with no link.
        ScopedEnv bypass("no_proxy", "update.invalid");
        std::fill(buffer.begin(), buffer.end(), 0);
        EXPECT_EQ(HttpRequest("GET", "http://update.invalid/x", nullptr, 0, buffer, false), 0);
        EXPECT_TRUE(StartsWithNoLink(buffer));
    }
    ResetHttpSettings();
    // With no proxy in the environment, only the named list in the settings can route the request.
    ScopedEnv noEnv("http_proxy", nullptr);
    CurrentHttpSettings().proxyList = proxyUrl;
    CurrentHttpSettings().proxyUserName = "user";
    CurrentHttpSettings().proxyPassword = "secret";
    std::fill(buffer.begin(), buffer.end(), 0);
    int n = HttpRequest("POST", "http://update.invalid/api/updates", "a", 1, buffer, true);
    std::string echo = AsText(buffer, n);
    EXPECT_EQ(echo.rfind("POST http://update.invalid/api/updates HTTP/1.1\r\n", 0), 0u) << echo;
    // The user name and password from the settings must arrive as a Basic Proxy-Authorization
    // header.
    EXPECT_NE(echo.find("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos) << echo;
}

} // namespace
} // namespace korvalis::test
