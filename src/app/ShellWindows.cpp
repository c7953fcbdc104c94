/*
 * Keeps a process-wide list of live framework windows in the order they were added, ignoring nulls
 * and repeats. Removing erases every copy of the pointer.
 */
#include "app/ShellWindows.h"

#include "ui/WindowImplBase.h"

#include <algorithm>

namespace korvalis {

namespace {
std::vector<WindowImplBase*>& List()
{
    static std::vector<WindowImplBase*> windows;
    return windows;
}
} // namespace

void ShellWindows::Add(WindowImplBase* window)
{
    if (window != nullptr && std::find(List().begin(), List().end(), window) == List().end()) {
        List().push_back(window);
    }
}

void ShellWindows::Remove(WindowImplBase* window)
{
    List().erase(std::remove(List().begin(), List().end(), window), List().end());
}

const std::vector<WindowImplBase*>& ShellWindows::All()
{
    return List();
}

WindowImplBase* ShellWindows::Find(std::string_view className)
{
    // Walking from the back gives the newest match. Entries whose native window is gone are passed
    // over, not removed.
    for (auto it = List().rbegin(); it != List().rend(); ++it) {
        if ((*it)->IsWindow() && (*it)->GetWindowClassName() == className) {
            return *it;
        }
    }
    return nullptr;
}

} // namespace korvalis
