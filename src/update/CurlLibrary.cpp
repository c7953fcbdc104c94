/*
 * Opens libcurl at run time with dlopen and fills a CurlLibrary table with the nine entry points
 * the HTTP code calls. Load does the work: dlopen, resolve each symbol, then curl_global_init.
 * OpenCurlLibrary runs Load once under std::call_once and keeps the result in a function-local
 * static, so every later call on any thread gets the same table or the same error.
 */
#include "update/CurlLibrary.h"

#include "platform/DebugLog.h"

#include <dlfcn.h>

#include <mutex>

namespace korvalis {

namespace {

// The soname of libcurl's current ABI (libcurl4 in Debian, whichever TLS flavour is installed).
constexpr const char* kCurlSoname = "libcurl.so.4";

// The outcome of one load attempt: the table may be used only when ok is set; otherwise error says
// why.
struct Loaded {
    CurlLibrary library;
    bool ok = false;
    std::string error;
};

// Fills one slot; on failure the error names the missing symbol, for example libcurl.so.4 lacks
// curl_easy_getinfo.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& slot, std::string& error)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string(kCurlSoname) + " lacks " + name;
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

Loaded Load()
{
    Loaded out;
    // RTLD_LOCAL: libcurl's own dependencies stay out of the global symbol namespace.
    void* handle = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        out.error = why != nullptr ? why : std::string(kCurlSoname) + " not found";
        return out;
    }
    CurlLibrary& l = out.library;
    // The chain stops at the first missing symbol, so error names only that one.
    const bool all = Resolve(handle, "curl_global_init", l.globalInit, out.error) &&
                     Resolve(handle, "curl_easy_init", l.easyInit, out.error) &&
                     Resolve(handle, "curl_easy_cleanup", l.easyCleanup, out.error) &&
                     Resolve(handle, "curl_easy_setopt", l.easySetopt, out.error) &&
                     Resolve(handle, "curl_easy_getinfo", l.easyGetinfo, out.error) &&
                     Resolve(handle, "curl_easy_perform", l.easyPerform, out.error) &&
                     Resolve(handle, "curl_easy_strerror", l.easyStrerror, out.error) &&
                     Resolve(handle, "curl_slist_append", l.slistAppend, out.error) &&
                     Resolve(handle, "curl_slist_free_all", l.slistFreeAll, out.error);
    if (!all) {
        // A library with missing symbols is closed again, and none of its pointers are handed out.
        dlclose(handle);
        return out;
    }
    // The handle stays open for the life of the process: transfers may run on any thread.
    if (l.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        out.error = "curl_global_init failed";
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace

const CurlLibrary* OpenCurlLibrary(std::string* error)
{
    static std::once_flag once;
    static Loaded loaded;
    // Load runs once per process, and a failure is final: later calls return the same error
    // without trying again.
    std::call_once(once, [] {
        loaded = Load();
        if (!loaded.ok) {
            DebugPrintf("HTTP: libcurl unavailable: %s", loaded.error.c_str());
        }
    });
    if (!loaded.ok) {
        if (error != nullptr) {
            *error = loaded.error;
        }
        return nullptr;
    }
    return &loaded.library;
}

} // namespace korvalis
