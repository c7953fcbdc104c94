#include "platform/JsonFile.h"

#include "platform/DebugLog.h"
#include "platform/Text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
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

// True when every string and member name is valid UTF-8. The text of a document is checked before
// parsing, but an escape such as "\udc80" (half of a surrogate pair) decodes into bytes that are
// not: stored as they are, they would make the next read of what we write fail.
bool AllTextValid(const Json::Value& value)
{
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        return !value.getString(&begin, &end) || IsValidUtf8(std::string_view(begin, static_cast<size_t>(end - begin)));
    }
    if (value.isArray()) {
        for (const auto& child : value) {
            if (!AllTextValid(child)) {
                return false;
            }
        }
    } else if (value.isObject()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const char* end = nullptr;
            const char* begin = it.memberName(&end);
            if (!IsValidUtf8(std::string_view(begin, static_cast<size_t>(end - begin))) || !AllTextValid(*it)) {
                return false;
            }
        }
    }
    return true;
}

// Replaces every invalid sequence in strings and member names by U+FFFD. Member names that become
// equal keep the last member, as a repeated name in the text does.
void MakeTextValid(Json::Value& value)
{
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end)) {
            const std::string_view text(begin, static_cast<size_t>(end - begin));
            if (!IsValidUtf8(text)) {
                value = Json::Value(ToValidUtf8(text));
            }
        }
    } else if (value.isArray()) {
        for (auto& child : value) {
            MakeTextValid(child);
        }
    } else if (value.isObject()) {
        Json::Value repaired(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const char* end = nullptr;
            const char* begin = it.memberName(&end);
            Json::Value& member = repaired[ToValidUtf8(std::string_view(begin, static_cast<size_t>(end - begin)))];
            member.swap(*it);
            MakeTextValid(member);
        }
        value.swap(repaired);
    }
}

// A temporary file is named "." + the document's name + this + six characters.
constexpr char kTempMark[] = ".tmp-";

bool IsTemporaryName(std::string_view name)
{
    const std::string_view markText = kTempMark;
    const size_t mark = name.rfind(markText);
    return name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1 &&
           name.size() == mark + markText.size() + 6;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Temporary files this process is writing right now: a sweep on another thread leaves them alone.
struct TempFileSet {
    std::mutex mutex;
    std::set<std::string> paths;
};

TempFileSet& TempFilesInUse()
{
    static TempFileSet set;
    return set;
}

class TempFileInUse {
public:
    explicit TempFileInUse(std::string path) : m_path(std::move(path))
    {
        std::lock_guard lock(TempFilesInUse().mutex);
        TempFilesInUse().paths.insert(m_path);
    }
    ~TempFileInUse()
    {
        std::lock_guard lock(TempFilesInUse().mutex);
        TempFilesInUse().paths.erase(m_path);
    }
    TempFileInUse(const TempFileInUse&) = delete;
    TempFileInUse& operator=(const TempFileInUse&) = delete;

private:
    std::string m_path;
};

// The first read in a folder sweeps it; later reads cost one set look-up.
void SweepFolderOnce(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(folder).second) {
            return;
        }
    }
    SweepTemporaryFiles(folder);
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
    // Non-blocking: opening a FIFO (or a device node) for reading would otherwise wait for a
    // writer that never comes. Only regular files are read; for them the flag changes nothing.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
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

Json::Value ParseJsonText(std::string_view text, std::string* error, const JsonLimits& limits)
{
    if (text.empty()) {
        SetError(error, "the file is empty");
        return Json::Value::null;
    }
    if (text.size() > std::min(limits.maxBytes, kMaxJsonFileBytes)) {
        SetError(error, Format("the file is too large (more than %zu bytes)", std::min(limits.maxBytes, kMaxJsonFileBytes)));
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
    // A builder's settings are themselves a JSON document: the usual one is built once, not per
    // parse (newCharReader only reads it, so threads may share it), and so is each thread's reader
    // with the usual limits (a reader keeps nothing from one parse to the next).
    auto makeBuilder = [](int depth) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowComments"] = true;
        builder["allowSpecialFloats"] = false;
        builder["failIfExtra"] = true;
        builder["rejectDupKeys"] = false;
        builder["stackLimit"] = depth;
        return builder;
    };
    static const Json::CharReaderBuilder usual = makeBuilder(kMaxJsonDepth);
    const int depth = std::clamp(limits.maxDepth, 1, kMaxJsonDepth);
    std::optional<Json::CharReaderBuilder> other;
    if (depth != kMaxJsonDepth) {
        other = makeBuilder(depth);
    }
    thread_local const std::unique_ptr<Json::CharReader> usualReader(usual.newCharReader());
    std::unique_ptr<Json::CharReader> otherReader;
    if (other) {
        otherReader.reset(other->newCharReader());
    }
    Json::CharReader* reader = otherReader ? otherReader.get() : usualReader.get();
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
    // Only an escaped surrogate half can decode into invalid UTF-8; most documents have none.
    if ((text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos) &&
        !AllTextValid(root)) {
        MakeTextValid(root);
    }
    return root;
}

Json::Value ReadJsonFile(const std::string& path, const JsonLimits& limits)
{
    SweepFolderOnce(FolderOf(path));
    const std::string text = ReadTextFile(path, std::min(limits.maxBytes, kMaxJsonFileBytes));
    if (text.empty()) {
        DebugLine(path);
        return Json::Value::null;
    }
    return ParseJsonText(text, nullptr, limits);
}

bool FileIsPresent(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool KeepAsBad(const std::string& path)
{
    if (!FileIsPresent(path)) {
        return false;
    }
    const std::string bad = path + ".bad";
    if (::rename(path.c_str(), bad.c_str()) != 0) {
        DebugPrintf("could not keep %s as %s: %s", path.c_str(), bad.c_str(), std::strerror(errno));
        return false;
    }
    FileDescriptor dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get());
    }
    return true;
}

size_t SweepTemporaryFiles(const std::string& folderPath)
{
    // Spelled as the writer spells it ("a/b", not "a/b/") so that its files in use are recognised.
    std::string folder = folderPath;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    size_t removed = 0;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!IsTemporaryName(name)) {
            continue;
        }
        const std::string path = (folder == "/" ? "" : folder) + "/" + std::string(name);
        {
            std::lock_guard lock(TempFilesInUse().mutex);
            if (TempFilesInUse().paths.count(path) != 0) {
                continue;
            }
        }
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    if (removed != 0) {
        DebugPrintf("removed %zu temporary files of interrupted writes from %s", removed, folder.c_str());
    }
    return removed;
}

namespace {

// Our writers: UTF-8 as it is, no comments, the given indentation ("" for one line).
Json::StreamWriterBuilder WriterWithIndentation(const char* indentation)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = indentation;
    b["emitUTF8"] = true;
    b["commentStyle"] = "None";
    return b;
}

} // namespace

std::string ToCompactJson(const Json::Value& value)
{
    static const Json::StreamWriterBuilder builder = WriterWithIndentation("");
    return Json::writeString(builder, value);
}

std::string ToStyledJson(const Json::Value& value)
{
    static const Json::StreamWriterBuilder builder = WriterWithIndentation("   ");
    // Text that did not come through the reader may still be invalid; the file must stay readable.
    std::string text;
    if (AllTextValid(value)) {
        text = Json::writeString(builder, value);
    } else {
        Json::Value repaired = value;
        MakeTextValid(repaired);
        text = Json::writeString(builder, repaired);
    }
    text.push_back('\n');
    return text;
}

int WriteJsonFile(const std::string& path, const Json::Value& value)
{
    const std::string text = ToStyledJson(value);
    if (text.size() > kMaxJsonFileBytes || !ReplaceFileAtomically(path, text)) {
        DebugPrintf("WriteJsonFile failed: %s", path.c_str());
    }
    return 0;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = FolderOf(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return false;
    }
    std::string temp;
    FileDescriptor fd(CreateTempFile(folder + "/." + name + kTempMark, temp));
    if (fd.Get() < 0) {
        return false;
    }
    TempFileInUse inUse(temp);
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
