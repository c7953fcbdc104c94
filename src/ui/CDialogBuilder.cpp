/*
 * Turns a skin layout (XML read from the skin folder, or text already in memory) into a tree of
 * controls, and records each error and warning with its file and line. Create and CreateFromText
 * reset the builder's state and pass the text to Build. Build parses it and sends a <Window> root
 * to ParseWindow and any other root to ParseControl. ParseControl makes a control through the
 * factory or the callback, applies default, style and element attributes, and then recurses
 * through ParseChildren, which adds each child to its parent container. An <Include> runs Build
 * again one depth deeper, sharing the control count and error list. Window settings, fonts,
 * defaults and styles reach the paint manager only when one is given.
 */
#include "ui/CDialogBuilder.h"

#include "platform/DebugLog.h"
#include "platform/JsonFile.h"
#include "ui/CContainerUI.h"
#include "ui/CControlFactory.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"

#include <tinyxml2.h>

#include <filesystem>

namespace korvalis {

namespace {

// Byte cap for one layout file, 4 MiB, used for the top file and every included one; ReadTextFile
// giving empty text is reported as empty, unreadable or too large.
constexpr size_t kMaxLayoutBytes = 4 * 1024 * 1024;

// True only for an attribute that is present, parses as a boolean and is true; a missing or
// unparseable value counts as false.
bool IsTrue(const char* value)
{
    bool b = false;
    return value != nullptr && ParseUIBool(value, b) && b;
}

} // namespace

// Example: {"a.xml", 12, "unknown style", warning=false} gives "a.xml:12: unknown style"; a
// warning puts "warning: " before the message.
std::string SkinError::ToString() const
{
    return file + ":" + std::to_string(line) + ": " + (warning ? "warning: " : "") + message;
}

// Warnings such as unknown attribute names do not count; only a hard error does.
bool CDialogBuilder::HasErrors() const
{
    for (const SkinError& e : m_errors) {
        if (!e.warning) {
            return true;
        }
    }
    return false;
}

// The first hard error in report order, or empty text when the list holds only warnings.
std::string CDialogBuilder::GetErrorText() const
{
    for (const SkinError& e : m_errors) {
        if (!e.warning) {
            return e.ToString();
        }
    }
    return {};
}

// Every report also goes straight to the debug log, so it shows even if the caller never reads the
// list.
void CDialogBuilder::Report(const std::string& file, int line, std::string message, bool warning)
{
    SkinError error{file, line, std::move(message), warning};
    DebugLine("skin: " + error.ToString());
    m_errors.push_back(std::move(error));
}

CControlUI* CDialogBuilder::Create(std::string_view skinFile, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager)
{
    // State from an earlier build is cleared here, so its errors and its control count do not
    // carry into this one.
    m_callback = callback;
    m_manager = manager;
    m_errors.clear();
    m_controls = 0;
    std::string path = CResourceManager::Instance().ResolvePath(skinFile);
    // An empty path from ResolvePath means the name does not resolve inside the skin folder.
    if (path.empty()) {
        Report(std::string(skinFile), 0, "not a file of the skin folder");
        return nullptr;
    }
    std::error_code ec;
    // The error_code overload does not throw; a failure to query the file counts as not a regular
    // file.
    if (!std::filesystem::is_regular_file(path, ec)) {
        Report(path, 0, "layout file not found");
        return nullptr;
    }
    std::string text = ReadTextFile(path, kMaxLayoutBytes);
    if (text.empty()) {
        Report(path, 0, "layout file is empty, unreadable or too large");
        return nullptr;
    }
    // The top file starts at include depth 0.
    return Build(text, path, 0);
}

// Like Create but for text in memory; fileName only labels the reports.
CControlUI* CDialogBuilder::CreateFromText(std::string_view xml, std::string_view fileName,
                                           IDialogBuilderCallback* callback, CPaintManagerUI* manager)
{
    m_callback = callback;
    m_manager = manager;
    m_errors.clear();
    m_controls = 0;
    return Build(xml, std::string(fileName), 0);
}

CControlUI* CDialogBuilder::Build(std::string_view xml, const std::string& fileName, int includeDepth)
{
    tinyxml2::XMLDocument doc;
    // Parsing with an explicit length, so the view need not end in a null character.
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        const char* why = doc.ErrorStr();
        Report(fileName, doc.ErrorLineNum(), why != nullptr ? why : "bad XML");
        return nullptr;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        Report(fileName, 1, "no root element");
        return nullptr;
    }
    // Only a root named Window carries window settings and resources; any other root is itself the
    // control to return.
    if (std::string_view(root->Name()) == "Window") {
        return ParseWindow(root, fileName, includeDepth);
    }
    return ParseControl(root, fileName, includeDepth);
}

CControlUI* CDialogBuilder::ParseWindow(const tinyxml2::XMLElement* root, const std::string& file,
                                        int includeDepth)
{
    // Without a manager, window attributes are not checked at all, so unknown or bad ones go
    // unreported.
    if (m_manager != nullptr) {
        for (const tinyxml2::XMLAttribute* a = root->FirstAttribute(); a != nullptr; a = a->Next()) {
            std::string_view name = a->Name();
            std::string_view value = a->Value();
            UISize s;
            UIRect r;
            UIColor c = 0;
            bool ok = true;
            if (name == "size") {
                // Only "size" rejects negative components; the other size attributes take any
                // parsed value.
                ok = ParseUISize(value, s) && s.cx >= 0 && s.cy >= 0;
                if (ok) {
                    m_manager->SetInitSize(s);
                }
            } else if (name == "caption") {
                ok = ParseUIRect(value, r);
                if (ok) {
                    m_manager->SetCaptionRect(r);
                }
            } else if (name == "mininfo") {
                ok = ParseUISize(value, s);
                if (ok) {
                    m_manager->SetMinInfo(s);
                }
            } else if (name == "maxinfo") {
                ok = ParseUISize(value, s);
                if (ok) {
                    m_manager->SetMaxInfo(s);
                }
            } else if (name == "focuscolor") {
                ok = ParseUIColor(value, c);
                if (ok) {
                    m_manager->SetFocusRingColor(c);
                }
            } else if (name == "roundcorner") {
                ok = ParseUISize(value, s);
                if (ok) {
                    m_manager->SetRoundCorner(s);
                }
            } else if (name == "defaultfontcolor") {
                ok = ParseUIColor(value, c);
                if (ok) {
                    m_manager->SetDefaultFontColor(c);
                }
            } else if (name == "disabledfontcolor") {
                ok = ParseUIColor(value, c);
                if (ok) {
                    m_manager->SetDefaultDisabledColor(c);
                }
            } else if (name == "sizebox" || name == "showshadow" || name == "bktrans" || name == "alpha" ||
                       name == "layered" || name == "showdirty") {
                // Frame effects that the host draws; nothing to keep here.
            } else {
                // An unknown name is only a warning, and ok stays true so that no second bad-value
                // report follows.
                Report(file, root->GetLineNum(), "unknown window attribute \"" + std::string(name) + "\"",
                       true);
            }
            if (!ok) {
                // Attribute faults are reported at the line of the Window element.
                Report(file, root->GetLineNum(),
                       "bad value \"" + std::string(value) + "\" for window attribute \"" +
                           std::string(name) + "\"");
            }
        }
    }
    // Holds the first root control. Later control elements are reported and dropped, but Font,
    // Default, Style and Image elements after it are still handled.
    CControlUI* result = nullptr;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        std::string_view name = e->Name();
        if (name == "Font") {
            // id -1 means the font gets no entry in the table; 12 is the size when none is given.
            int id = -1;
            int size = 12;
            const char* face = e->Attribute("name");
            if (face == nullptr) {
                face = e->Attribute("face");
            }
            const char* idText = e->Attribute("id");
            const char* sizeText = e->Attribute("size");
            // Example: size="0" or size="1001" fails, and the whole Font element is skipped; a
            // missing id is allowed and only skips AddFont.
            if ((idText != nullptr && !ParseUIInt(idText, id)) ||
                (sizeText != nullptr && (!ParseUIInt(sizeText, size) || size <= 0 || size > 1000))) {
                Report(file, e->GetLineNum(), "bad font id or size");
                continue;
            }
            if (m_manager != nullptr) {
                bool shared = IsTrue(e->Attribute("shared"));
                // One Font element can set the default font and also take a table entry when it
                // has an id.
                if (IsTrue(e->Attribute("default"))) {
                    m_manager->SetDefaultFont(face != nullptr ? face : "", size, IsTrue(e->Attribute("bold")),
                                              IsTrue(e->Attribute("underline")),
                                              IsTrue(e->Attribute("italic")), shared);
                }
                if (id >= 0) {
                    m_manager->AddFont(id, face != nullptr ? face : "", size, IsTrue(e->Attribute("bold")),
                                       IsTrue(e->Attribute("underline")), IsTrue(e->Attribute("italic")),
                                       shared);
                }
            }
        } else if (name == "Default" || name == "Style") {
            // Default lists are keyed by a control class or element name, and styles by the name
            // that "style" attributes refer to.
            const char* key = e->Attribute("name");
            const char* value = e->Attribute("value");
            if (key == nullptr || value == nullptr) {
                Report(file, e->GetLineNum(), "<" + std::string(name) + "> needs name and value");
                continue;
            }
            if (m_manager != nullptr) {
                if (name == "Default") {
                    m_manager->AddDefaultAttributeList(key, value);
                } else {
                    m_manager->AddStyle(key, value);
                }
            }
        } else if (name == "Image") {
            // Image declarations only preload; images are loaded when first drawn.
        } else if (result == nullptr) {
            if (name == "Include") {
                // An include at window level can build several copies through count. Only the
                // first becomes the root and the rest are deleted; count 0 leaves the window
                // without a root.
                std::vector<CControlUI*> made = ParseInclude(e, file, includeDepth);
                if (!made.empty()) {
                    result = made.front();
                    for (size_t i = 1; i < made.size(); ++i) {
                        delete made[i];
                    }
                }
            } else {
                result = ParseControl(e, file, includeDepth);
            }
        } else {
            Report(file, e->GetLineNum(),
                   "a window has one root control; <" + std::string(name) + "> is ignored");
        }
    }
    // Reported only when nothing else failed, so an earlier failure that left no root is not
    // repeated with this generic message.
    if (result == nullptr && !HasErrors()) {
        Report(file, root->GetLineNum(), "the window has no root control");
    }
    return result;
}

// Defaults are applied first and the element's own attributes afterwards in document order, so the
// element's values win. A "style" attribute takes effect where it stands, so the attributes after
// it override it.
void CDialogBuilder::ApplyAttributes(CControlUI* control, const tinyxml2::XMLElement* e,
                                     const std::string& file)
{
    if (m_manager != nullptr) {
        // The lookup by class comes first and the element name only after it; at most one default
        // list is applied.
        const std::string* defaults = m_manager->GetDefaultAttributeList(control->GetClass());
        if (defaults == nullptr) {
            defaults = m_manager->GetDefaultAttributeList(e->Name());
        }
        if (defaults != nullptr) {
            std::string copy = *defaults;
            if (!ForEachAttribute(copy, [&](std::string_view n, std::string_view v) {
                    // Default entries start at style depth 1, so a style named inside a default
                    // list gets one nesting level fewer than one named on the element.
                    ApplyAttribute(control, n, v, e, file, 1);
                })) {
                Report(file, e->GetLineNum(),
                       "malformed default attributes for <" + std::string(e->Name()) + ">");
            }
        }
    }
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
        ApplyAttribute(control, a->Name(), a->Value(), e, file, 0);
    }
}

// A "style" value names a stored attribute list, which is applied recursively one level deeper;
// any other name goes to the control's SetAttribute.
void CDialogBuilder::ApplyAttribute(CControlUI* control, std::string_view name, std::string_view value,
                                    const tinyxml2::XMLElement* e, const std::string& file, int styleDepth)
{
    if (name == "style") {
        const std::string* style = m_manager != nullptr ? m_manager->GetStyle(value) : nullptr;
        if (style == nullptr) {
            Report(file, e->GetLineNum(), "unknown style \"" + std::string(value) + "\"");
            return;
        }
        // Trace: the element's style="x" is at depth 0. If x names itself, the expansions run at
        // depths 1 to 7, and the one asked for at depth 8 is refused and reported, so a
        // self-referring style cannot recurse without end.
        if (styleDepth >= 8) {
            Report(file, e->GetLineNum(),
                   "styles name each other in a circle at \"" + std::string(value) + "\"");
            return;
        }
        std::string copy = *style;
        if (!ForEachAttribute(copy, [&](std::string_view n, std::string_view v) {
                ApplyAttribute(control, n, v, e, file, styleDepth + 1);
            })) {
            Report(file, e->GetLineNum(), "malformed style \"" + std::string(value) + "\"");
        }
        return;
    }
    AttributeResult result = control->SetAttribute(name, value);
    // A bad value is a hard error and an unknown name only a warning; kApplied reports nothing.
    if (result == AttributeResult::kBadValue) {
        Report(file, e->GetLineNum(),
               "bad value \"" + std::string(value) + "\" for attribute \"" + std::string(name) + "\" of <" +
                   e->Name() + ">");
    } else if (result == AttributeResult::kUnknownName) {
        Report(file, e->GetLineNum(),
               "<" + std::string(e->Name()) + "> has no attribute \"" + std::string(name) + "\"", true);
    }
}

// On false the child is still the caller's, and both callers delete it. Add is reached only when
// the parent is a container.
bool CDialogBuilder::AddChild(CControlUI* parent, CControlUI* child, const tinyxml2::XMLElement* e,
                              const std::string& file)
{
    auto* container = dynamic_cast<CContainerUI*>(parent);
    if (container == nullptr) {
        Report(file, e->GetLineNum(), "<" + std::string(parent->GetClass()) + "> cannot hold controls");
        return false;
    }
    if (!container->Add(child)) {
        Report(file, e->GetLineNum(), "could not add <" + std::string(e->Name()) + ">");
        return false;
    }
    return true;
}

std::vector<CControlUI*> CDialogBuilder::ParseInclude(const tinyxml2::XMLElement* e, const std::string& file,
                                                      int includeDepth)
{
    std::vector<CControlUI*> made;
    const char* source = e->Attribute("source");
    if (source == nullptr) {
        Report(file, e->GetLineNum(), "<Include> needs a source");
        return made;
    }
    // Without "count" one copy is built. count 0 passes the check and builds nothing, with no
    // report.
    int count = 1;
    if (const char* countText = e->Attribute("count")) {
        if (!ParseUIInt(countText, count) || count < 0 || count > kMaxIncludeCount) {
            Report(file, e->GetLineNum(), "bad include count \"" + std::string(countText) + "\"");
            return made;
        }
    }
    // A file that includes itself nests until this limit is reached and the last include fails.
    if (includeDepth + 1 > kMaxIncludeDepth) {
        Report(file, e->GetLineNum(), "includes nest too deep (a file including itself?)");
        return made;
    }
    std::string path = CResourceManager::Instance().ResolvePath(source);
    std::error_code ec;
    // An unresolved path and a missing file both give empty text, reported the same as an empty
    // file.
    std::string text = path.empty() || !std::filesystem::is_regular_file(path, ec)
                           ? std::string()
                           : ReadTextFile(path, kMaxLayoutBytes);
    if (text.empty()) {
        Report(file, e->GetLineNum(), "included file \"" + std::string(source) + "\" not found or empty");
        return made;
    }
    // Each copy is parsed again from the same text, and its reports carry the included file's
    // path. The first copy that fails stops the loop, and the copies already built are kept.
    for (int i = 0; i < count; ++i) {
        CControlUI* control = Build(text, path, includeDepth + 1);
        if (control == nullptr) {
            break;
        }
        made.push_back(control);
    }
    return made;
}

CControlUI* CDialogBuilder::ParseControl(const tinyxml2::XMLElement* e, const std::string& file,
                                         int includeDepth)
{
    // Every element tried counts, unknown ones and those in included files too. The limit is
    // reported only at the first control beyond it; later ones return null silently with their
    // subtrees unparsed.
    if (++m_controls > kMaxControls) {
        if (m_controls == kMaxControls + 1) {
            Report(file, e->GetLineNum(), "too many controls; the rest of the layout is left out");
        }
        return nullptr;
    }
    std::string_view name = e->Name();
    // The factory is asked first; the callback only gets names the factory does not know.
    CControlUI* control = CControlFactory::Instance().CreateForElement(name);
    if (control == nullptr && m_callback != nullptr) {
        control = m_callback->CreateControl(name);
    }
    if (control == nullptr) {
        Report(file, e->GetLineNum(), "unknown control <" + std::string(name) + ">");
        return nullptr;
    }
    // The control's attributes are set before any child is parsed and added to it.
    ApplyAttributes(control, e, file);
    ParseChildren(e, control, file, includeDepth);
    return control;
}

void CDialogBuilder::ParseChildren(const tinyxml2::XMLElement* e, CControlUI* parent, const std::string& file,
                                   int includeDepth)
{
    // Children are parsed and added in document order. An unknown or refused child is skipped and
    // its siblings continue.
    for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        if (std::string_view(c->Name()) == "Include") {
            for (CControlUI* made : ParseInclude(c, file, includeDepth)) {
                // Each included copy is added on its own; a copy the parent will not take is
                // deleted here, as is a refused child below.
                if (!AddChild(parent, made, c, file)) {
                    delete made;
                }
            }
            continue;
        }
        CControlUI* child = ParseControl(c, file, includeDepth);
        if (child != nullptr && !AddChild(parent, child, c, file)) {
            delete child;
        }
    }
}

} // namespace korvalis
