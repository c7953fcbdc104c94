#pragma once

#include "ui/CDialogBuilder.h"
#include "ui/CNotifyPump.h"
#include "ui/CPaintManagerUI.h"
#include "ui/Host.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvalis {

// The base of every window: it names its window class and its layout, builds the layout into
// its paint manager, and turns host events and window messages into calls of its virtual
// operations.
//
// Order of events: Create builds the skin, calls InitWindow, lays the controls out and posts
// "windowinit". Messages reach HandleMessage: the paint manager's message filters first, then
// OnClose / OnDestroy / OnSysCommand, then HandleCustomMessage, then the default handling
// (WM_CLOSE destroys the window; system commands minimise, maximise, restore and close).
// Destroying a window sends WM_DESTROY, ends its timers and calls OnFinalMessage last, which
// may delete the object.
class WindowImplBase : public CNotifyPump,
                       public INotifyUI,
                       public IDialogBuilderCallback,
                       public IHostWindowEvents {
public:
    WindowImplBase();
    ~WindowImplBase() override;
    WindowImplBase(const WindowImplBase&) = delete;
    WindowImplBase& operator=(const WindowImplBase&) = delete;

    virtual std::string GetWindowClassName() const = 0;
    // A resource id of "res.xml" or a file of the skin folder.
    virtual std::string GetSkinFile() = 0;
    // Layout text to build instead of the skin file (generated windows, tests); empty = use the
    // file. GetSkinFile then only names the text in error messages.
    virtual std::string GetSkinXml() { return {}; }
    virtual void InitWindow() {}
    virtual void OnFinalMessage() {}
    CControlUI* CreateControl(std::string_view className) override;
    void Notify(TNotifyUI& msg) override;
    virtual LRESULT HandleCustomMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT HandleMessage(uint32_t uMsg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnClose(WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnDestroy(WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam, bool& bHandled);

    // Creates the native window and builds the layout. rect in screen pixels; empty = the
    // layout's size, centred. False (and nothing shown) when the host or the layout fails.
    // ownerHost names the owner's native window when the owner is not a WindowImplBase (pop-ups
    // of a control).
    bool Create(WindowImplBase* owner, std::string_view title,
                HostWindowKind kind = HostWindowKind::kTopLevel, const UIRect& rect = {},
                HostWindow* ownerHost = nullptr);
    bool IsWindow() const { return m_created.load(); }
    HostWindow* GetHostWindow() const { return m_window.get(); }
    WindowImplBase* GetOwner() const { return m_pOwner; }
    const std::vector<SkinError>& GetSkinErrors() const { return m_skinErrors; }
    // Expires when the object is destroyed; for callers that keep a window pointer around.
    std::weak_ptr<int> GetAliveToken() const { return m_alive; }

    void ShowWindow(bool show = true, bool activate = true);
    bool IsWindowVisible() const;
    // Shows the window and runs a nested loop until it closes; gives the close code (-1 when the
    // window could not be shown or the loop had to give up). The owner takes no input meanwhile.
    int ShowModal();
    // Closes the window later (posts WM_CLOSE); a modal run ends with this code.
    void Close(int code = 1);
    // Tears the window down now.
    void DestroyWindow();
    void CenterWindow();
    void ResizeClient(int cx, int cy);
    void MoveWindow(const UIRect& screenRect);
    UIRect GetWindowRect() const;
    void SetWindowTitle(std::string_view title);
    void Minimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }
    void Maximize() { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
    void Restore() { SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0); }
    bool IsMinimized() const;

    // Handled now when called on the UI thread; from another thread the caller waits until the
    // UI thread has handled it. A window that is gone, or closing, answers 0 at once, so a
    // worker never waits for a window that will not answer.
    LRESULT SendMessage(uint32_t uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queued for the UI thread; false when the window does not exist.
    bool PostMessage(uint32_t uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    // Window timers: WM_TIMER with the id reaches HandleMessage until the timer is killed. Any
    // thread may call these.
    bool SetTimer(uint32_t timerId, uint32_t elapseMs);
    bool KillTimer(uint32_t timerId);

    // Process-wide numbers for message names, in 0xC000–0xFFFF; the same name gives the same
    // number. 0 when the range is used up or the name is empty.
    static uint32_t RegisterWindowMessage(std::string_view name);

    // IHostWindowEvents
    void OnHostPaint(UIPainter& painter, const UIRect& dirty) override;
    void OnHostResize(UISize clientSize) override;
    void OnHostPointer(const HostPointerEvent& event) override;
    void OnHostKey(const HostKeyEvent& event) override;
    void OnHostActivate(bool active) override;
    void OnHostCloseRequest() override;
    void OnHostDpiChanged(int dpi) override;
    void OnHostStateChanged(HostWindowState state) override;
    // Inside the skin's caption area ("caption" of the Window element: left, top and right
    // margins, and the caption's height) over a control that does not take clicks.
    HostHitTest OnHostHitTest(UIPoint pt) override;
    CPaintManagerUI* OnHostPaintManager() override { return &m_PaintManager; }

    CPaintManagerUI m_PaintManager;

protected:
    struct ModalState {
        bool done = false;
        int code = -1;
    };
    struct PendingSend;

    void DefaultSysCommand(WPARAM command);
    void SetTimerNow(uint32_t timerId, uint32_t elapseMs);
    void KillTimerNow(uint32_t timerId);

    WindowImplBase* m_pOwner = nullptr;
    std::unique_ptr<HostWindow> m_window;
    std::shared_ptr<int> m_alive;
    std::atomic<bool> m_created{false};
    std::atomic<bool> m_destroying{false};
    int m_closeCode = 0;
    std::shared_ptr<ModalState> m_modal;
    std::map<uint32_t, Host::TimerId> m_timers;
    std::vector<SkinError> m_skinErrors;
    std::mutex m_pendingMutex;
    std::vector<std::shared_ptr<PendingSend>> m_pending;
    bool m_pointerInside = false; // WM_MOUSEHOVER sent, WM_MOUSELEAVE not yet
    HostWindowKind m_kind = HostWindowKind::kTopLevel;
};

} // namespace korvalis
