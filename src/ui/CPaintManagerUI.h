#pragma once

#include "ui/CControlUI.h"
#include "ui/Host.h"
#include "ui/UINotify.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvalis {

class UIPainter;

// The manager of one window's controls: the root control and the names in it, notifications
// and their listeners, per-control timers, focus, pointer and keyboard dispatch, DPI, fonts,
// images, and the skin's default attributes and styles.
//
// Everything runs on the UI thread, except SetTimer, KillTimer and posted notifications, which a
// worker thread may call while it knows the control alive: they are carried to the UI thread and
// dropped when the control or the window is gone by then. The control is named by address and
// instance number, because the address alone may belong to a new control by then.
class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // The host of the process; set once at start-up, before any window exists.
    static void SetHost(Host* host);
    static Host* GetHost();
    // DPI values a window can be scaled to.
    static bool IsSupportedDpi(int dpi);
    // Applies a DPI to every window of the process; an unsupported value gives 96 and false.
    static bool SetAllDPI(int dpi);
    static const std::vector<CPaintManagerUI*>& GetPaintManagers();
    // The application's UI loop, until PostQuitMessage; gives its code.
    static int MessageLoop();
    static void PostQuitMessage(int code);

    void Init(HostWindow* window, std::string_view name = {});
    HostWindow* GetWindow() const { return m_window; }
    const std::string& GetName() const { return m_name; }

    // The root control; the manager owns it from here on and deletes a previous one.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return m_pRoot; }
    // Called by controls joining and leaving the window.
    void InitControls(CControlUI* control, CControlUI* parent = nullptr);
    void ReapObjects(CControlUI* control);
    void NameChanged(CControlUI* control, const std::string& oldName);
    bool IsLive(const CControlUI* control) const { return m_liveControls.count(control) != 0; }
    // The same control that was live when work for it was posted: alive, and not another control
    // built at the address of a destroyed one.
    bool IsLive(const CControlUI* control, uint64_t instanceId) const;

    CControlUI* FindControl(std::string_view name) const;
    // The top-most visible, mouse-enabled control under a point of the client area.
    CControlUI* FindControl(UIPoint pt) const;
    CControlUI* FindSubControlByName(CControlUI* parent, std::string_view name) const;
    CControlUI* FindSubControlByClass(CControlUI* parent, std::string_view className, int index = 0) const;
    std::vector<CControlUI*> FindSubControlsByClass(CControlUI* parent, std::string_view className) const;

    // Notifications.
    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);
    // Sent (every listener now, in order) or posted (later, on the UI thread). From another
    // thread a notification is always posted.
    void SendNotify(TNotifyUI& msg, bool async = false);
    void SendNotify(CControlUI* control, std::string_view type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool async = false);
    // Runs the window's message filters; used by the window for every message.
    LRESULT FilterMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& handled);

    // Per-control periodic timers; the control receives UIEVENT_TIMER with the id until the
    // timer is killed. Setting a running id restarts it with the new interval.
    bool SetTimer(CControlUI* control, uint32_t timerId, uint32_t elapseMs);
    bool KillTimer(CControlUI* control, uint32_t timerId);
    void KillTimer(CControlUI* control);
    void RemoveAllTimers();
    bool HasTimer(const CControlUI* control, uint32_t timerId) const;

    // Focus; "killfocus" and "setfocus" are sent for the controls losing and gaining it.
    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* control);
    CControlUI* GetHover() const { return m_pEventHover; }
    // Tab order: the visible, enabled, focusable controls (CControlUI::IsFocusable), those with a
    // positive "tabindex" first (ascending), then the others in layout order. Tab and Shift+Tab
    // move through it; false when nothing can take the focus.
    bool MoveFocus(bool forward);
    std::vector<CControlUI*> GetFocusOrder() const;
    // The focus ring: drawn around the focused control in the skin's "focuscolor" (the accent)
    // once the keyboard was used, until the pointer is pressed again.
    bool IsFocusRingShown() const { return m_bKeyboardCues && m_pFocus != nullptr; }
    void SetKeyboardCues(bool shown);
    UIColor GetFocusRingColor() const { return m_dwFocusRingColor; }
    void SetFocusRingColor(UIColor color) { m_dwFocusRingColor = color; }
    // The rectangle the ring covers (empty when none is drawn).
    UIRect GetFocusRingRect() const;
    static constexpr int kFocusRingWidth = 2;
    static constexpr int kFocusRingGap = 1;

    // Accessibility: a control reports what changed; the host window passes it on.
    void NotifyAccessible(CControlUI* control, UIAccessibleEvent event);

    // Layout and painting.
    UISize GetClientSize() const;
    void SetClientSize(UISize size);
    void NeedUpdate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    // Lays out the root over the client area when needed; true when it did.
    bool UpdateLayout();
    void Invalidate(const UIRect& rc);
    void Invalidate();
    void Paint(UIPainter& painter, const UIRect& dirty);
    // Called once after the first layout (the window sends "windowinit").
    bool IsFirstLayoutDone() const { return m_bFirstLayout; }

    // Input from the host window.
    void HandlePointer(const HostPointerEvent& event);
    void HandleKey(const HostKeyEvent& event);
    void HandleActivate(bool active);
    // While disabled (the owner of a modal window) input is ignored.
    void SetInputEnabled(bool enabled) { m_bInputEnabled = enabled; }

    // DPI: 48, 72, 96, 120, 144, 168 or 192. Anything else gives 96 and false.
    bool SetDPI(int dpi);
    int GetDPI() const { return m_nDPI; }
    int ScaleValue(int value) const;
    UIRect ScaleRect(const UIRect& rc) const;
    UISize ScaleSize(UISize size) const;

    // Fonts: ids to face, size (at 96 DPI), bold, underline. Shared fonts are seen by every
    // window of the process; a window's own font of the same id wins.
    void AddFont(int id, std::string_view face, int size, bool bold, bool underline, bool italic,
                 bool shared);
    void SetDefaultFont(std::string_view face, int size, bool bold, bool underline, bool italic, bool shared);
    // The font of an id (the default font for an unknown id or -1), unscaled.
    UIFont GetFont(int id) const;
    bool HasFont(int id) const;
    void RemoveAllFonts();
    static void RemoveAllSharedFonts();

    UIColor GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(UIColor c) { m_dwDefaultFontColor = c; }
    UIColor GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(UIColor c) { m_dwDefaultDisabledColor = c; }

    // Images named by skin descriptions, loaded through the host and cached.
    std::shared_ptr<UIImage> GetImage(std::string_view file, UISize sizeHint = {});
    void ClearImageCache() { m_images.clear(); }

    // Default attributes per control class ("Button") and named styles, from the skin.
    void AddDefaultAttributeList(std::string_view controlClass, std::string_view attributes);
    const std::string* GetDefaultAttributeList(std::string_view controlClass) const;
    void AddStyle(std::string_view name, std::string_view attributes);
    const std::string* GetStyle(std::string_view name) const;

    // Option groups.
    void AddOptionGroup(std::string_view group, CControlUI* control);
    std::vector<CControlUI*> GetOptionGroup(std::string_view group) const;
    void RemoveOptionGroup(std::string_view group, CControlUI* control);

    // Window properties given by the skin's Window element.
    UISize GetInitSize() const { return ScaleSize(m_szInitWindowSize); }
    void SetInitSize(UISize size) { m_szInitWindowSize = size; }
    UIRect GetCaptionRect() const { return ScaleRect(m_rcCaption); }
    void SetCaptionRect(const UIRect& rc) { m_rcCaption = rc; }
    UISize GetMinInfo() const { return ScaleSize(m_szMinWindow); }
    void SetMinInfo(UISize size) { m_szMinWindow = size; }
    UISize GetMaxInfo() const { return ScaleSize(m_szMaxWindow); }
    void SetMaxInfo(UISize size) { m_szMaxWindow = size; }
    UISize GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(UISize size) { m_szRoundCorner = size; }

    uint64_t NowMs() const;
    UISize MeasureText(int fontId, std::string_view text) const;

    // Counts of work done, for benchmarks and repaint tests.
    struct Stats {
        uint64_t layouts = 0;
        uint64_t paints = 0;
    };
    const Stats& GetStats() const { return m_stats; }

private:
    struct TimerInfo {
        CControlUI* control;
        uint32_t id;
        Host::TimerId hostId;
    };
    void FlushAsyncNotify();
    void DispatchNotify(TNotifyUI& msg);
    void SendEvent(CControlUI* control, int type, UIPoint pt, uint16_t keyState, WPARAM wParam = 0,
                   uint32_t key = 0);
    void SetHover(CControlUI* control, UIPoint pt, uint16_t keyState);
    void RegisterNames(CControlUI* control);
    void SetTimerNow(CControlUI* control, uint32_t timerId, uint32_t elapseMs);
    void KillTimerNow(CControlUI* control, uint32_t timerId);
    void UpdateFocusRing();
    void PaintFocusRing(UIPainter& painter, const UIRect& dirty);

    std::string m_name;
    HostWindow* m_window = nullptr;
    CControlUI* m_pRoot = nullptr;
    std::shared_ptr<int> m_alive;
    std::unordered_multimap<std::string, CControlUI*> m_names;
    std::unordered_set<const CControlUI*> m_liveControls;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_filters;
    std::deque<TNotifyUI> m_asyncNotify;
    bool m_asyncScheduled = false;
    std::vector<TimerInfo> m_timers;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    UIPoint m_ptLastMouse;
    bool m_bInputEnabled = true;
    UISize m_clientSize;
    bool m_bUpdateNeeded = true;
    bool m_bFirstLayout = false;
    int m_nDPI = 96;
    std::map<int, UIFont> m_fonts;
    bool m_hasDefaultFont = false;
    UIFont m_defaultFont;
    UIColor m_dwDefaultFontColor = 0xFF000000;
    UIColor m_dwDefaultDisabledColor = 0xFFA7A6AA;
    std::unordered_map<std::string, std::shared_ptr<UIImage>> m_images;
    std::map<std::string, std::string, std::less<>> m_defaultAttributes;
    std::map<std::string, std::string, std::less<>> m_styles;
    std::map<std::string, std::vector<CControlUI*>, std::less<>> m_optionGroups;
    UISize m_szInitWindowSize;
    UIRect m_rcCaption;
    UISize m_szMinWindow;
    UISize m_szMaxWindow;
    UISize m_szRoundCorner;
    Stats m_stats;
    bool m_bKeyboardCues = false;
    UIColor m_dwFocusRingColor = 0xFFFF5A1F;
    UIRect m_rcFocusRing; // where the ring was last drawn, to repaint it when it moves
};

} // namespace korvalis
