#pragma once

#include "ui/qt/QtWarnings.h"

#include "ui/UIAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <cstdint>
#include <unordered_map>

namespace korvalis {

class CControlUI;
class CPaintManagerUI;
class QtWindowWidget;

// The accessibility bridge of one framework window: a QAccessibleInterface per framework
// control, made when a client first asks for it and registered with Qt's cache, and the
// framework's change reports turned into QAccessible::updateAccessibility events. Through Qt's
// platform bridge (AT-SPI on Linux) screen readers see the controls the framework draws.
class QtAccessibleBridge {
public:
    explicit QtAccessibleBridge(QtWindowWidget* widget);
    ~QtAccessibleBridge();
    QtAccessibleBridge(const QtAccessibleBridge&) = delete;
    QtAccessibleBridge& operator=(const QtAccessibleBridge&) = delete;

    // Installs the factory that gives every framework window its accessible interface; once.
    static void Install();

    // The window's controls; null once the framework window is gone.
    CPaintManagerUI* Manager() const;
    QtWindowWidget* Widget() const { return m_widget; }
    // The interface of a live control of this window (made on first use); null otherwise.
    QAccessibleInterface* InterfaceFor(CControlUI* control);
    // The interface of the window itself.
    QAccessibleInterface* WindowInterface() const;
    // The accessible parent of a control: the nearest ancestor that announces it as a child
    // (a list announces its rows, not the body that holds them); null for the root.
    CControlUI* AccessibleParent(CControlUI* control) const;
    int IndexOfChild(CControlUI* parent, CControlUI* child) const;

    void Event(CControlUI* control, UIAccessibleEvent event);
    // Change events are sent while Qt's platform reports an active client (AT-SPI on X11 and
    // Wayland). A listener set here hears them besides the platform, also where Qt has no
    // platform accessibility (the offscreen platform); null removes it.
    using Listener = void (*)(QAccessibleEvent* event);
    static void SetListener(Listener listener);
    static bool IsListening();
    // Drops every interface (the framework window is going away).
    void Clear();
    size_t InterfaceCount() const { return m_ids.size(); }

private:
    bool IsAnnounced(CControlUI* control) const;
    static void Send(QAccessibleEvent& event);

    QPointer<QtWindowWidget> m_widget;
    std::unordered_map<CControlUI*, QAccessible::Id> m_ids;
};

// The window: its one child is the framework's root control (plus Qt's own child widgets, the
// line editor laid over an edit while it is open).
class QtAccessibleWindow : public QAccessibleWidget {
public:
    explicit QtAccessibleWindow(QtWindowWidget* widget);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QtAccessibleBridge* Bridge() const;
    CControlUI* Root() const;
};

// One framework control.
class QtAccessibleControl : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleValueInterface {
public:
    QtAccessibleControl(QtAccessibleBridge* bridge, CControlUI* control);

    CControlUI* Control() const { return m_control; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleActionInterface: press, toggle, show the drop-down, set the focus. The action
    // runs after the client's call has returned (it may open a modal window).
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // QAccessibleValueInterface (sliders, progress bars)
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    static QAccessible::Role ToQtRole(UIAccessibleRole role);

private:
    QtAccessibleBridge* m_bridge;
    CControlUI* m_control;
    uint64_t m_instanceId;
};

} // namespace korvalis
