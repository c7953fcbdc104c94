#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace korvalis {

class CControlUI;
class CPaintManagerUI;

// Creates controls for element names the builder does not know (the window's custom controls).
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(std::string_view className) = 0;
};

// One problem found in a skin, with the file and line it is on. Warnings (an attribute the
// control does not know) do not stop anything; errors mean part of the layout is missing.
struct SkinError {
    std::string file;
    int line = 0;
    std::string message;
    bool warning = false;

    std::string ToString() const;
};

// Turns a layout file into controls.
//
//   <Window size="800,572" caption="0,0,0,36">
//     <Font id="0" name="Verdana" size="15" shared="true" default="true"/>
//     <Default name="Button" value="textcolor=&quot;#FFFFFFFF&quot;"/>
//     <Style name="title" value="font=&quot;2&quot; align=&quot;center&quot;"/>
//     <VerticalLayout name="root"> … <Include source="part.xml" count="2"/> … </VerticalLayout>
//   </Window>
//
// Element names are made into controls by the control factory, else by the callback. A file
// that is missing or not XML gives no controls and an error naming file and line; a bad
// attribute value or an unknown element is reported and left out, the rest is built.
class CDialogBuilder {
public:
    // skinFile: a resource id of "res.xml" or a file name in the skin folder. The manager, when
    // given, takes the window settings, fonts, defaults and styles of the file.
    CControlUI* Create(std::string_view skinFile, IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr);
    // The same from text in memory; fileName is what errors name.
    CControlUI* CreateFromText(std::string_view xml, std::string_view fileName,
                               IDialogBuilderCallback* callback = nullptr,
                               CPaintManagerUI* manager = nullptr);

    const std::vector<SkinError>& GetErrors() const { return m_errors; }
    // True when there are errors (warnings do not count).
    bool HasErrors() const;
    // The first error as "file:line: message"; empty when there is none.
    std::string GetErrorText() const;

    // Limits that keep a hostile or broken skin from exhausting memory or the stack.
    static constexpr int kMaxIncludeDepth = 8;
    static constexpr int kMaxIncludeCount = 100;
    static constexpr int kMaxControls = 50000;

private:
    CControlUI* Build(std::string_view xml, const std::string& fileName, int includeDepth);
    CControlUI* ParseWindow(const tinyxml2::XMLElement* root, const std::string& file, int includeDepth);
    // Builds the control of element e and its subtree; null when it could not be made.
    CControlUI* ParseControl(const tinyxml2::XMLElement* e, const std::string& file, int includeDepth);
    void ParseChildren(const tinyxml2::XMLElement* e, CControlUI* parent, const std::string& file,
                       int includeDepth);
    std::vector<CControlUI*> ParseInclude(const tinyxml2::XMLElement* e, const std::string& file,
                                          int includeDepth);
    void ApplyAttributes(CControlUI* control, const tinyxml2::XMLElement* e, const std::string& file);
    // One attribute; "style" is looked up in the window's styles (styles may name styles).
    void ApplyAttribute(CControlUI* control, std::string_view name, std::string_view value,
                        const tinyxml2::XMLElement* e, const std::string& file, int styleDepth);
    bool AddChild(CControlUI* parent, CControlUI* child, const tinyxml2::XMLElement* e,
                  const std::string& file);
    void Report(const std::string& file, int line, std::string message, bool warning = false);

    IDialogBuilderCallback* m_callback = nullptr;
    CPaintManagerUI* m_manager = nullptr;
    std::vector<SkinError> m_errors;
    int m_controls = 0;
};

} // namespace korvalis
