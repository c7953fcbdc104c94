/*
 * Performs one blocking HTTP GET or POST through the run-time loaded libcurl, writing the reply
 * body into a buffer the caller supplies. HttpRequest checks its arguments, sets up an easy handle
 * from the process-wide HttpSettings, and gives libcurl two callbacks that share a Transfer
 * record. WriteBody copies the body and ends the transfer once the buffer is full. Progress aborts
 * on cancellation or when no byte has moved within the send or receive time-out. Errors go to
 * HttpSettings::lastError, which GetLastHttpError reads and HttpErrorText turns into words; CURL
 * codes are stored offset by kHttpErrorCurlBase.
 */
#include "update/HttpClient.h"

#include "update/CurlLibrary.h"

#include "platform/DebugLog.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvalis {

namespace {

// Shared by every request and by the accessors below; ResetHttpSettings restores the defaults.
HttpSettings g_settings;

// State both callbacks reach through their user pointer; it lives on HttpRequest's stack for the
// single perform call.
struct Transfer {
    const CurlLibrary* lib = nullptr;
    std::span<uint8_t> out;
    size_t total = 0;
    bool cut = false;
    const std::atomic<bool>* cancel = nullptr;
    CURL* curl = nullptr;
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    bool cancelled = false;
    bool stalled = false;
    // Stall detection: the time of the last byte moved in either direction after connecting.
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    std::chrono::steady_clock::time_point lastMove{};
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // room cannot go below zero, because total only grows up to out.size().
    const size_t room = t->out.size() - t->total;
    const size_t take = std::min(n, room);
    if (take > 0) {
        std::memcpy(t->out.data() + t->total, data, take);
        t->total += take;
    }
    // Taking fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR, which HttpRequest
    // treats as success when cut is set. With a 100-byte buffer and two 60-byte chunks, the second
    // keeps 40 and total ends at 100.
    if (take < n) {
        // The buffer is full: what follows is not wanted, so the transfer ends here.
        t->cut = true;
        return take;
    }
    return n;
}

int Progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* t = static_cast<Transfer*>(user);
    // A non-zero return aborts the transfer; cancellation is checked on every call, even before
    // the connection is made.
    if (t->cancel != nullptr && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    curl_off_t pretransfer = 0;
    if (t->lib->easyGetinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK ||
        pretransfer <= 0) {
        return 0; // still connecting: the connect time-out applies
    }
    auto now = std::chrono::steady_clock::now();
    // Any change in either counter restarts the stall clock; the first call after connecting
    // always counts as movement, since both counters start at -1.
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastMove = now;
        return 0;
    }
    // While request body bytes remain, the send limit applies, and after that the receive limit; a
    // limit of 0 or less turns stall detection off. With a receive limit of 5000, five seconds
    // without a new byte sets stalled and aborts.
    const bool sending = ultotal > 0 && ulnow < ultotal;
    const int limit = sending ? t->sendTimeoutMs : t->receiveTimeoutMs;
    if (limit > 0 && now - t->lastMove > std::chrono::milliseconds(limit)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// The certificate authorities to trust: the system's, unless the environment names a bundle as
// it does for the curl and OpenSSL tools.
const char* CaBundleFromEnvironment()
{
    // The first non-empty variable wins, with CURL_CA_BUNDLE checked before SSL_CERT_FILE.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return nullptr;
}

// Owns one easy handle and the header list for one request, releasing both on every return path of
// HttpRequest.
struct CurlHandle {
    explicit CurlHandle(const CurlLibrary& library) : lib(library), curl(library.easyInit()) {}
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle()
    {
        // The header list is freed even when still null, which curl_slist_free_all accepts.
        lib.slistFreeAll(headers);
        if (curl != nullptr) {
            lib.easyCleanup(curl);
        }
    }
    const CurlLibrary& lib;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
};

} // namespace

HttpSettings& CurrentHttpSettings()
{
    return g_settings;
}

uint32_t GetLastHttpError()
{
    return g_settings.lastError;
}

void ResetHttpSettings()
{
    g_settings = HttpSettings{};
}

std::string HttpErrorText(uint32_t error)
{
    switch (error) {
    case 0:
        return "no error";
    case kHttpErrorPathNotFound:
        return "empty URL";
    case kHttpErrorInvalidParameter:
        return "invalid parameter";
    default:
        break;
    }
    // Only codes strictly above kHttpErrorCurlBase and below base + CURL_LAST map back to a
    // CURLcode; base + CURLE_FAILED_INIT gives libcurl's own text for that code.
    if (error > kHttpErrorCurlBase && error < kHttpErrorCurlBase + CURL_LAST) {
        // Asking for the text may load libcurl; when it cannot be loaded, the bare number is shown
        // instead.
        if (const CurlLibrary* lib = OpenCurlLibrary()) {
            return lib->easyStrerror(static_cast<CURLcode>(error - kHttpErrorCurlBase));
        }
        return "libcurl error " + std::to_string(error - kHttpErrorCurlBase);
    }
    return "error " + std::to_string(error);
}

int HttpRequest(std::string_view method, std::string_view url, const void* body, int bodyLength,
                std::span<uint8_t> out, bool useNamedProxy, const std::atomic<bool>* cancel)
{
    HttpSettings& s = g_settings;
    // Argument errors return -1 with lastError set and never touch libcurl.
    if (url.empty()) {
        s.lastError = kHttpErrorPathNotFound;
        return -1;
    }
    std::string verb;
    // The method is matched without regard to case, so get and Post are accepted; the verb sent is
    // always upper case.
    if (EqualsNoCase(method, "GET")) {
        verb = "GET";
    } else if (EqualsNoCase(method, "POST")) {
        verb = "POST";
    } else {
        s.lastError = kHttpErrorInvalidParameter;
        return -1;
    }
    // A null body is allowed only with length 0.
    if (bodyLength < 0 || (bodyLength > 0 && body == nullptr)) {
        s.lastError = kHttpErrorInvalidParameter;
        return -1;
    }

    std::string why;
    const CurlLibrary* lib = OpenCurlLibrary(&why);
    if (lib == nullptr) {
        // Failing to load the library and failing to create a handle both report
        // CURLE_FAILED_INIT.
        s.lastError = kHttpErrorCurlBase + CURLE_FAILED_INIT;
        DebugPrintf("HTTP %s: %s", verb.c_str(), why.c_str());
        return -1;
    }
    CurlHandle h(*lib);
    if (h.curl == nullptr) {
        s.lastError = kHttpErrorCurlBase + CURLE_FAILED_INIT;
        return -1;
    }
    CURL* c = h.curl;
    const std::string urlText(url);
    // The error buffer is zeroed, so an empty first byte later means libcurl wrote no message; it
    // must stay alive until perform returns.
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.out = out;
    t.cancel = cancel;
    t.curl = c;
    t.lib = lib;
    // The time-outs are copied into the transfer, so the callbacks read the values that were
    // current when the request started.
    t.sendTimeoutMs = s.sendTimeoutMs;
    t.receiveTimeoutMs = s.receiveTimeoutMs;

    lib->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);
    // NOSIGNAL keeps libcurl from using signals for its time-outs, which is required when requests
    // run on threads other than the main one.
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easySetopt(c, CURLOPT_URL, urlText.c_str());
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib->easySetopt(c, CURLOPT_USERAGENT, s.userAgent.c_str());
    // The connect time-out is connect plus resolve, each clamped at 0: 5000 and 2000 give 7000 ms,
    // and a total of 0 leaves libcurl's default.
    long connectMs = static_cast<long>(std::max(0, s.connectTimeoutMs)) + std::max(0, s.resolveTimeoutMs);
    lib->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    // libcurl calls Progress only when NOPROGRESS is off.
    lib->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    lib->easySetopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
    lib->easySetopt(c, CURLOPT_XFERINFODATA, &t);
    lib->easySetopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    lib->easySetopt(c, CURLOPT_WRITEDATA, &t);

    // strictCertificates 0 turns off both the peer and the host name checks; otherwise the system
    // store is used unless the environment names a bundle.
    if (s.strictCertificates == 0) {
        lib->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        lib->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (const char* bundle = CaBundleFromEnvironment()) {
        lib->easySetopt(c, CURLOPT_CAINFO, bundle);
    }

    // Any request with a body, and every POST, goes through POSTFIELDS with CUSTOMREQUEST setting
    // the verb; a POST without a body sends an empty body of length 0.
    if (verb == "GET" && bodyLength == 0) {
        lib->easySetopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        lib->easySetopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyLength));
        // An empty string rather than null, because libcurl reads the body from a read callback
        // when POSTFIELDS is null.
        lib->easySetopt(c, CURLOPT_POSTFIELDS, bodyLength > 0 ? body : "");
        lib->easySetopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // The header block in its fixed order; "Expect:" keeps libcurl from waiting for a
    // "100 Continue" the update server never sends.
    const std::string length = "Content-Length: " + std::to_string(bodyLength);
    for (const char* line : {length.c_str(), "Content-Type: application/x-www-form-urlencoded",
                             "Accept:application/prs.Zynto.v1+json", "Expect:"}) {
        curl_slist* next = lib->slistAppend(h.headers, line);
        // If an allocation fails, lastError records it and the lines appended so far are still
        // sent.
        if (next == nullptr) {
            s.lastError = kHttpErrorCurlBase + CURLE_OUT_OF_MEMORY;
            break;
        }
        h.headers = next;
    }
    // libcurl uses the list until perform finishes; CurlHandle frees it afterwards.
    lib->easySetopt(c, CURLOPT_HTTPHEADER, h.headers);

    // A password is set only together with a user name.
    if (useNamedProxy) {
        lib->easySetopt(c, CURLOPT_PROXY, s.proxyList.c_str());
        if (!s.proxyUserName.empty()) {
            lib->easySetopt(c, CURLOPT_PROXYUSERNAME, s.proxyUserName.c_str());
            if (!s.proxyPassword.empty()) {
                lib->easySetopt(c, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
            }
        }
    }

    const CURLcode result = lib->easyPerform(c);
    curl_off_t requestBytes = 0;
    lib->easyGetinfo(c, CURLINFO_REQUEST_SIZE, &requestBytes);
    // CURLINFO_REQUEST_SIZE counts the request bytes that went out; none means the server was
    // never reached (name, connection, TLS handshake or certificate failed).
    const bool sent = requestBytes > 0;

    // A write error caused by a full buffer counts as success and returns the truncated length;
    // lastError is left unchanged on success.
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && t.cut)) {
        if (t.cut) {
            DebugPrintf("HTTP reply cut at %zu bytes", t.total);
        }
        return static_cast<int>(t.total);
    }
    // libcurl's detailed message when it wrote one, otherwise the generic text for the code;
    // cancellation and stalls override both.
    const char* reason = errorText[0] != '\0' ? errorText : lib->easyStrerror(result);
    if (t.cancelled) {
        reason = "cancelled";
    } else if (t.stalled) {
        reason = "time-out";
    }
    // With nothing sent, the caller gets 0, the buffer starts with kNoLinkServer cut to the
    // buffer's size, and lastError holds the offset CURL code.
    if (!sent) {
        s.lastError = kHttpErrorCurlBase + static_cast<uint32_t>(result);
        DebugPrintf("HTTP %s %s: no link: %s", verb.c_str(), urlText.c_str(), reason);
        const size_t n = std::min(out.size(), kNoLinkServer.size());
        std::memcpy(out.data(), kNoLinkServer.data(), n);
        return 0;
    }
    // The request went out but no complete reply came back: the last error stays as it was, and
    // what arrived of the body is still handed back.
    DebugPrintf("HTTP %s %s: no reply: %s", verb.c_str(), urlText.c_str(), reason);
    return static_cast<int>(t.total);
}

} // namespace korvalis
