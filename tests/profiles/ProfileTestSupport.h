#pragma once

#include "common/TempDir.h"
#include "platform/JsonFile.h"

#include <json/value.h>

#include <filesystem>
#include <string>

namespace korvalis::test {

// Parses a JSON text written in a test; fails the test on a typo.
Json::Value Doc(const std::string& text);

// A user device folder and a default data folder in a temporary folder, both ending with "/".
struct DeviceFolders {
    TempDir dir;
    std::string user = (dir.Path() / "user").string() + "/";
    std::string defaults = (dir.Path() / "DefaultData").string() + "/";

    DeviceFolders();
    std::string User(const std::string& name) const { return user + name; }
    std::string Default(const std::string& name) const { return defaults + name; }
    void Put(const std::string& path, const Json::Value& doc) const;
    void PutText(const std::string& path, const std::string& text) const;
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
};

} // namespace korvalis::test
