/*
 * Implements the test helpers for temporary folders, environment variables and whole-file reads.
 * TempDir makes a uniquely named folder with mkdtemp. On destruction it gives the owner full
 * access throughout the folder and then deletes it. ScopedEnv notes whether the variable had a
 * value, so its destructor can either restore that value or unset the variable.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace korvalis::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvalis-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern must be a writable buffer; it creates the
    // folder with owner-only access.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Every filesystem call here takes an error code, so the destructor never throws; an error
    // stops the permission walk, but removal is still tried.
    std::error_code ec;
    // Tests may have made folders read-only; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    auto path = m_path / name;
    // A name containing slashes, such as "a/b/c.txt", creates a and a/b first; this overload
    // throws if it cannot create them.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    if (const char* old = std::getenv(name)) {
        m_hadValue = true;
        m_oldValue = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name, std::nullptr_t) : m_name(name)
{
    if (const char* old = std::getenv(name)) {
        m_hadValue = true;
        m_oldValue = old;
    }
    unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_hadValue) {
        setenv(m_name.c_str(), m_oldValue.c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace korvalis::test
