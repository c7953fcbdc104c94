/*
 * Exposes the paint manager's control tree to Qt's accessibility framework. A QtAccessibleBridge
 * belongs to one QtWindowWidget: it maps control pointers to registered Qt interface ids, makes
 * QtAccessibleControl interfaces lazily, and turns control notifications into Qt accessibility
 * events. QtAccessibleWindow, made by the factory that Install registers, shows the root control
 * as its first child, ahead of Qt's own child widgets. QtAccessibleControl answers every query
 * from the control's accessible properties, but only after checking against the manager that the
 * control is still alive. Actions requested by assistive tools are queued to the widget and
 * checked again before they run.
 */
#include "ui/qt/QtAccessible.h"

#include "ui/CControlUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/qt/QtHost.h"

#include <QMetaObject>
#include <QWidget>
#include <QWindow>

namespace korvalis {

namespace {

// Passing the size explicitly converts the whole string, not just the part before the first zero
// byte.
QString ToQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt asks the installed factories for objects that have no interface yet. Only QtWindowWidget gets
// one here; nullptr lets Qt try its other factories or its built-in ones.
QAccessibleInterface* WindowFactory(const QString&, QObject* object)
{
    if (auto* widget = qobject_cast<QtWindowWidget*>(object)) {
        return new QtAccessibleWindow(widget);
    }
    return nullptr;
}

// Roles whose controls offer a press action in actionNames. A combo box is listed too, but
// actionNames checks for it first and gives it showMenu instead.
bool HasAction(UIAccessibleRole role)
{
    switch (role) {
    case UIAccessibleRole::kButton:
    case UIAccessibleRole::kCheckBox:
    case UIAccessibleRole::kRadioButton:
    case UIAccessibleRole::kPageTab:
    case UIAccessibleRole::kListItem:
    case UIAccessibleRole::kMenuItem:
    case UIAccessibleRole::kComboBox:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- bridge

namespace {
// One listener for the whole process, shared by every bridge; Send calls it before Qt's own
// update.
QtAccessibleBridge::Listener g_listener = nullptr;
}

void QtAccessibleBridge::SetListener(Listener listener)
{
    g_listener = listener;
}

// Event stops early when this is false, so no interfaces get created while neither a listener nor
// an active Qt accessibility client exists.
bool QtAccessibleBridge::IsListening()
{
    return g_listener != nullptr || QAccessible::isActive();
}

// The listener gets every event, even while Qt's accessibility is inactive.
void QtAccessibleBridge::Send(QAccessibleEvent& event)
{
    if (g_listener != nullptr) {
        g_listener(&event);
    }
    QAccessible::updateAccessibility(&event);
}

QtAccessibleBridge::QtAccessibleBridge(QtWindowWidget* widget) : m_widget(widget) {}

QtAccessibleBridge::~QtAccessibleBridge()
{
    Clear();
}

// The static flag makes only the first call install the factory, however many bridges are made.
void QtAccessibleBridge::Install()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(&WindowFactory);
    }
}

// The manager is reached through the widget's event sink; null when the widget is gone or has no
// sink.
CPaintManagerUI* QtAccessibleBridge::Manager() const
{
    if (!m_widget || m_widget->Events() == nullptr) {
        return nullptr;
    }
    return m_widget->Events()->OnHostPaintManager();
}

QAccessibleInterface* QtAccessibleBridge::WindowInterface() const
{
    return m_widget ? QAccessible::queryAccessibleInterface(m_widget.data()) : nullptr;
}

// Gives the cached interface of a live control, or makes and registers a new one. Controls the
// manager does not list as live get null, so no interface is ever made for a freed pointer.
QAccessibleInterface* QtAccessibleBridge::InterfaceFor(CControlUI* control)
{
    CPaintManagerUI* manager = Manager();
    if (control == nullptr || manager == nullptr || !manager->IsLive(control)) {
        return nullptr;
    }
    auto found = m_ids.find(control);
    if (found != m_ids.end()) {
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(found->second)) {
            return iface;
        }
        // Qt no longer knows this id, so the stale entry is dropped and a fresh interface is
        // registered below.
        m_ids.erase(found);
    }
    auto* iface = new QtAccessibleControl(this, control);
    m_ids.emplace(control, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

// Position in the parent's accessible child list, which need not match the layout's child order;
// -1 when the parent does not list the child.
int QtAccessibleBridge::IndexOfChild(CControlUI* parent, CControlUI* child) const
{
    const int count = parent->GetAccessibleChildCount();
    for (int i = 0; i < count; ++i) {
        if (parent->GetAccessibleChildAt(i) == child) {
            return i;
        }
    }
    return -1;
}

// The root is announced; any other control is announced only when it has an accessible parent.
// This function and AccessibleParent call each other while climbing toward the root.
bool QtAccessibleBridge::IsAnnounced(CControlUI* control) const
{
    CPaintManagerUI* manager = Manager();
    if (manager == nullptr) {
        return false;
    }
    if (control == manager->GetRoot()) {
        return true;
    }
    CControlUI* parent = AccessibleParent(control);
    return parent != nullptr;
}

// With root R listing panel P and P listing button B, B's parent is P, because P lists B and R
// announces P. If P does not list B but R does, B skips P and gets R. Null for the root and for
// controls that no announced ancestor lists.
CControlUI* QtAccessibleBridge::AccessibleParent(CControlUI* control) const
{
    CPaintManagerUI* manager = Manager();
    if (manager == nullptr || control == manager->GetRoot()) {
        return nullptr;
    }
    // The nearest ancestor that announces the control and is announced itself.
    for (CControlUI* a = control->GetParent(); a != nullptr; a = a->GetParent()) {
        if (IndexOfChild(a, control) >= 0 && IsAnnounced(a)) {
            return a;
        }
    }
    return nullptr;
}

// The map is moved out before deleting, so it holds no id of an interface that is being deleted.
void QtAccessibleBridge::Clear()
{
    auto ids = std::move(m_ids);
    // A moved-from map is only guaranteed valid, not empty, so it is cleared explicitly.
    m_ids.clear();
    for (const auto& [control, id] : ids) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

// kDestroyed is handled before the listening check, so the registered interface is removed even
// when nobody listens.
void QtAccessibleBridge::Event(CControlUI* control, UIAccessibleEvent event)
{
    if (event == UIAccessibleEvent::kDestroyed) {
        // The control is inside its destructor: only its address is used.
        auto found = m_ids.find(control);
        if (found != m_ids.end()) {
            QAccessible::Id id = found->second;
            m_ids.erase(found);
            // The entry is erased before the interface is deleted, so no lookup can return this id
            // afterwards.
            QAccessible::deleteAccessibleInterface(id);
        }
        return;
    }
    if (!IsListening()) {
        return; // nobody listens: no interface is made, nothing is sent
    }
    // Null for controls the manager does not list as live; then nothing is sent.
    QAccessibleInterface* iface = InterfaceFor(control);
    if (iface == nullptr) {
        return;
    }
    switch (event) {
    case UIAccessibleEvent::kCreated: {
        QAccessibleEvent e(iface, QAccessible::ObjectCreated);
        Send(e);
        return;
    }
    case UIAccessibleEvent::kShown:
    case UIAccessibleEvent::kHidden: {
        QAccessibleEvent e(iface, event == UIAccessibleEvent::kShown ? QAccessible::ObjectShow
                                                                      : QAccessible::ObjectHide);
        Send(e);
        return;
    }
    // After the name event, edits and combo boxes fall through to also report a value change.
    case UIAccessibleEvent::kNameChanged: {
        QAccessibleEvent e(iface, QAccessible::NameChanged);
        Send(e);
        const UIAccessibleRole role = control->GetAccessibleRole();
        if (role != UIAccessibleRole::kEdit && role != UIAccessibleRole::kComboBox) {
            return;
        }
        [[fallthrough]]; // an edit's and a combo's text is their value
    }
    case UIAccessibleEvent::kValueChanged: {
        UIAccessibleRange range;
        // Ranged controls report their number; all others report their value text.
        QVariant value = control->GetAccessibleRange(range) ? QVariant(range.value)
                                                            : QVariant(ToQString(control->GetAccessibleValue()));
        QAccessibleValueChangeEvent e(iface, value);
        Send(e);
        return;
    }
    // The notification says nothing about which flag changed, so checked, selected and disabled
    // are all marked as changed.
    case UIAccessibleEvent::kStateChanged: {
        QAccessible::State changed;
        changed.checked = true;
        changed.selected = true;
        changed.disabled = true;
        QAccessibleStateChangeEvent e(iface, changed);
        Send(e);
        return;
    }
    case UIAccessibleEvent::kFocus: {
        QAccessibleEvent e(iface, QAccessible::Focus);
        Send(e);
        return;
    }
    case UIAccessibleEvent::kSelection: {
        QAccessibleEvent e(iface, QAccessible::Selection);
        Send(e);
        return;
    }
    // Already handled at the top of the function; listed here so the switch names it.
    case UIAccessibleEvent::kDestroyed:
        return;
    }
}

// ---- window

QtAccessibleWindow::QtAccessibleWindow(QtWindowWidget* widget)
    : QAccessibleWidget(widget, widget->isWindow() && widget->windowFlags().testFlag(Qt::Popup)
                                    ? QAccessible::PopupMenu
                                    : (widget->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                          : QAccessible::Window))
{
}

// Null once the widget is gone; Root and focusChild then fall back to plain widget behaviour.
QtAccessibleBridge* QtAccessibleWindow::Bridge() const
{
    auto* widget = static_cast<QtWindowWidget*>(this->widget());
    return widget != nullptr ? widget->Accessible() : nullptr;
}

CControlUI* QtAccessibleWindow::Root() const
{
    QtAccessibleBridge* bridge = Bridge();
    CPaintManagerUI* manager = bridge != nullptr ? bridge->Manager() : nullptr;
    return manager != nullptr ? manager->GetRoot() : nullptr;
}

// Only the name is trimmed of surrounding whitespace; other texts pass through unchanged.
QString QtAccessibleWindow::text(QAccessible::Text t) const
{
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name) {
        text = text.trimmed();
    }
    return text;
}

// The root control, when there is one, is child 0, and Qt's widget children follow it, shifted by
// one.
int QtAccessibleWindow::childCount() const
{
    return (Root() != nullptr ? 1 : 0) + QAccessibleWidget::childCount();
}

// With a root, index 2 becomes widget child 1; without a root, the index is passed through
// unchanged.
QAccessibleInterface* QtAccessibleWindow::child(int index) const
{
    CControlUI* root = Root();
    if (root != nullptr) {
        if (index == 0) {
            return Bridge()->InterfaceFor(root);
        }
        --index;
    }
    return QAccessibleWidget::child(index);
}

// Control interfaces have no QObject, so a null object() marks a possible control interface. Only
// the root is a direct child; any other control gives -1. When a root exists, widget indices are
// shifted by one.
int QtAccessibleWindow::indexOfChild(const QAccessibleInterface* child) const
{
    CControlUI* root = Root();
    if (root != nullptr && child != nullptr && child->object() == nullptr) {
        auto* control = dynamic_cast<const QtAccessibleControl*>(child);
        return control != nullptr && control->Control() == root ? 0 : -1;
    }
    int index = QAccessibleWidget::indexOfChild(child);
    return index >= 0 && root != nullptr ? index + 1 : index;
}

QAccessibleInterface* QtAccessibleWindow::childAt(int x, int y) const
{
    // Qt's own child widgets (the edit overlay) lie on top.
    if (QAccessibleInterface* native = QAccessibleWidget::childAt(x, y)) {
        return native;
    }
    // Otherwise the root is hit when the point lies in its screen rectangle; deeper hits go
    // through the control's own childAt.
    QAccessibleInterface* root = Root() != nullptr ? Bridge()->InterfaceFor(Root()) : nullptr;
    return root != nullptr && root->rect().contains(x, y) ? root : nullptr;
}

// The paint manager's focused control comes before Qt's focused widget.
QAccessibleInterface* QtAccessibleWindow::focusChild() const
{
    QtAccessibleBridge* bridge = Bridge();
    CPaintManagerUI* manager = bridge != nullptr ? bridge->Manager() : nullptr;
    if (manager != nullptr && manager->GetFocus() != nullptr) {
        return bridge->InterfaceFor(manager->GetFocus());
    }
    return QAccessibleWidget::focusChild();
}

// ---- control

QtAccessibleControl::QtAccessibleControl(QtAccessibleBridge* bridge, CControlUI* control)
    : m_bridge(bridge), m_control(control), m_instanceId(control->InstanceId())
{
}

// Valid only while the manager lists this pointer with the same instance id, so a new control
// placed at the address of a destroyed one does not revive this interface.
bool QtAccessibleControl::isValid() const
{
    CPaintManagerUI* manager = m_bridge->Manager();
    return manager != nullptr && manager->IsLive(m_control, m_instanceId);
}

// The native window of the owning widget, or null once the widget is gone.
QWindow* QtAccessibleControl::window() const
{
    QtWindowWidget* widget = m_bridge->Widget();
    return widget != nullptr ? widget->windowHandle() : nullptr;
}

// Tests only direct visible accessible children, last first; a point that hits none of them gives
// null.
QAccessibleInterface* QtAccessibleControl::childAt(int x, int y) const
{
    if (!isValid()) {
        return nullptr;
    }
    // Later children lie on top.
    for (int i = m_control->GetAccessibleChildCount() - 1; i >= 0; --i) {
        CControlUI* c = m_control->GetAccessibleChildAt(i);
        if (c != nullptr && c->IsVisible()) {
            QAccessibleInterface* iface = m_bridge->InterfaceFor(c);
            if (iface != nullptr && iface->rect().contains(x, y)) {
                return iface;
            }
        }
    }
    return nullptr;
}

// Controls without an announced ancestor hang directly under the window's interface.
QAccessibleInterface* QtAccessibleControl::parent() const
{
    if (!isValid()) {
        return nullptr;
    }
    if (CControlUI* parent = m_bridge->AccessibleParent(m_control)) {
        return m_bridge->InterfaceFor(parent);
    }
    return m_bridge->WindowInterface();
}

// The index is checked against the control's count before asking the control for the child.
QAccessibleInterface* QtAccessibleControl::child(int index) const
{
    if (!isValid() || index < 0 || index >= m_control->GetAccessibleChildCount()) {
        return nullptr;
    }
    return m_bridge->InterfaceFor(m_control->GetAccessibleChildAt(index));
}

int QtAccessibleControl::childCount() const
{
    return isValid() ? m_control->GetAccessibleChildCount() : 0;
}

// Interfaces that are not controls, such as Qt widgets, are never children of a control.
int QtAccessibleControl::indexOfChild(const QAccessibleInterface* child) const
{
    auto* other = dynamic_cast<const QtAccessibleControl*>(child);
    if (!isValid() || other == nullptr) {
        return -1;
    }
    return m_bridge->IndexOfChild(m_control, other->Control());
}

// Help comes from the tooltip; other text kinds are empty.
QString QtAccessibleControl::text(QAccessible::Text t) const
{
    if (!isValid()) {
        return {};
    }
    switch (t) {
    case QAccessible::Name:
        return ToQString(m_control->GetAccessibleName());
    case QAccessible::Description:
        return ToQString(m_control->GetAccessibleDescription());
    case QAccessible::Value:
        return ToQString(m_control->GetAccessibleValue());
    case QAccessible::Help:
        return ToQString(m_control->GetToolTip());
    default:
        return {};
    }
}

// Control positions are in the widget's client coordinates and mapToGlobal turns them into the
// screen coordinates Qt expects: position (10,20)-(110,50) in a widget whose top-left is at screen
// (300,200) gives a rectangle at (310,220) of size 100x30.
QRect QtAccessibleControl::rect() const
{
    QtWindowWidget* widget = m_bridge->Widget();
    if (!isValid() || widget == nullptr) {
        return {};
    }
    const UIRect& r = m_control->GetPos();
    return QRect(widget->mapToGlobal(QPoint(r.left, r.top)), QSize(r.Width(), r.Height()));
}

// kNone maps to Whitespace; a value outside the listed cases gives NoRole.
QAccessible::Role QtAccessibleControl::ToQtRole(UIAccessibleRole role)
{
    switch (role) {
    case UIAccessibleRole::kNone:
        return QAccessible::Whitespace;
    case UIAccessibleRole::kGrouping:
        return QAccessible::Grouping;
    case UIAccessibleRole::kLabel:
        return QAccessible::StaticText;
    case UIAccessibleRole::kGraphic:
        return QAccessible::Graphic;
    case UIAccessibleRole::kButton:
        return QAccessible::Button;
    case UIAccessibleRole::kCheckBox:
        return QAccessible::CheckBox;
    case UIAccessibleRole::kRadioButton:
        return QAccessible::RadioButton;
    case UIAccessibleRole::kPageTab:
        return QAccessible::PageTab;
    case UIAccessibleRole::kSlider:
        return QAccessible::Slider;
    case UIAccessibleRole::kProgressBar:
        return QAccessible::ProgressBar;
    case UIAccessibleRole::kEdit:
        return QAccessible::EditableText;
    case UIAccessibleRole::kComboBox:
        return QAccessible::ComboBox;
    case UIAccessibleRole::kList:
        return QAccessible::List;
    case UIAccessibleRole::kListItem:
        return QAccessible::ListItem;
    case UIAccessibleRole::kMenu:
        return QAccessible::PopupMenu;
    case UIAccessibleRole::kMenuItem:
        return QAccessible::MenuItem;
    }
    return QAccessible::NoRole;
}

QAccessible::Role QtAccessibleControl::role() const
{
    return isValid() ? ToQtRole(m_control->GetAccessibleRole()) : QAccessible::NoRole;
}

// An invalid control reports only invalid. A hidden or missing widget marks every control
// invisible, and invisible always implies offscreen. Expandable follows hasPopup, and edits are
// editable unless read-only.
QAccessible::State QtAccessibleControl::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    const uint32_t bits = m_control->GetAccessibleState();
    s.focusable = (bits & UIACC_FOCUSABLE) != 0;
    s.focused = (bits & UIACC_FOCUSED) != 0;
    s.disabled = (bits & UIACC_DISABLED) != 0;
    s.invisible = (bits & UIACC_INVISIBLE) != 0;
    s.checkable = (bits & UIACC_CHECKABLE) != 0;
    s.checked = (bits & UIACC_CHECKED) != 0;
    s.selectable = (bits & UIACC_SELECTABLE) != 0;
    s.selected = (bits & UIACC_SELECTED) != 0;
    s.readOnly = (bits & UIACC_READONLY) != 0;
    s.hasPopup = (bits & UIACC_HASPOPUP) != 0;
    s.expanded = (bits & UIACC_EXPANDED) != 0;
    s.expandable = s.hasPopup;
    if (QtWindowWidget* widget = m_bridge->Widget(); widget == nullptr || !widget->isVisible()) {
        s.invisible = true;
    }
    if (s.invisible) {
        s.offscreen = true;
    }
    if (m_control->GetAccessibleRole() == UIAccessibleRole::kEdit) {
        s.editable = !s.readOnly;
    }
    return s;
}

// The value interface is offered only to ranged controls; the action interface goes to every valid
// control, even one whose action list is empty.
void* QtAccessibleControl::interface_cast(QAccessible::InterfaceType type)
{
    if (!isValid()) {
        return nullptr;
    }
    UIAccessibleRange range;
    if (type == QAccessible::ValueInterface && m_control->GetAccessibleRange(range)) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    if (type == QAccessible::ActionInterface) {
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

// A combo box gets showMenu only; other action roles get press, and a check box also gets toggle.
// Focusable controls add setFocus, so a focusable check box lists press, toggle and setFocus.
QStringList QtAccessibleControl::actionNames() const
{
    QStringList names;
    if (!isValid()) {
        return names;
    }
    const UIAccessibleRole role = m_control->GetAccessibleRole();
    if (role == UIAccessibleRole::kComboBox) {
        names << showMenuAction();
    } else if (HasAction(role)) {
        names << pressAction();
        if (role == UIAccessibleRole::kCheckBox) {
            names << toggleAction();
        }
    }
    if (m_control->IsFocusable()) {
        names << setFocusAction();
    }
    return names;
}

// Names not in actionNames are ignored. The work is queued to the widget, so this call returns
// first; the lambda copies the pointer, instance id and bridge and checks liveness again, because
// the control can be destroyed before the call runs.
void QtAccessibleControl::doAction(const QString& actionName)
{
    QtWindowWidget* widget = m_bridge->Widget();
    if (!isValid() || widget == nullptr || !actionNames().contains(actionName)) {
        return;
    }
    CControlUI* control = m_control;
    uint64_t instance = m_instanceId;
    QtAccessibleBridge* bridge = m_bridge;
    // Press, toggle and showMenu all go to DoAccessibleAction; only setFocus is handled
    // differently.
    const bool focus = actionName == setFocusAction();
    QMetaObject::invokeMethod(
        widget,
        [control, instance, bridge, focus] {
            CPaintManagerUI* manager = bridge->Manager();
            if (manager == nullptr || !manager->IsLive(control, instance)) {
                return;
            }
            if (focus) {
                control->SetFocus();
            } else {
                control->DoAccessibleAction();
            }
        },
        Qt::QueuedConnection);
}

// An empty QVariant when the control has no range.
QVariant QtAccessibleControl::currentValue() const
{
    UIAccessibleRange range;
    return isValid() && m_control->GetAccessibleRange(range) ? QVariant(range.value) : QVariant();
}

// Values Qt cannot convert to int are ignored.
void QtAccessibleControl::setCurrentValue(const QVariant& value)
{
    if (isValid() && value.canConvert<int>()) {
        m_control->SetAccessibleRangeValue(value.toInt());
    }
}

QVariant QtAccessibleControl::maximumValue() const
{
    UIAccessibleRange range;
    return isValid() && m_control->GetAccessibleRange(range) ? QVariant(range.max) : QVariant();
}

QVariant QtAccessibleControl::minimumValue() const
{
    UIAccessibleRange range;
    return isValid() && m_control->GetAccessibleRange(range) ? QVariant(range.min) : QVariant();
}

// Min, max, step and current value all come from the same range record, read again on each call.
QVariant QtAccessibleControl::minimumStepSize() const
{
    UIAccessibleRange range;
    return isValid() && m_control->GetAccessibleRange(range) ? QVariant(range.step) : QVariant();
}

} // namespace korvalis
