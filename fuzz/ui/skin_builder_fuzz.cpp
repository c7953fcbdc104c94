// Skin and language XML: whatever the bytes, building, laying out and painting never crash.
#include "ui/BitmapPainter.h"
#include "ui/CDialogBuilder.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CResourceManager.h"
#include "ui/HeadlessHost.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static korvalis::HeadlessHost host;
    korvalis::CPaintManagerUI::SetHost(&host);
    std::string_view text(reinterpret_cast<const char*>(data), size);

    korvalis::CResourceManager::Instance().LoadLanguageText(text, "fuzz.xml");

    korvalis::CPaintManagerUI manager;
    korvalis::CDialogBuilder builder;
    korvalis::CControlUI* root = builder.CreateFromText(text, "fuzz.xml", nullptr, &manager);
    if (root != nullptr) {
        manager.AttachDialog(root); // owned by the manager from here on
        manager.SetClientSize({320, 200});
        manager.UpdateLayout();
        korvalis::UIImage frame(320, 200);
        korvalis::BitmapPainter painter(frame);
        manager.Paint(painter, {0, 0, 320, 200});
    }
    host.ProcessPosted();
    return 0;
}
