#pragma once

#include "ui/UIGeometry.h"

#include <cstdint>

// Numbers shared by the whole framework: message parameters, control states, text alignment,
// internal events, key codes and the window message numbers windows exchange.
namespace korvalis {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

class CControlUI;

// Control state bits.
inline constexpr uint32_t UISTATE_FOCUSED = 0x01;
inline constexpr uint32_t UISTATE_SELECTED = 0x02;
inline constexpr uint32_t UISTATE_DISABLED = 0x04;
inline constexpr uint32_t UISTATE_HOT = 0x08;
inline constexpr uint32_t UISTATE_PUSHED = 0x10;
inline constexpr uint32_t UISTATE_READONLY = 0x20;
inline constexpr uint32_t UISTATE_CAPTURED = 0x40;

// Text alignment and layout flags for painting text.
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;
inline constexpr uint32_t DT_TOP = 0x0000;
inline constexpr uint32_t DT_VCENTER = 0x0004;
inline constexpr uint32_t DT_BOTTOM = 0x0008;
inline constexpr uint32_t DT_WORDBREAK = 0x0010;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// Events a control receives through DoEvent.
enum UIEventType {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_RBUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SETFOCUS,
    UIEVENT_KILLFOCUS,
    UIEVENT_TIMER,
    UIEVENT_SETCURSOR,
};

// Modifier bits of TEventUI::wKeyState.
inline constexpr uint16_t UIKEYSTATE_SHIFT = 0x01;
inline constexpr uint16_t UIKEYSTATE_CONTROL = 0x02;
inline constexpr uint16_t UIKEYSTATE_ALT = 0x04;
inline constexpr uint16_t UIKEYSTATE_LBUTTON = 0x08;

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    uint64_t dwTimestamp = 0;
    UIPoint ptMouse;
    // UIEVENT_CHAR: a Unicode code point; key events: one of the UIKEY_ codes.
    uint32_t chKey = 0;
    uint16_t wKeyState = 0;
    WPARAM wParam = 0; // timer id for UIEVENT_TIMER; wheel: 0 = up, 1 = down
    LPARAM lParam = 0;
};

// Key codes of key events (virtual-key numbers, as the skin's and the program's messages carry them).
inline constexpr uint32_t UIKEY_BACK = 0x08;
inline constexpr uint32_t UIKEY_TAB = 0x09;
inline constexpr uint32_t UIKEY_RETURN = 0x0D;
inline constexpr uint32_t UIKEY_ESCAPE = 0x1B;
inline constexpr uint32_t UIKEY_SPACE = 0x20;
inline constexpr uint32_t UIKEY_PRIOR = 0x21;
inline constexpr uint32_t UIKEY_NEXT = 0x22;
inline constexpr uint32_t UIKEY_END = 0x23;
inline constexpr uint32_t UIKEY_HOME = 0x24;
inline constexpr uint32_t UIKEY_LEFT = 0x25;
inline constexpr uint32_t UIKEY_UP = 0x26;
inline constexpr uint32_t UIKEY_RIGHT = 0x27;
inline constexpr uint32_t UIKEY_DOWN = 0x28;
inline constexpr uint32_t UIKEY_DELETE = 0x2E;

// Window messages. Numbers below WM_USER are the system ones windows react to; private messages
// (3089, 3090 …) are plain numbers above WM_USER; registered names map into 0xC000–0xFFFF.
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_MOUSEHOVER = 0x02A1;
inline constexpr uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_FIRST_REGISTERED = 0xC000;
inline constexpr uint32_t WM_LAST_REGISTERED = 0xFFFF;

// A menu item was clicked: sent to the menu's owner window; lParam points at a MenuCommand that
// is valid during the call.
inline constexpr uint32_t WM_MENUCLICK = 1145;

// Messages whose parameters point at objects that live only during the call. Only code holding
// such an object sends them; a number from outside (the automation socket) never reaches them.
inline constexpr bool MessageCarriesPointer(uint32_t msg)
{
    return msg == WM_MENUCLICK;
}

// System commands (WM_SYSCOMMAND wParam).
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

} // namespace korvalis
