#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One blocking HTTP request over libcurl: GET or POST with a form body, the whole reply body
// collected into a buffer the caller owns. The update check is its only user.
namespace korvalis {

// Last-error numbers. 3 and 87 keep the meaning callers know them by; a failure inside libcurl
// is kHttpErrorCurlBase + its CURLcode (6 could not resolve, 7 could not connect, 28 timed
// out, 35 TLS handshake, 60 certificate refused, ...), so the number names the failing step.
inline constexpr uint32_t kHttpErrorPathNotFound = 3;      // empty URL
inline constexpr uint32_t kHttpErrorInvalidParameter = 87; // method, body or buffer unusable
inline constexpr uint32_t kHttpErrorCurlBase = 12000;

// Written at the start of the buffer when the server could not be reached (no terminator).
inline constexpr std::string_view kNoLinkServer = "NO_LINK_SERVER";

// The process-wide client settings; ResetHttpSettings restores these defaults.
struct HttpSettings {
    std::string proxyList; // used when the caller asks for the named proxy
    std::string userAgent = "WinHTTP Client/1.0";
    std::string proxyUserName;
    std::string proxyPassword;
    // 1: the server certificate must be valid for the host and signed by a trusted authority.
    // Only a caller that knows what it gives up may set 0 (the update check never does).
    int strictCertificates = 1;
    uint32_t lastError = 0;
    int resolveTimeoutMs = 0; // 0: none beyond the connect time-out
    int connectTimeoutMs = 60000;
    int sendTimeoutMs = 30000;    // longest stall while the request goes out
    int receiveTimeoutMs = 30000; // longest stall while waiting for or reading the reply
};

// The settings every request uses. Like the requests, they belong to one thread at a time.
HttpSettings& CurrentHttpSettings();

// Sends method ("GET" or "POST" in any case) to url (absolute http or https) with body
// (bodyLength bytes; may be null when bodyLength is 0) and stores the reply body at the start of
// out, whatever the HTTP status. A reply longer than out is cut at out.size(); nothing is written
// past it. useNamedProxy sends through proxyList; otherwise libcurl's usual environment
// variables (http_proxy, https_proxy, HTTPS_PROXY, all_proxy, no_proxy) decide.
// Returns the number of bytes stored, or -1 when the request could not even be set up (last
// error 3 or 87). A server that cannot be reached gives 0 with "NO_LINK_SERVER" at the start of
// out; a request that went out but got no reply gives 0 and leaves out alone. cancel, when given
// and set from another thread, ends a running request as a lost reply does.
int HttpRequest(std::string_view method, std::string_view url, const void* body, int bodyLength,
                std::span<uint8_t> out, bool useNamedProxy, const std::atomic<bool>* cancel = nullptr);

// The last error of a failed step; a successful request does not clear it.
uint32_t GetLastHttpError();
// Back to the defaults above, last error 0.
void ResetHttpSettings();
// Words for a last-error number, for the debug log.
std::string HttpErrorText(uint32_t error);

} // namespace korvalis
