/*
 * Answers automation commands given as JSON objects, one per line. HandleLine parses a line and
 * hands the object to Handle. Handle answers windows, message and audio without a window;
 * otherwise it resolves the window (the main window by default) and, for most commands, a control
 * by name. State, tree, post and snapshot are answered on the spot. Input, menu clicks, copy-data
 * blocks and notifications go through Later, which runs them on the UI thread only while the
 * window still exists, so the reply reports that the request was accepted, not its outcome.
 */
#include "app/Automation.h"

#include "app/CMainWnd.h"
#include "app/CMsgWnd.h"
#include "app/ShellMessages.h"
#include "app/ShellPlatform.h"
#include "app/ShellWindows.h"
#include "devices/headset/HeadsetAudio.h"
#include "platform/DebugLog.h"
#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "ui/CContainerUI.h"
#include "ui/CMenuWnd.h"
#include "ui/COptionUI.h"
#include "ui/CProgressUI.h"
#include "ui/Host.h"
#include "ui/IListUI.h"
#include "ui/WindowImplBase.h"

#include <json/writer.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace korvalis {

namespace {

// Names repeat across the device pages (each has its profile bar): the control on screen is the
// one a user would reach.
CControlUI* FindShownControl(CPaintManagerUI& pm, const std::string& name)
{
    // The paint manager's own lookup gives one match. Only when that match is hidden is the whole
    // tree searched for a visible control of the same name, and the hidden one is still returned
    // when none is visible.
    CControlUI* first = pm.FindControl(name);
    if (first == nullptr || first->IsVisible() || pm.GetRoot() == nullptr) {
        return first;
    }
    CControlUI* shown = pm.GetRoot()->FindControl(
        [&](CControlUI* c) { return c->GetName() == name && c->IsVisible(); }, UIFIND_ALL | UIFIND_ME_FIRST);
    return shown != nullptr ? shown : first;
}

Json::Value Fail(const std::string& message)
{
    Json::Value out(Json::objectValue);
    out["ok"] = false;
    out["error"] = message;
    return out;
}

Json::Value Ok()
{
    Json::Value out(Json::objectValue);
    out["ok"] = true;
    return out;
}

Json::Value RectValue(const UIRect& r)
{
    Json::Value out(Json::arrayValue);
    out.append(r.left);
    out.append(r.top);
    out.append(r.right);
    out.append(r.bottom);
    return out;
}

// A member that is missing or not a whole number gives the fallback, 0 by default; so a post
// without "wparam" sends 0.
int64_t IntMember(const Json::Value& v, const char* key, int64_t fallback = 0)
{
    return JsonWholeNumber(JsonMember(v, key)).value_or(fallback);
}

std::string StringMember(const Json::Value& v, const char* key)
{
    return JsonStringMember(v, key);
}

// Runs work on the UI thread later if the window still exists then.
void Later(Host& host, WindowImplBase* window, std::function<void(WindowImplBase&)> work)
{
    // The raw window pointer travels with the window's alive token: by the time the task runs the
    // window may be destroyed, and the expired token keeps the pointer from being used.
    std::weak_ptr<int> alive = window->GetAliveToken();
    host.PostToUiThread([alive, window, work = std::move(work)] {
        if (!alive.expired() && window->IsWindow()) {
            work(*window);
        }
    });
}

// An unsigned number is taken as the key code unchanged and a known name maps to its key. Anything
// else, including a code of 0, gives 0, which the key command refuses as an unknown key.
uint32_t NamedKeyCode(const Json::Value& key)
{
    if (key.isUInt()) {
        return key.asUInt();
    }
    std::string name = key.isString() ? key.asString() : std::string();
    if (name == "return") {
        return UIKEY_RETURN;
    }
    if (name == "escape") {
        return UIKEY_ESCAPE;
    }
    if (name == "tab") {
        return UIKEY_TAB;
    }
    if (name == "space") {
        return UIKEY_SPACE;
    }
    if (name == "backspace") {
        return UIKEY_BACK;
    }
    if (name == "left") {
        return UIKEY_LEFT;
    }
    if (name == "right") {
        return UIKEY_RIGHT;
    }
    if (name == "up") {
        return UIKEY_UP;
    }
    if (name == "down") {
        return UIKEY_DOWN;
    }
    return 0;
}

} // namespace

std::string ToJsonLine(const Json::Value& value)
{
    return ToCompactJson(value);
}

Json::Value Automation::DumpControl(CControlUI* control)
{
    Json::Value out(Json::objectValue);
    out["class"] = std::string(control->GetClass());
    out["name"] = control->GetName();
    out["text"] = control->GetText();
    out["visible"] = control->IsVisible();
    out["enabled"] = control->IsEnabled();
    if (auto* option = dynamic_cast<COptionUI*>(control)) {
        out["selected"] = option->IsSelected();
    } else {
        out["selected"] = false;
    }
    if (auto* progress = dynamic_cast<CProgressUI*>(control)) {
        out["value"] = progress->GetValue();
    } else {
        out["value"] = Json::Value();
    }
    out["rect"] = RectValue(control->GetPos());
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        Json::Value children(Json::arrayValue);
        for (int i = 0; i < container->GetCount(); ++i) {
            if (CControlUI* child = container->GetItemAt(i)) {
                children.append(DumpControl(child));
            }
        }
        out["children"] = children;
    }
    return out;
}

WindowImplBase* Automation::FindWindow(const Json::Value& command, Json::Value& error) const
{
    std::string cls = StringMember(command, "window");
    if (cls.empty()) {
        cls = CMainWnd::kClassName;
    }
    WindowImplBase* window = ShellWindows::Find(cls);
    if (window == nullptr) {
        error = Fail("no open window of class \"" + cls + "\"");
    }
    return window;
}

std::string Automation::HandleLine(std::string_view line)
{
    // Trailing CR and LF are stripped, so a line ending in "\r\n" parses like one ending in "\n".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    std::string parseError;
    Json::Value command = ParseJsonText(std::string(line), &parseError);
    // Anything but an object is refused, an array or a bare number included; the parser's own
    // message is preferred when it has one.
    if (!command.isObject()) {
        return ToJsonLine(Fail(parseError.empty() ? "a command is one JSON object" : parseError));
    }
    return ToJsonLine(Handle(command));
}

Json::Value Automation::Handle(const Json::Value& command)
{
    const std::string cmd = StringMember(command, "cmd");
    if (cmd == "windows") {
        Json::Value out = Ok();
        Json::Value list(Json::arrayValue);
        for (WindowImplBase* w : ShellWindows::All()) {
            if (!w->IsWindow()) {
                continue;
            }
            Json::Value entry(Json::objectValue);
            entry["class"] = w->GetWindowClassName();
            entry["visible"] = w->IsWindowVisible();
            entry["minimized"] = w->IsMinimized();
            entry["rect"] = RectValue(w->GetWindowRect());
            list.append(entry);
        }
        out["windows"] = list;
        return out;
    }
    if (cmd == "message") {
        CMainWnd* main = CMainWnd::Instance();
        std::string text = StringMember(command, "text");
        std::string title = StringMember(command, "title");
        // "key" defaults to true: only an explicit false turns it off.
        bool isKey = !command["key"].isBool() || command["key"].asBool();
        // buttons 1 asks for OK and Cancel; any other value, or none, gives OK alone.
        auto buttons = IntMember(command, "buttons") == 1 ? MessageButtons::kOkCancel : MessageButtons::kOk;
        // Without a main window the message is laid out at 96 dpi.
        int dpi = main != nullptr ? main->GetDpi() : 96;
        m_host.PostToUiThread([main, text, title, isKey, buttons, dpi] {
            // The owner is checked again when the task runs: if the main window was replaced or
            // closed meanwhile, the message opens without an owner.
            int answer =
                ShowMessage(CMainWnd::Instance() == main ? main : nullptr, title, text, dpi, isKey, buttons);
            DebugPrintf("automation message answered %d", answer);
        });
        return Ok();
    }

    if (cmd == "audio") {
        // A property as the headset audio library the program loaded holds it now.
        const std::string property = StringMember(command, "property");
        const AudioFlow flow = StringMember(command, "device") == "output" ? AudioFlow::Output : AudioFlow::Input;
        std::optional<int32_t> value2;
        // value2 is passed only when it is a 32-bit integer; any other form counts as absent.
        if (command["value2"].isInt()) {
            value2 = command["value2"].asInt();
        }
        std::string text;
        const int result = HeadsetAudioLibrary::Shared().ReadText(flow, property, text, value2);
        // A nonzero answer from the library is reported with its number, and no text is returned.
        if (result != 0) {
            return Fail("the audio library answered " + std::to_string(result));
        }
        Json::Value out = Ok();
        out["text"] = text;
        return out;
    }

    static const char* const kWindowCommands[] = {"state", "tree",  "post", "menu",  "snapshot", "key", "rawkey",
                                                  "notify", "click", "type", "hover", "select", "copydata"};
    // Unknown commands are refused before the window lookup, so a mistyped command reports an
    // unknown command rather than a missing window. A branch below whose name is not in this list
    // is never reached.
    if (std::find(std::begin(kWindowCommands), std::end(kWindowCommands), cmd) == std::end(kWindowCommands)) {
        return Fail("unknown command \"" + cmd + "\"");
    }
    Json::Value error;
    WindowImplBase* window = FindWindow(command, error);
    if (window == nullptr) {
        return error;
    }
    CPaintManagerUI& pm = window->m_PaintManager;

    if (cmd == "state") {
        Json::Value out = Ok();
        out["visible"] = window->IsWindowVisible();
        out["minimized"] = window->IsMinimized();
        out["rect"] = RectValue(window->GetWindowRect());
        out["dpi"] = pm.GetDPI();
        out["focus"] = pm.GetFocus() != nullptr ? pm.GetFocus()->GetName() : std::string();
        return out;
    }
    if (cmd == "tree") {
        if (pm.GetRoot() == nullptr) {
            return Fail("the window has no controls");
        }
        Json::Value out = Ok();
        out["tree"] = DumpControl(pm.GetRoot());
        return out;
    }
    if (cmd == "post") {
        uint32_t msg = 0;
        if (command["msg"].isUInt()) {
            msg = command["msg"].asUInt();
        } else if (command["msg"].isString()) {
            // A name that is not registered gives 0 and is refused like a missing "msg".
            msg = FindRegisteredMessage(command["msg"].asString());
        }
        if (msg == 0) {
            return Fail("\"msg\" must be a message number or a registered name");
        }
        // wparam and lparam come from the script as plain numbers, so a message whose parameters
        // are pointers is refused; menu builds a real MenuCommand instead.
        if (MessageCarriesPointer(msg)) {
            return Fail(Format("message %u carries a pointer and cannot be posted; use \"menu\"", msg));
        }
        if (!window->PostMessage(msg, static_cast<WPARAM>(IntMember(command, "wparam")),
                                 static_cast<LPARAM>(IntMember(command, "lparam")))) {
            return Fail("the window does not take messages");
        }
        return Ok();
    }
    if (cmd == "menu") {
        std::string item = StringMember(command, "item");
        if (item.empty()) {
            return Fail("\"item\" names the menu item");
        }
        Later(m_host, window, [item](WindowImplBase& w) {
            // The MenuCommand lives on this task's stack, so the pointer in lparam is valid only
            // during the SendMessage call.
            MenuCommand menuCommand{item, {}, {}, false};
            w.SendMessage(WM_MENUCLICK, 0, reinterpret_cast<LPARAM>(&menuCommand));
        });
        return Ok();
    }
    if (cmd == "copydata") {
        const Json::Value& values = command["values"];
        // At most 4096 values, so a block is at most 16384 bytes; a level frame needs exactly 500.
        if (!command["kind"].isUInt() || !values.isArray() || values.size() > 4096) {
            return Fail("\"kind\" is a number and \"values\" a list of at most 4096 integers");
        }
        std::vector<int32_t> data;
        for (const Json::Value& v : values) {
            // Each value must fit in 32 bits, and one bad value refuses the whole block before
            // anything is queued.
            if (!v.isInt()) {
                return Fail("\"values\" holds 32-bit integers only");
            }
            data.push_back(v.asInt());
        }
        const uint32_t kind = command["kind"].asUInt();
        Later(m_host, window, [kind, data = std::move(data)](WindowImplBase& w) {
            // The block points into the vector the task owns, which outlives the SendMessage call.
            // The size is in bytes: 500 values give 2000.
            const CopyDataBlock block{kind, static_cast<uint32_t>(data.size() * sizeof(int32_t)), data.data()};
            w.SendMessage(kMsgCopyData, 0, reinterpret_cast<LPARAM>(&block));
        });
        return Ok();
    }
    if (cmd == "snapshot") {
        std::string path = StringMember(command, "path");
        if (path.empty()) {
            return Fail("\"path\" names the PNG file to write");
        }
        // Without a platform no snapshot can be taken, and that is reported like a failed write.
        if (m_platform == nullptr || !m_platform->WriteSnapshot(*window, path)) {
            return Fail("could not write " + path);
        }
        Json::Value out = Ok();
        out["path"] = path;
        return out;
    }
    if (cmd == "rawkey") {
        // A key as the window system delivers it, by the kernel's key code: press and release.
        const Json::Value& code = command["code"];
        // Codes 1 to 0x2FF are accepted; 0 and larger codes are refused before anything is queued.
        if (!code.isUInt() || code.asUInt() == 0 || code.asUInt() > 0x2FF) {
            return Fail("\"code\" is the kernel's key code of the key");
        }
        const uint32_t evdev = code.asUInt();
        // The key is injected through the host rather than the window; the window argument only
        // makes Later drop the key once the window is gone.
        Later(m_host, window, [this, evdev](WindowImplBase&) {
            m_host.InjectRawKey(evdev, true);
            m_host.InjectRawKey(evdev, false);
        });
        return Ok();
    }
    if (cmd == "key") {
        uint32_t key = NamedKeyCode(command["key"]);
        if (key == 0) {
            return Fail("unknown key");
        }
        Later(m_host, window, [key](WindowImplBase& w) {
            w.OnHostKey({HostKeyEvent::kDown, key, 0});
            w.OnHostKey({HostKeyEvent::kUp, key, 0});
        });
        return Ok();
    }

    // The rest act on one control.
    std::string name = StringMember(command, "control");
    CControlUI* control = name.empty() ? nullptr : FindShownControl(pm, name);
    if (control == nullptr) {
        return Fail("no control named \"" + name + "\"");
    }
    if (cmd == "notify") {
        std::string type = StringMember(command, "type");
        if (type.empty()) {
            return Fail("\"type\" names the notification");
        }
        WPARAM wParam = static_cast<WPARAM>(IntMember(command, "wparam"));
        LPARAM lParam = static_cast<LPARAM>(IntMember(command, "lparam"));
        // The control is looked up again when the task runs, since the pointer found earlier may
        // no longer be valid. If no control of that name is found then, the notification is
        // dropped.
        Later(m_host, window, [name, type, wParam, lParam](WindowImplBase& w) {
            if (CControlUI* c = FindShownControl(w.m_PaintManager, name)) {
                w.m_PaintManager.SendNotify(c, type, wParam, lParam);
            }
        });
        return Ok();
    }
    if (cmd == "select") {
        // Chooses a row of a list or drop-down as the user does (with its "itemselect"): by
        // "index", or by the row's user data ("data").
        auto* list = dynamic_cast<CContainerUI*>(control);
        if (list == nullptr || dynamic_cast<IListOwnerUI*>(control) == nullptr) {
            return Fail("\"" + name + "\" is not a list");
        }
        int index = -1;
        // With a string "data", the first row whose user data equals it is chosen and "index" is
        // ignored. Otherwise "index" is used, 0 when absent.
        if (command["data"].isString()) {
            for (int i = 0; i < list->GetCount(); ++i) {
                if (list->GetItemAt(i)->GetUserData() == command["data"].asString()) {
                    index = i;
                    break;
                }
            }
        } else {
            index = static_cast<int>(IntMember(command, "index"));
        }
        // The range is checked now so the answer can report it; the queued task finds the list
        // again by name and selects that index. For example, index 3 of a 3-row list fails here.
        if (index < 0 || index >= list->GetCount()) {
            return Fail("\"" + name + "\" has no such row");
        }
        Later(m_host, window, [name, index](WindowImplBase& w) {
            if (auto* owner = dynamic_cast<IListOwnerUI*>(FindShownControl(w.m_PaintManager, name))) {
                owner->SelectItem(index, false, true);
            }
        });
        return Ok();
    }
    if (cmd == "hover") {
        const UIRect& rc = control->GetPos();
        // The centre in window coordinates, with halves rounded down: a control at (10, 20, 111,
        // 61) is hovered at (60, 40).
        UIPoint pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        Later(m_host, window, [pt](WindowImplBase& w) {
            HostPointerEvent e;
            e.kind = HostPointerEvent::kMove;
            e.pt = pt;
            w.OnHostPointer(e);
        });
        return Ok();
    }
    if (cmd == "click" || cmd == "type") {
        // Unlike hover, click and type refuse a hidden control.
        if (!control->IsVisible()) {
            return Fail("\"" + name + "\" is not visible");
        }
        const UIRect& rc = control->GetPos();
        UIPoint pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        int button = static_cast<int>(IntMember(command, "button"));
        std::string text = StringMember(command, "text");
        // The text is checked here because the decoding below trusts each lead byte to give the
        // sequence length.
        if (!IsValidUtf8(text)) {
            return Fail("\"text\" is not UTF-8");
        }
        bool typing = cmd == "type";
        Later(m_host, window, [pt, button, text, typing](WindowImplBase& w) {
            // The pointer down may close the window, so the token is checked after it and before
            // every later event.
            std::weak_ptr<int> alive = w.GetAliveToken();
            HostPointerEvent e;
            e.kind = HostPointerEvent::kMove;
            e.pt = pt;
            w.OnHostPointer(e);
            e.kind = HostPointerEvent::kDown;
            e.button = button;
            w.OnHostPointer(e);
            if (alive.expired()) {
                return;
            }
            e.kind = HostPointerEvent::kUp;
            w.OnHostPointer(e);
            if (!typing || alive.expired()) {
                return;
            }
            std::u32string chars;
            // Decodes UTF-8 by its lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0
            // three, else four. For "é" (C3 A9): length 2, C3 & 0x1F gives 3, and (3 << 6) | 0x29
            // gives U+00E9.
            for (size_t i = 0; i < text.size();) {
                unsigned char c = static_cast<unsigned char>(text[i]);
                int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
                // The bound on i + k keeps a sequence cut short at the end of the text from
                // reading past it.
                for (int k = 1; k < len && i + k < text.size(); ++k) {
                    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
                }
                chars.push_back(cp);
                i += len;
            }
            // Characters follow the click in order, one event per code point.
            for (char32_t cp : chars) {
                if (alive.expired()) {
                    return;
                }
                w.OnHostKey({HostKeyEvent::kChar, static_cast<uint32_t>(cp), 0});
            }
        });
        // The answer reports the point clicked, computed before the task ran.
        Json::Value out = Ok();
        out["point"] = Json::Value(Json::arrayValue);
        out["point"].append(pt.x);
        out["point"].append(pt.y);
        return out;
    }
    // Reached only by a name listed in kWindowCommands that has no branch above.
    return Fail("unknown command \"" + cmd + "\"");
}

} // namespace korvalis
