#include "platform/JsonFile.h"

#include "platform/DebugLog.h"
#include "platform/Text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvalis {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Numbers beyond what a double holds parse as infinity; no stored member can mean that.
bool HasNonFiniteNumber(const Json::Value& value, int depth = 0)
{
    if (depth > kMaxJsonDepth) {
        return true;
    }
    if (value.isDouble() && !value.isIntegral()) {
        return !std::isfinite(value.asDouble());
    }
    if (value.isArray() || value.isObject()) {
        for (const auto& child : value) {
            if (HasNonFiniteNumber(child, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

// Creates a new file named prefix + six random characters, the way mkstemp does, but with mode
// 0666 so that the kernel applies the process umask itself: reading the umask would mean setting
// it, and that is process state another thread may be creating files under.
int CreateTempFile(const std::string& prefix, std::string& created)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        std::hash<std::thread::id>{}(std::this_thread::get_id())};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = prefix;
        for (int i = 0; i < 6; ++i) {
            created.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        }
        const int fd = ::open(created.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string ReadTextFile(const std::string& path, size_t maxBytes)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    DebugPrintf("readjsonFile 错误吗：：%d\n", fd.Get() < 0 ? errno : 0);
    if (fd.Get() < 0) {
        return {};
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
        return {};
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {}; // shorter than its length: keep nothing rather than half a document
        }
        done += static_cast<size_t>(n);
    }
    return text;
}

Json::Value ParseJsonText(std::string_view text, std::string* error)
{
    if (text.empty()) {
        SetError(error, "the file is empty");
        return Json::Value::null;
    }
    if (text.size() > kMaxJsonFileBytes) {
        SetError(error, "the file is too large");
        return Json::Value::null;
    }
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        SetError(error, "the file starts with a byte-order mark");
        return Json::Value::null;
    }
    if (!IsValidUtf8(text)) {
        SetError(error, "the file is not valid UTF-8 text");
        return Json::Value::null;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = true;
    builder["allowSpecialFloats"] = false;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = false;
    builder["stackLimit"] = kMaxJsonDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            SetError(error, "the file is not a valid JSON document: " + errors);
            return Json::Value::null;
        }
    } catch (const std::exception& e) {
        // jsoncpp throws when the nesting limit is passed
        SetError(error, std::string("the file is not a valid JSON document: ") + e.what());
        return Json::Value::null;
    }
    if (HasNonFiniteNumber(root)) {
        SetError(error, "the file holds a number out of range");
        return Json::Value::null;
    }
    return root;
}

Json::Value ReadJsonFile(const std::string& path)
{
    const std::string text = ReadTextFile(path);
    if (text.empty()) {
        DebugLine(path);
        return Json::Value::null;
    }
    return ParseJsonText(text);
}

std::string ToStyledJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    std::string text = Json::writeString(builder, value);
    text.push_back('\n');
    return text;
}

int WriteJsonFile(const std::string& path, const Json::Value& value)
{
    if (!ReplaceFileAtomically(path, ToStyledJson(value))) {
        DebugPrintf("WriteJsonFile failed: %s", path.c_str());
    }
    return 0;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return false;
    }
    std::string temp;
    FileDescriptor fd(CreateTempFile(folder + "/." + name + ".tmp-", temp));
    if (fd.Get() < 0) {
        return false;
    }
    // Keep the mode of the document being replaced; a new one keeps the 0666 & ~umask the kernel
    // gave the temporary file when it created it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd.Get(), st.st_mode & 07777);
    }

    const bool written = WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
    const bool closed = ::close(fd.Release()) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get());
    }
    return true;
}

} // namespace korvalis
