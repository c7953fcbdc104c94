// Skin and language XML: whatever the bytes, building, laying out, painting and taking input
// never crash.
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
    // Built once for the whole run and handed to the paint manager class before any manager
    // exists, so each manager made for an input uses it.
    static korvalis::HeadlessHost host;
    korvalis::CPaintManagerUI::SetHost(&host);
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // The same bytes also go to the shared resource manager as language text, so one input
    // exercises both the language and the skin parser.
    korvalis::CResourceManager::Instance().LoadLanguageText(text, "fuzz.xml");

    korvalis::CPaintManagerUI manager;
    korvalis::CDialogBuilder builder;
    // A null root means the builder made nothing from the text; only the host's posted work then
    // runs.
    korvalis::CControlUI* root = builder.CreateFromText(text, "fuzz.xml", nullptr, &manager);
    if (root != nullptr) {
        manager.AttachDialog(root); // owned by the manager from here on
        manager.SetClientSize({320, 200});
        manager.UpdateLayout();
        korvalis::UIImage frame(320, 200);
        korvalis::BitmapPainter painter(frame);
        manager.Paint(painter, {0, 0, 320, 200});
        // Pointer and key input at points taken from the input's own bytes.
        for (size_t i = 0; i + 3 <= size && i < 3 * 32; i += 3) {
            // Each byte is scaled from 0..255 onto the 320×200 client area, so points stay inside
            // it: a byte of 255 gives x = 255*320/256 = 318 and y = 255*200/256 = 199.
            korvalis::UIPoint pt{data[i] * 320 / 256, data[i + 1] * 200 / 256};
            // The third byte of each triple picks the event, and the loop's bound caps an input at
            // 32 events.
            switch (data[i + 2] % 6) {
            case 0:
                manager.HandlePointer({korvalis::HostPointerEvent::kDown, 0, pt, 0, 0});
                break;
            case 1:
                manager.HandlePointer({korvalis::HostPointerEvent::kUp, 0, pt, 0, 0});
                break;
            case 2:
                manager.HandlePointer({korvalis::HostPointerEvent::kMove, 0, pt, 0, 0});
                break;
            case 3:
                manager.HandlePointer(
                    {korvalis::HostPointerEvent::kWheel, 0, pt, data[i + 2] & 1 ? 120 : -120, 0});
                break;
            case 4:
                // Key codes are kept to 0..0x2F.
                manager.HandleKey({korvalis::HostKeyEvent::kDown, static_cast<uint32_t>(data[i] % 0x30), 0});
                break;
            default:
                manager.HandleKey({korvalis::HostKeyEvent::kChar, data[i], 0});
                break;
            }
        }
        // Lay out and paint again, because the events may have changed controls, focus or scroll
        // positions.
        manager.UpdateLayout();
        manager.Paint(painter, {0, 0, 320, 200});
    }
    // Runs whether or not a dialog was built, so work posted while parsing or handling input is
    // carried out within this input.
    host.ProcessPosted();
    return 0;
}
