#pragma once

#include "ui/UINotify.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvalis {

class CMainWnd;

// How a route's name is compared with the sender's name.
enum class RouteMatch {
    kName,          // whole name, ignoring case
    kNameExactCase, // whole name, case-sensitive
    kPrefix,        // name = prefix + decimal index (split at the last underscore)
};

// One row of the main window's notification tables: a notification type and a control name (or
// prefix) and what handles it. A row whose owner is not built yet carries no handler; the router
// then writes a debug line naming the owner and the layer that will hold it, and the work that
// builds the owner fills in the handler.
struct MainRoute {
    std::string type;
    std::string name;
    RouteMatch match = RouteMatch::kName;
    std::string owner;
    std::function<void(CMainWnd&, TNotifyUI&, int index)> handler;
};

// Splits a control name at its last underscore: ("key_", 12) for "key_12"; the index reads as 0
// when the rest is not a number; a name without an underscore has no prefix.
std::pair<std::string, int> SplitIndexedName(std::string_view name);

// Whether a sender's name reaches a route, by the route's way of comparing.
bool RouteMatches(const MainRoute& route, std::string_view name);

// The tables of the main window in the order they are tested: for "click" the named rows, then
// the indexed ones, then the remaining named rows; the same for "selectchanged".
std::vector<MainRoute> BuildMainRoutes();

// The eleven key-assignment lists whose selection saves the key at once.
extern const std::vector<std::string> kKeySaveOnSelectLists;

} // namespace korvalis
