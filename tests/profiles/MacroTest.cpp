/*
 * Tests macro events, the binary macro block built for the device, and the macro list kept in
 * macro.config with one Guid-named .mac file per saved macro. MacroFolder writes that
 * configuration and the files, then loads them into a MacroListModel. BuildMacroBlock,
 * PlanMacroBlock and PrepareMacroSend read the same user folder, so the block tests see exactly
 * the files the list tests edit. Key assignments that point at macros are tested with deletion,
 * because deleting a macro renumbers the ones after it.
 */
#include "profiles/macro/MacroBlock.h"
#include "profiles/macro/MacroEvent.h"
#include "profiles/macro/MacroList.h"

#include "platform/Paths.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvalis {
namespace {

using test::DeviceFolders;
using test::Doc;
using Bytes = std::vector<uint8_t>;

// Shorthand for a MacroEvent built from action, button, type and delay.
MacroEvent Ev(const char* action, int button, int type, int64_t delay)
{
    return MacroEvent{action, button, type, delay};
}

TEST(MacroEvent, EncodesDelayTypeWithPressBitAndButton)
{
    // Each event encodes to four bytes: the delay's low 16 bits with the low byte first, then the
    // type with 0x80 added only for an Action of exactly "down", then the button's low byte. Delay
    // 300 is 0x012C and gives 0x2C then 0x01; 70000 keeps only 0x1170; button 300 keeps 0x2C. A
    // delay of "12ms" still reads 12, fields of the wrong kind read 0, and a non-object gives all
    // zeros.
    struct Case {
        const char* json;
        std::array<uint8_t, 4> code;
    } cases[] = {
        {R"({"Action":"down","Button":4,"Type":10,"Delay":"50"})", {0x32, 0x00, 0x8A, 0x04}},
        {R"({"Action":"up","Button":4,"Type":10,"Delay":"50"})", {0x32, 0x00, 0x0A, 0x04}},
        {R"({"Action":"down","Button":1,"Type":1,"Delay":"20"})", {0x14, 0x00, 0x81, 0x01}},
        {R"({"Action":"down","Button":10,"Type":4,"Delay":"0"})", {0x00, 0x00, 0x84, 0x0A}},
        {R"({"Action":"down","Button":4,"Type":10,"Delay":"300"})", {0x2C, 0x01, 0x8A, 0x04}},
        {R"({"Action":"up","Button":4,"Type":10,"Delay":"300"})", {0x2C, 0x01, 0x0A, 0x04}},
        {R"({"Action":"down","Button":4,"Type":10,"Delay":"70000"})", {0x70, 0x11, 0x8A, 0x04}},
        {R"({"Action":"Down","Button":4,"Type":10,"Delay":"1"})", {0x01, 0x00, 0x0A, 0x04}}, // not exactly "down"
        {R"({"Action":"down","Button":300,"Type":4,"Delay":5})", {0x05, 0x00, 0x84, 0x2C}},  // pattern files: numbers
        {R"({"Action":"up","Button":30,"Type":5,"Delay":80})", {0x50, 0x00, 0x05, 0x1E}},
        {R"({"Action":7,"Button":"x","Type":[1],"Delay":"12ms"})", {0x0C, 0x00, 0x00, 0x00}},
        {R"("not an event")", {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeMacroEvent(ReadMacroEvent(Doc(c.json))), c.code) << c.json;
    }
}

TEST(MacroEvent, DelaysShowAtMost65535AndMacroFilesStoreThemAsText)
{
    // DisplayDelay caps at 65535 and also maps a negative delay to 65535.
    EXPECT_EQ(DisplayDelay(300), 300);
    EXPECT_EQ(DisplayDelay(65535), 65535);
    EXPECT_EQ(DisplayDelay(70000), 65535);
    EXPECT_EQ(DisplayDelay(-1), 65535);
    // kText stores the delay as the string "50" and kNumber as the number 50; reading the text
    // form gives back the same event.
    const Json::Value text = MacroEventToJson(Ev("down", 4, 10, 50), DelayFormat::kText);
    EXPECT_EQ(text["Delay"], Json::Value("50"));
    EXPECT_EQ(MacroEventToJson(Ev("down", 4, 10, 50), DelayFormat::kNumber)["Delay"], Json::Value(50));
    EXPECT_EQ(ReadMacroEvent(text), Ev("down", 4, 10, 50));
}

// A device folder with macros: each macro is a name and its events (nullopt: no file).
struct MacroFolder {
    DeviceFolders folders;
    MacroListModel list;

    // The row index makes each Guid unique. A macro given nullopt gets a row but no .mac file, and
    // events are written with text delays, as SaveEvents stores them.
    void Make(const std::vector<std::pair<std::string, std::optional<std::vector<MacroEvent>>>>& macros)
    {
        Json::Value doc;
        doc["MacroInfo"] = Json::Value(Json::arrayValue);
        for (size_t i = 0; i < macros.size(); ++i) {
            const std::string guid = "2024_01_01_00_00_00_" + std::to_string(100 + i);
            Json::Value e;
            e["MacroName"] = macros[i].first;
            e["Guid"] = guid;
            doc["MacroInfo"].append(e);
            if (macros[i].second) {
                Json::Value file;
                for (const MacroEvent& ev : *macros[i].second) {
                    file["Events"].append(MacroEventToJson(ev, DelayFormat::kText));
                }
                folders.Put(folders.User(guid + ".mac"), file);
            }
        }
        folders.Put(folders.User("macro.config"), doc);
        list.SetMacroFolder(folders.user);
        list.LoadMacroList();
    }
    // Reads macro.config back from disk, so tests check what was saved rather than the model's
    // memory.
    Json::Value Config() const { return ReadJsonFile(folders.User("macro.config")); }
};

TEST(MacroBlock, OneMacroOfFourEventsIs38Bytes)
{
    MacroFolder m;
    m.Make({{"m", std::vector<MacroEvent>{Ev("down", 4, 10, 50), Ev("up", 4, 10, 50), Ev("down", 1, 1, 20),
                                          Ev("down", 10, 4, 0)}}});
    // The size is a 16-byte header, a 2-byte offset per macro number, then 4 bytes per record plus
    // 4 per event: 16 + 2 + 4 + 4 × 4 = 38.
    const auto block = BuildMacroBlock(m.folders.user, {0});
    ASSERT_TRUE(block);
    const Bytes expected = {
        0xAA, 0x55, 0x26, 0x00, 0x01, 0x00,             // signature, L = 38, one macro
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // reserved
        0x12, 0x00,                                     // the record starts at 18
        0x04, 0x00, 0x00, 0x00,                         // four events, reserved
        0x32, 0x00, 0x8A, 0x04, 0x32, 0x00, 0x0A, 0x04, // A pressed, released, 50 ms each
        0x14, 0x00, 0x81, 0x01, 0x00, 0x00, 0x84, 0x0A, // left button, 10 counts to the left
    };
    EXPECT_EQ(*block, expected);
}

TEST(MacroBlock, RecordsFollowTheOffsetTableInListOrder)
{
    MacroFolder m;
    m.Make({{"none", std::nullopt},
            {"three", std::vector<MacroEvent>{Ev("down", 4, 10, 1), Ev("up", 4, 10, 2), Ev("down", 5, 10, 3)}}});
    // Two numbers make a 4-byte offset table. Macro 1's record starts at 20 and spans 4 + 3 × 4 =
    // 16 bytes, and macro 0's empty record starts at 36, for 40 in all. Byte 26 is the third byte
    // of macro 1's first event: type 10 with the press bit.
    const auto block = BuildMacroBlock(m.folders.user, {1, 0}); // macro 1 is sent first
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 40u);
    EXPECT_EQ(ReadLe16(*block, event_block::kLengthOffset), 40);
    EXPECT_EQ(ReadLe16(*block, event_block::kCountOffset), 2);
    EXPECT_EQ(ReadLe16(*block, 16), 20);
    EXPECT_EQ(ReadLe16(*block, 18), 36);
    EXPECT_EQ(ReadLe16(*block, 20), 3);
    EXPECT_EQ((*block)[26], 0x8A);
    EXPECT_EQ(ReadLe16(*block, 36), 0) << "a macro without a file has no events";
}

TEST(MacroBlock, TheCapacityDecidesWhetherTheBlockIsSent)
{
    // With a capacity of 8, a block of up to 1024 bytes is kept and result is 0. Past that, result
    // is the excess in 4-byte steps plus one and the block is left empty: {300} gives 16 + 2 + 4 +
    // 1200 = 1222, and (1222 − 1024) / 4 + 1 = 50.
    struct Case {
        std::vector<size_t> eventCounts;
        size_t length;
        int result;
    } cases[] = {
        {{100, 149}, 1024, 0},   // exactly the capacity of 8 units
        {{100, 100, 49}, 1030, 2}, // (1030 - 1024) / 4 + 1
        {{252}, 1030, 2},
        {{300}, 1222, 50},
    };
    for (const Case& c : cases) {
        MacroFolder m;
        std::vector<std::pair<std::string, std::optional<std::vector<MacroEvent>>>> macros;
        std::vector<int> numbers;
        for (size_t i = 0; i < c.eventCounts.size(); ++i) {
            macros.push_back({"m" + std::to_string(i), std::vector<MacroEvent>(c.eventCounts[i], Ev("down", 4, 10, 1))});
            numbers.push_back(static_cast<int>(i));
        }
        m.Make(macros);
        // The planned length must match the expected size before the send decision is checked.
        ASSERT_EQ(PlanMacroBlock(m.folders.user, numbers)->length, c.length);
        const MacroSendPlan send = PrepareMacroSend(m.folders.user, numbers, 8);
        EXPECT_EQ(send.result, c.result) << c.length;
        EXPECT_EQ(send.block.size(), c.result == 0 ? c.length : 0u) << c.length;
    }
}

TEST(MacroBlock, NothingIsSentWithoutMacros)
{
    MacroFolder m;
    m.list.SetMacroFolder(m.folders.user);
    // Without macro.config there is no block, and an empty number list builds none either.
    EXPECT_FALSE(BuildMacroBlock(m.folders.user, {0})) << "no macro.config";
    m.Make({{"a", std::nullopt}});
    EXPECT_FALSE(BuildMacroBlock(m.folders.user, {}));
    // Result 0 also comes back when there is nothing to send, so a caller needs the empty block,
    // not result alone, to tell the cases apart.
    const MacroSendPlan send = PrepareMacroSend(m.folders.user, {}, 8);
    EXPECT_EQ(send.result, 0);
    EXPECT_TRUE(send.block.empty());
    // Numbers 5 and -1 have no row but each still gets an offset and an empty record: 16 + 2 × 2 +
    // 2 × 4 = 28.
    EXPECT_EQ(BuildMacroBlock(m.folders.user, {5, -1})->size(), 16u + 12u) << "numbers without macros are empty";
}

TEST(MacroList, AddTakesTheFirstFreeNumberUpToFiftyMacros)
{
    MacroFolder m;
    m.Make({{"macro_1", std::nullopt}, {"Macro_3", std::nullopt}});
    // Names are matched without regard to case, so Macro_3 counts as taken: the first add takes 2,
    // and the next skips 3 and takes 4.
    EXPECT_EQ(m.list.AddMacro(), "macro_2");
    EXPECT_EQ(m.list.AddMacro(), "macro_4");
    const Json::Value info = m.Config()["MacroInfo"];
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[3]["MacroName"].asString(), "macro_4");
    EXPECT_NE(info[2]["Guid"], info[3]["Guid"]);
    EXPECT_TRUE(IsPlainFileName(info[3]["Guid"].asString()));

    // The list is filled to 49 rows; the 50th add still succeeds, the 51st is refused, and the
    // file stays at 50 rows.
    while (m.list.Rows().size() < 49) {
        ASSERT_TRUE(m.list.AddMacro());
    }
    EXPECT_EQ(m.list.AddMacro(), "macro_50");
    EXPECT_FALSE(m.list.AddMacro());
    EXPECT_EQ(m.Config()["MacroInfo"].size(), 50u);
}

TEST(MacroList, AddCreatesTheListDocument)
{
    DeviceFolders folders;
    MacroListModel list;
    list.SetMacroFolder(folders.user);
    list.LoadMacroList();
    EXPECT_TRUE(list.Rows().empty());
    // With no macro.config yet, the first add creates the document with macro_1 in it.
    EXPECT_EQ(list.AddMacro(), "macro_1");
    EXPECT_EQ(ReadJsonFile(folders.User("macro.config"))["MacroInfo"][0]["MacroName"].asString(), "macro_1");
}

TEST(MacroList, DeletingAMacroRepairsTheKeysThatUseIt)
{
    MacroFolder m;
    m.Make({{"m0", std::nullopt}, {"m1", std::nullopt}, {"m2", std::vector<MacroEvent>{Ev("down", 4, 10, 1)}},
            {"m3", std::nullopt}, {"m4", std::nullopt}});
    // A KeyAssignmentEntry holds the current index, type, high and low, then the default four.
    // Types 0x70 and 0x71 put the macro number in high.
    const KeyAssignmentEntry onMacro1{3, 0x70, 1, 2, 3, 0x20, 0, 0x04};
    const KeyAssignmentEntry onMacro2{5, 0x71, 2, 9, 5, 0x20, 0, 0x05};
    const KeyAssignmentEntry onMacro4{7, 0x70, 4, 0, 7, 0x20, 0, 0x06};
    const KeyAssignmentEntry plainKey{8, 0x20, 4, 0x07, 8, 0x20, 0, 0x07};
    std::vector<KeyAssignmentEntry> keys{onMacro1, onMacro2, onMacro4, plainKey};
    const std::string file2 = m.list.MacroFilePath(2);
    ASSERT_TRUE(m.folders.Exists(file2));

    // KeysUseMacro looks for a macro key whose high is the given number; no key points at 3.
    EXPECT_TRUE(KeysUseMacro(keys, 2));
    EXPECT_FALSE(KeysUseMacro(keys, 3));
    // RepairMacroKeys is called with the number about to be deleted and returns true when any key
    // changed. Keys on that macro return to their defaults, keys on higher numbers move down one
    // (4 becomes 3), and lower ones stay.
    EXPECT_TRUE(RepairMacroKeys(keys, 2));
    // DeleteMacro returns the deleted index, removes that macro's file and row, and returns -1 for
    // an index past the list.
    EXPECT_EQ(m.list.DeleteMacro(2), 2);

    EXPECT_EQ(keys[0], onMacro1);
    EXPECT_EQ(keys[1], (KeyAssignmentEntry{5, 0x20, 0, 0x05, 5, 0x20, 0, 0x05})) << "back to its default";
    EXPECT_EQ(keys[2].high, 3);
    EXPECT_EQ(keys[3], plainKey);
    EXPECT_FALSE(m.folders.Exists(file2));
    EXPECT_EQ(m.list.Names(), (std::vector<std::string>{"m0", "m1", "m3", "m4"}));
    EXPECT_EQ(m.Config()["MacroInfo"].size(), 4u);
    EXPECT_EQ(m.Config()["MacroInfo"][2]["MacroName"].asString(), "m3");

    std::vector<KeyAssignmentEntry> untouched{plainKey};
    EXPECT_FALSE(RepairMacroKeys(untouched, 0));
    EXPECT_EQ(m.list.DeleteMacro(9), -1);
}

TEST(MacroList, KeysOnMacrosThatNoLongerExistReturnToTheirDefaults)
{
    std::vector<KeyAssignmentEntry> keys{{0, 0x70, 3, 1, 0, 0x10, 1, 0}, {1, 0x71, 4, 5, 1, 0x10, 2, 0},
                                         {2, 0x20, 9, 9, 2, 0x20, 0, 4}};
    // Macro keys whose number is at or past the count of 4 return to their defaults, while high 3
    // stays. A second call finds nothing to change and returns false.
    EXPECT_TRUE(ResetKeysOnMissingMacros(keys, 4));
    EXPECT_EQ(keys[0].type, 0x70);
    EXPECT_EQ(keys[1], (KeyAssignmentEntry{1, 0x10, 2, 0, 1, 0x10, 2, 0}));
    EXPECT_EQ(keys[2].high, 9) << "not a macro key";
    EXPECT_FALSE(ResetKeysOnMissingMacros(keys, 4));
}

TEST(MacroList, DeletingTheLastMacroLeavesAnEmptyList)
{
    MacroFolder m;
    m.Make({{"only", std::nullopt}});
    // Deleting the only row leaves an empty MacroInfo array in the file.
    EXPECT_EQ(m.list.DeleteMacro(0), 0);
    EXPECT_TRUE(m.list.Rows().empty());
    EXPECT_EQ(m.Config()["MacroInfo"].size(), 0u);
}

TEST(MacroList, RenameRefusesAnyNameInTheListIncludingItsOwn)
{
    MacroFolder m;
    m.Make({{"macro_1", std::nullopt}, {"macro_2", std::nullopt}});
    // A new name is refused if it matches any name in the list without regard to case, its own
    // included. An empty name or a negative index is ignored; a rename writes both the file and
    // Names.
    EXPECT_EQ(m.list.RenameMacro(0, "MACRO_1"), MacroListModel::RenameResult::kNameUsed);
    EXPECT_EQ(m.list.RenameMacro(0, "Macro_2"), MacroListModel::RenameResult::kNameUsed);
    EXPECT_EQ(m.list.RenameMacro(0, ""), MacroListModel::RenameResult::kIgnored);
    EXPECT_EQ(m.list.RenameMacro(-1, "x"), MacroListModel::RenameResult::kIgnored);
    EXPECT_EQ(m.list.RenameMacro(1, "Reload"), MacroListModel::RenameResult::kRenamed);
    EXPECT_EQ(m.Config()["MacroInfo"][1]["MacroName"].asString(), "Reload");
    EXPECT_EQ(m.list.Names()[1], "Reload");
}

TEST(MacroList, EventsAreSavedAsMacroFiles)
{
    MacroFolder m;
    m.Make({{"m", std::nullopt}});
    // A macro without a file loads no events.
    EXPECT_TRUE(m.list.LoadEvents(0).empty());
    const std::vector<MacroEvent> events{Ev("down", 0x04, 10, 50), Ev("up", 0x04, 10, 70000)};
    // SaveEvents writes MacroName, Guid, Version 64 and text delays. The 70000 delay is stored in
    // full even though DisplayDelay would show 65535.
    ASSERT_TRUE(m.list.SaveEvents(0, events).Ok());
    EXPECT_EQ(m.list.LoadEvents(0), events);
    const Json::Value file = ReadJsonFile(m.list.MacroFilePath(0));
    EXPECT_EQ(file["MacroName"].asString(), "m");
    EXPECT_EQ(file["Guid"].asString(), m.list.Rows()[0].guid);
    EXPECT_EQ(file["Version"].asInt(), 64);
    EXPECT_EQ(file["Events"][1]["Delay"], Json::Value("70000"));
}

TEST(MacroList, ImportChecksTheFileAndCopiesItUnchanged)
{
    MacroFolder m;
    m.Make({{"macro_1", std::nullopt}});
    // Import copies the text byte for byte, including its own name and Guid. The new row gets the
    // next free name and its own file.
    const std::string text = R"({"MacroName":"theirs","Guid":"../../x","Events":[{"Action":"down","Button":4,"Type":10,"Delay":"5"}]})";
    const auto source = m.folders.dir.WriteFile("in.mac", text);
    EXPECT_EQ(m.list.ImportMacro(source.string()).Value(), "macro_2");
    EXPECT_EQ(test::ReadWholeFile(m.list.MacroFilePath(1)), text);
    EXPECT_EQ(m.list.LoadEvents(1).size(), 1u);

    const std::string before = test::ReadWholeFile(m.folders.User("macro.config"));
    // Each malformed text is refused with a message, as is an empty path, and macro.config is left
    // exactly as it was.
    for (const char* bad : {"", "{", "[]", R"({"Events":{}})", R"({"Events":[1]})", R"({"MacroName":"x"})"}) {
        const auto path = m.folders.dir.WriteFile("bad.mac", bad);
        const auto result = m.list.ImportMacro(path.string());
        ASSERT_FALSE(result.Ok()) << bad;
        EXPECT_FALSE(result.ErrorMessage().empty());
    }
    EXPECT_FALSE(m.list.ImportMacro("").Ok());
    EXPECT_EQ(test::ReadWholeFile(m.folders.User("macro.config")), before);
}

TEST(MacroList, ImportAtTheLimitCopiesNothing)
{
    MacroFolder m;
    std::vector<std::pair<std::string, std::optional<std::vector<MacroEvent>>>> macros;
    for (int i = 0; i < 50; ++i) {
        macros.push_back({"m" + std::to_string(i), std::nullopt});
    }
    m.Make(macros);
    // At 50 rows an import is refused, and the reason comes back through the optional out pointer.
    const auto source = m.folders.dir.WriteFile("in.mac", R"({"Events":[]})");
    MacroImportRefusal why = MacroImportRefusal::kNone;
    EXPECT_FALSE(m.list.ImportMacro(source.string(), &why).Ok());
    EXPECT_EQ(why, MacroImportRefusal::kListFull) << "the user is told why";
    EXPECT_EQ(m.Config()["MacroInfo"].size(), 50u);
}

TEST(MacroList, ExportCopiesTheFileOrAnEmptyMacro)
{
    MacroFolder m;
    // A saved macro is exported as a copy of its file. One never saved is exported as a minimal
    // macro that passes ValidateMacroFile and carries its name; an index past the list fails.
    m.Make({{"saved", std::vector<MacroEvent>{Ev("down", 4, 10, 1)}}, {"never saved", std::nullopt}});
    const std::string out = (m.folders.dir / "out.mac").string();
    ASSERT_TRUE(m.list.ExportMacro(0, out).Ok());
    EXPECT_EQ(test::ReadWholeFile(out), test::ReadWholeFile(m.list.MacroFilePath(0)));

    ASSERT_TRUE(m.list.ExportMacro(1, out).Ok());
    EXPECT_TRUE(ValidateMacroFile(test::ReadWholeFile(out)).Ok()) << "it can be imported again";
    EXPECT_EQ(ReadJsonFile(out)["MacroName"].asString(), "never saved");
    EXPECT_FALSE(m.list.ExportMacro(5, out).Ok());
}

TEST(MacroList, IdentifiersThatAreNotFileNamesAreNeverUsedAsPaths)
{
    MacroFolder m;
    const std::string outside = m.folders.dir.WriteFile("x.mac", R"({"Events":[{"Action":"down","Type":10}]})").string();
    // The Guids are a parent-relative path, an absolute path without its .mac ending, no Guid at
    // all, and a row that is a number rather than an object.
    m.folders.Put(m.folders.User("macro.config"), Doc(R"({"MacroInfo":[{"MacroName":"evil","Guid":"../x"},
        {"MacroName":"abs","Guid":")" + outside.substr(0, outside.size() - 4) + R"("},{"MacroName":"no id"},5]})"));
    m.list.SetMacroFolder(m.folders.user);
    m.list.LoadMacroList();

    // All four rows are kept so the numbering holds, yet every file access through them is
    // refused. Their block records are empty (16 + 12 bytes), and deleting a row leaves the
    // outside file in place.
    ASSERT_EQ(m.list.Rows().size(), 4u) << "rows stay one to one with the macro numbers";
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(m.list.MacroFilePath(i).empty());
        EXPECT_TRUE(m.list.LoadEvents(i).empty());
        EXPECT_FALSE(m.list.SaveEvents(i, {}).Ok());
    }
    EXPECT_EQ(BuildMacroBlock(m.folders.user, {0, 1})->size(), 16u + 12u);
    EXPECT_EQ(m.list.DeleteMacro(0), 0);
    EXPECT_TRUE(m.folders.Exists(outside));
    EXPECT_EQ(m.Config()["MacroInfo"].size(), 3u);
}

TEST(MacroList, ImportAndExportReadNoFileLargerThanAMacro)
{
    MacroFolder m;
    m.Make({{"saved", std::vector<MacroEvent>{Ev("down", 4, 10, 1)}}});
    const std::string before = test::ReadWholeFile(m.folders.User("macro.config"));

    // A valid macro padded past the bound: refused by its size, before it is read.
    std::string big = R"({"Events":[)";
    // The text stays valid JSON once closed after the loop, so only its size can cause the
    // refusal.
    while (big.size() <= kMaxMacroFileBytes) {
        big += R"({"Action":"down","Button":4,"Type":10,"Delay":"5"},)";
    }
    big += R"({"Action":"up","Button":4,"Type":10,"Delay":"5"}]})";
    const std::string nested = std::string(20, '[') + std::string(20, ']');
    struct Case {
        const char* name;
        std::string path;
        MacroImportRefusal why;
    };
    // A missing file, a folder, nesting 20 arrays deep, and a profile document are each reported
    // as kNotAMacro, while the padded file is kTooLarge.
    const Case cases[] = {
        {"too large", m.folders.dir.WriteFile("big.mac", big).string(), MacroImportRefusal::kTooLarge},
        {"missing", (m.folders.dir / "none.mac").string(), MacroImportRefusal::kNotAMacro},
        {"a folder", m.folders.dir.Path().string(), MacroImportRefusal::kNotAMacro},
        {"too deep", m.folders.dir.WriteFile("deep.mac", R"({"Events":[],"x":)" + nested + "}").string(),
         MacroImportRefusal::kNotAMacro},
        {"a profile", m.folders.dir.WriteFile("p.mac", R"({"profilename":"p","profileUUID":"1"})").string(),
         MacroImportRefusal::kNotAMacro},
    };
    for (const Case& c : cases) {
        MacroImportRefusal why = MacroImportRefusal::kNone;
        const auto result = m.list.ImportMacro(c.path, &why);
        ASSERT_FALSE(result.Ok()) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_FALSE(result.ErrorMessage().empty()) << c.name;
    }
    EXPECT_EQ(test::ReadWholeFile(m.folders.User("macro.config")), before) << "nothing stored changed";

    // A stored macro file grown past the bound by a hand edit is not exported as an empty macro.
    const std::string out = (m.folders.dir / "out.mac").string();
    // The stored file is overwritten with the oversized text. Export then fails and creates no
    // output file, instead of writing an empty macro.
    std::ofstream(m.list.MacroFilePath(0)) << big;
    EXPECT_FALSE(m.list.ExportMacro(0, out).Ok());
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
} // namespace korvalis
