#pragma once

#include <json/value.h>

#include <string>

#include "platform/Result.h"
#include "sim/SimWorld.h"

// The commands that change a running simulator's world, as JSON objects (korvalis-devsim sends
// them over its socket):
//   {"command":"plug",   "device":"keyboard", "link":"cable"|"receiver"}
//   {"command":"unplug", "device":"keyboard", "link":"cable"|"receiver"}
//   {"command":"link"|"unlink", "device":"keyboard"|"mouse"}
//   {"command":"notify", "device":"keyboard", "code":4355}
//   {"command":"fault",  "device":"mouse", "link":"cable", "kind":"no-reply"|"stray-reply"|
//        "wrong-code"|"status-ff"|"status-fe"|"slow"|"clear", "code":3, "count":1, "delayMs":200}
//   {"command":"status", "device":"mouse", "battery":40, "charge":1, "phone":0}
//   {"command":"timing", "on":true}
//   {"command":"dump", "wire":200}
// The answer is {"ok":true} plus, for "dump", the world under "dump"; a bad command is an error
// naming what is wrong.
namespace korvalis::sim {

Result<Json::Value> ExecuteSimControl(SimWorld& world, const Json::Value& command);
Result<Json::Value> ExecuteSimControlText(SimWorld& world, const std::string& jsonText);

} // namespace korvalis::sim
