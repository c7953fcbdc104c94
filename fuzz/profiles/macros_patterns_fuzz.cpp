// The macro list, macro files and shoot patterns come from the user's folder and from imports.
// Each input is put in place as each of them; the macro and pattern operations run over it, and
// the blocks sent to a device are built. Nothing may crash, and no file may appear outside the
// folder. The input's length modulo 3 picks the work: the macro list read and its block built,
// the macro list edited (import, add, delete), or the shoot patterns; a mutation that adds a byte
// takes the same file to the next.
#include "Scratch.h"
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroList.h"
#include "profiles/shoot/ShootPatterns.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace korvalis;
    const fuzz::ScratchFolders& folders = fuzz::ScratchFolders::Fresh();
    const std::string& user = folders.user;
    const std::string& defaults = folders.defaults;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const size_t work = size % 3;
    if (work < 2) {
        for (const char* name : {"p.mac", "macro.config"}) {
            folders.Put(user + name, input);
        }
        MacroListModel macros;
        macros.SetMacroFolder(user);
        macros.LoadMacroList();
        if (work == 0) {
            std::vector<int> numbers;
            for (size_t i = 0; i < macros.Rows().size() && i < 8; ++i) {
                numbers.push_back(static_cast<int>(i));
                macros.LoadEvents(static_cast<int>(i));
            }
            PrepareMacroSend(user, numbers, 255);
        } else {
            macros.ImportMacro(user + "p.mac");
            macros.AddMacro();
            macros.DeleteMacro(0);
        }
    } else {
        folders.Put(user + "ShootData_0.Shoot", input);
        folders.Put(defaults + "ShootData_1.Shoot", input);
        ShootPatternStore patterns;
        patterns.SetUserFolder(user);
        patterns.SetDefaultFolder(defaults);
        patterns.EnsurePatterns();
        patterns.LoadBullet(0, 0);
        patterns.StoreBullet(1, 29, Bullet{true, 300, false, 2, 90});
        patterns.ImportPattern(2, user + "ShootData_0.Shoot");
        patterns.ExportPattern(3, user + "exported.shoot");
        patterns.ResetGun(1);
        BuildShootBlock(patterns.LoadPatternEvents());
    }

    folders.CheckNothingEscaped();
    return 0;
}
