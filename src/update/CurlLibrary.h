#pragma once

#include <curl/curl.h>

#include <string>

// libcurl, opened the first time a request is made instead of at start-up. Linked at start-up it
// brings about two dozen libraries (TLS, Kerberos, LDAP, SSH, IDN) into every running copy of the
// program, several megabytes resident that only the update check ever uses.
namespace korvalis {

struct CurlLibrary {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* line) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
};

// The library with every entry point resolved and curl_global_init done, or nullptr when it
// cannot be opened (why is in `error` and in the debug log). Loaded once; thread-safe.
const CurlLibrary* OpenCurlLibrary(std::string* error = nullptr);

} // namespace korvalis
