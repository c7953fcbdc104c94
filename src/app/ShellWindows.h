#pragma once

#include <string_view>
#include <vector>

namespace korvalis {

class WindowImplBase;

// The program's open framework windows, newest last, for automation and snapshots. Windows add
// themselves when their native window exists and leave when it is gone.
class ShellWindows {
public:
    static void Add(WindowImplBase* window);
    static void Remove(WindowImplBase* window);
    static const std::vector<WindowImplBase*>& All();
    // The newest live window of a window class ("MainWnd", "MsgWnd", "AboutWnd" …).
    static WindowImplBase* Find(std::string_view className);
};

} // namespace korvalis
