/*
 * Exercises ShootPatternStore, which keeps one pattern file per gun in a user folder, with factory
 * copies of the same name in a default folder. The tests also cover the functions that write, read
 * and encode one bullet as six entries of an "Events" array, and BuildShootBlock, which packs the
 * patterns of all guns into one byte block. PatternFolders sets both folders before anything else
 * and writes a factory file for each gun. Each test then calls EnsurePatterns, which copies
 * factory files over missing or unreadable user files, before loading, storing, importing or
 * exporting.
 */
#include "profiles/shoot/ShootPatterns.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvalis {
namespace {

using test::DeviceFolders;
using test::Doc;

struct PatternFolders {
    DeviceFolders folders;
    ShootPatternStore store;

    PatternFolders()
    {
        store.SetUserFolder(folders.user);
        store.SetDefaultFolder(folders.defaults);
        for (int gun = 0; gun < kGunCount; ++gun) {
            Json::Value doc(Json::objectValue);
            for (int b = 0; b < kBulletCount; ++b) {
                // Every bullet's second field is set to the gun number, so a loaded bullet shows
                // which gun's file it came from.
                WriteBullet(doc, b, Bullet{false, gun, false, 3, 85});
            }
            folders.Put(folders.Default(PatternFileName(gun)), doc);
        }
    }
};

TEST(ShootPattern, ABulletIsSixEventsAndItsMovesEncodeAsTheMouseExpects)
{
    Json::Value doc(Json::objectValue);
    // Writing bullet 2 grows Events to (2 + 1) × 6 = 18 entries and leaves the elements of bullets
    // 0 and 1 null.
    WriteBullet(doc, 2, Bullet{true, 12, false, 30, 80});

    const Json::Value events = doc["Events"];
    ASSERT_EQ(events.size(), 18u) << "the list grows to the bullet";
    EXPECT_EQ(events[12], Doc(R"({"Action":"down","Button":1,"Delay":10,"Type":1})"));
    EXPECT_EQ(events[13], Doc(R"({"Action":"up","Button":1,"Delay":0,"Type":1})"));
    EXPECT_EQ(events[14], Doc(R"({"Action":"down","Button":12,"Delay":5,"Type":4})"));
    EXPECT_EQ(events[15], Doc(R"({"Action":"up","Button":30,"Delay":80,"Type":5})"));
    EXPECT_EQ(events[16], Doc(R"({"Action":"down","Button":0,"Delay":0,"Type":4})"));
    EXPECT_EQ(events[17], Doc(R"({"Action":"up","Button":0,"Delay":0,"Type":5})"));
    // The exact four bytes the mouse receives are pinned for both move events.
    EXPECT_EQ(EncodeMacroEvent(ReadMacroEvent(events[14])), (std::array<uint8_t, 4>{0x05, 0x00, 0x84, 0x0C}));
    EXPECT_EQ(EncodeMacroEvent(ReadMacroEvent(events[15])), (std::array<uint8_t, 4>{0x50, 0x00, 0x05, 0x1E}));
    EXPECT_EQ(ReadBullet(doc, 2), (Bullet{true, 12, false, 30, 80}));
    EXPECT_EQ(ReadBullet(doc, 0), Bullet{}) << "elements that are null read as zeros";
}

TEST(ShootPattern, LargeDistancesAreStoredWholeAndSentAsTheirLowByte)
{
    Json::Value doc(Json::objectValue);
    WriteBullet(doc, 0, Bullet{false, 300, true, 2, 1});
    EXPECT_EQ(doc["Events"][2]["Button"].asInt(), 300);
    // The Button value 300 is kept whole in the file, but the encoded fourth byte is 300 mod 256 =
    // 44.
    EXPECT_EQ(EncodeMacroEvent(ReadMacroEvent(doc["Events"][2]))[3], 44);
    EXPECT_EQ(ReadBullet(Doc(R"({"Events":[{},{},{"Action":"DOWN","Button":3}]})"), 0).left, true)
        << "the editor ignores letter case";
}

TEST(ShootPattern, BulletsAreStoredInTheSelectedGunsFile)
{
    PatternFolders p;
    p.store.EnsurePatterns();
    ASSERT_TRUE(p.store.StoreBullet(1, 29, Bullet{true, 7, true, 8, 60}).Ok());
    EXPECT_EQ(p.store.LoadBullet(1, 29), (Bullet{true, 7, true, 8, 60}));
    // Bullet 28 of gun 1 is still the factory value {false, 1, false, 3, 85}, and gun 0 is
    // untouched by the store.
    EXPECT_EQ(p.store.LoadBullet(1, 28), (Bullet{false, 1, false, 3, 85}));
    EXPECT_EQ(p.store.LoadBullet(0, 29), (Bullet{false, 0, false, 3, 85}));
    // Gun 4 and bullet 30 are out of range and refused; a negative gun has no path.
    EXPECT_FALSE(p.store.StoreBullet(4, 0, {}).Ok());
    EXPECT_FALSE(p.store.StoreBullet(0, 30, {}).Ok());
    EXPECT_EQ(p.store.PatternPath(-1), "");
}

TEST(ShootPattern, UnreadablePatternsAreRestoredFromTheFactoryCopies)
{
    PatternFolders p;
    // Gun 2 cannot be parsed and is replaced. Gun 3 parses but has no events, and it is still
    // taken as the user's pattern.
    p.folders.PutText(p.store.PatternPath(2), "{broken");
    p.folders.Put(p.store.PatternPath(3), Doc(R"({"Events":[]})"));
    p.store.EnsurePatterns();
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(0)), test::ReadWholeFile(p.store.FactoryPatternPath(0)));
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2)), test::ReadWholeFile(p.store.FactoryPatternPath(2)));
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2) + ".bad"), "{broken");
    EXPECT_EQ(ReadJsonFile(p.store.PatternPath(3))["Events"].size(), 0u) << "a readable file is the user's";

    ASSERT_TRUE(p.store.ResetGun(3).Ok());
    // A reset brings back the factory file's 180 events, which is 30 bullets of six events each.
    EXPECT_EQ(ReadJsonFile(p.store.PatternPath(3))["Events"].size(), 180u);

    // A file damaged while the program runs is kept before an edit replaces it.
    p.folders.PutText(p.store.PatternPath(0), "{hand edit");
    ASSERT_TRUE(p.store.StoreBullet(0, 1, Bullet{true, 1, true, 1, 1}).Ok());
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(0) + ".bad"), "{hand edit");
    EXPECT_EQ(p.store.LoadBullet(0, 1), (Bullet{true, 1, true, 1, 1}));

    // Without a factory copy a pattern of the user's is kept; a damaged one becomes an empty
    // pattern, which the next start takes as it is (the ".bad" copy of the damaged file stays).
    std::filesystem::remove(p.store.FactoryPatternPath(1));
    ASSERT_TRUE(p.store.StoreBullet(1, 0, Bullet{true, 5, true, 6, 7}).Ok());
    EXPECT_EQ(p.store.ResetGun(1).fault, PatternFault::kNoFactoryCopy);
    EXPECT_EQ(p.store.LoadBullet(1, 0), (Bullet{true, 5, true, 6, 7})) << "the user's pattern is kept";

    p.folders.PutText(p.store.PatternPath(1), "{damaged");
    p.store.EnsurePatterns();
    EXPECT_EQ(p.store.LoadBullet(1, 0), Bullet{}) << "without a factory copy the pattern is empty";
    EXPECT_EQ(ReadJsonFile(p.store.PatternPath(1))["Events"].size(), 0u);
    // The second start takes the empty pattern as it is, and the ".bad" copy still holds the
    // damaged text.
    p.store.EnsurePatterns();
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(1) + ".bad"), "{damaged");
}

TEST(ShootPattern, EditedValuesAreHeldToWhatTheMouseTakesUnlessLeftAsShown)
{
    struct Case {
        const char* text;
        int64_t shown;
        int64_t limit;
        int64_t stored;
    } cases[] = {
        {"12", 0, 255, 12},     {"255", 0, 255, 255},      {"256", 0, 255, 255},
        {"300", 300, 255, 300}, // unchanged from the file: kept
        {"301", 300, 255, 255}, {"-4", 0, 255, 0},         {"-4", -4, 255, -4},
        {"", 7, 255, 0},        {"abc", 0, 255, 0},        {"99999999999", 0, 65535, 65535},
    };
    // Text is parsed and clamped to 0..limit, unless the value equals the one shown. For example,
    // "300" shown as 300 stays 300, while "301" becomes 255. Empty or non-numeric text gives 0,
    // and an overflowing number gives the limit.
    for (const Case& c : cases) {
        EXPECT_EQ(BulletValueFromText(c.text, c.shown, c.limit), c.stored) << c.text << " shown " << c.shown;
    }
    // 255 fits in the low byte. 256 and -1 do not, so only their low byte is sent.
    EXPECT_FALSE(SendsOnlyLowByte(255));
    EXPECT_TRUE(SendsOnlyLowByte(256));
    EXPECT_TRUE(SendsOnlyLowByte(-1));
}

TEST(ShootPattern, FilesAreReadWithinTheirBoundAndCheckedBeforeAnythingChanges)
{
    PatternFolders p;
    p.store.EnsurePatterns();
    const std::string gun0 = test::ReadWholeFile(p.store.PatternPath(0));

    // Larger than the bound by one byte, though it would parse: refused without being read.
    std::string padded = ToStyledJson(ReadJsonFile(p.store.PatternPath(0)));
    // The padding makes the file exactly kMaxPatternFileBytes + 1 bytes long.
    padded.append(kMaxPatternFileBytes + 1 - padded.size(), ' ');
    const auto large = p.folders.dir.WriteFile("large.shoot", padded);
    const PatternResult refused = p.store.ImportPattern(0, large.string());
    EXPECT_EQ(refused.fault, PatternFault::kTooLarge);
    EXPECT_NE(refused.ErrorMessage().find("too large"), std::string::npos) << refused.ErrorMessage();
    // Removing one space leaves exactly the bound, which is still read.
    padded.pop_back();
    const auto fits = p.folders.dir.WriteFile("fits.shoot", padded);
    EXPECT_TRUE(ReadPatternFile(fits.string()).Ok()) << "a file at the bound is read";

    // A FIFO and a folder are refused without waiting for a writer.
    const std::string fifo = (p.folders.dir.Path() / "pipe.shoot").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(p.store.ImportPattern(0, fifo).fault, PatternFault::kUnreadable);
    // Passing a folder instead of a file is refused as kUnreadable, just like a FIFO, and gun 0
    // stays unchanged.
    EXPECT_EQ(p.store.ImportPattern(0, p.folders.dir.Path().string()).fault, PatternFault::kUnreadable);
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(0)), gun0);

    // A stored pattern above the bound reads as damaged: kept as ".bad" and restored.
    p.folders.PutText(p.store.PatternPath(2), padded + "  ");
    p.store.EnsurePatterns();
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2)), test::ReadWholeFile(p.store.FactoryPatternPath(2)));
    EXPECT_TRUE(p.folders.Exists(p.store.PatternPath(2) + ".bad"));
}

TEST(ShootPattern, ExportWritesNothingForAPatternThatCannotBeRead)
{
    PatternFolders p;
    p.store.EnsurePatterns();
    const auto earlier = p.folders.dir.WriteFile("earlier.shoot", "what the user exported before");
    // An "Events" value that is a string parses as JSON but is not a pattern.
    p.folders.PutText(p.store.PatternPath(3), R"({"Events": "none"})");
    const PatternResult result = p.store.ExportPattern(3, earlier.string());
    EXPECT_EQ(result.fault, PatternFault::kNotAPattern);
    EXPECT_EQ(test::ReadWholeFile(earlier), "what the user exported before");
    const std::string fresh = (p.folders.dir.Path() / "fresh.shoot").string();
    // The failed export must not create the target file.
    EXPECT_FALSE(p.store.ExportPattern(3, fresh).Ok());
    EXPECT_FALSE(p.folders.Exists(fresh)) << "no empty file is left behind";
    EXPECT_EQ(p.store.ExportPattern(0, (p.folders.dir.Path() / "no" / "such" / "x.shoot").string()).fault,
              PatternFault::kNotWritten);
}

TEST(ShootPattern, ImportReplacesOnlyTheChosenGunAndRefusesOtherFiles)
{
    PatternFolders p;
    p.store.EnsurePatterns();
    Json::Value mine(Json::objectValue);
    WriteBullet(mine, 0, Bullet{true, 9, true, 9, 9});
    const auto source = p.folders.dir.WriteFile("mine.shoot", ToStyledJson(mine));
    // The imported file is stored byte for byte as gun 2, and the other guns keep their factory
    // content.
    ASSERT_TRUE(p.store.ImportPattern(2, source.string()).Ok());
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2)), test::ReadWholeFile(source));
    for (int gun : {0, 1, 3}) {
        EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(gun)), test::ReadWholeFile(p.store.FactoryPatternPath(gun)));
    }

    Json::Value huge(Json::objectValue);
    huge["Events"] = Json::Value(Json::arrayValue);
    // kMaxPatternEvents + 1 empty events is one more than a pattern may hold.
    for (size_t i = 0; i <= kMaxPatternEvents; ++i) {
        huge["Events"].append(Json::Value(Json::objectValue));
    }
    const std::string before = test::ReadWholeFile(p.store.PatternPath(1));
    // The rejected inputs are an empty file, truncated text, "Events" as a string, an event that
    // is not an object, and too many events.
    for (const std::string& bad : {std::string(), std::string("{"), std::string(R"({"Events":"x"})"),
                                   std::string(R"({"Events":[1]})"), ToStyledJson(huge)}) {
        const auto path = p.folders.dir.WriteFile("bad.shoot", bad);
        const PatternResult result = p.store.ImportPattern(1, path.string());
        ASSERT_FALSE(result.Ok()) << bad.substr(0, 40);
        EXPECT_FALSE(result.ErrorMessage().empty());
    }
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(1)), before);

    const std::string out = (p.folders.dir / "out.shoot").string();
    ASSERT_TRUE(p.store.ExportPattern(2, out).Ok());
    EXPECT_EQ(test::ReadWholeFile(out), test::ReadWholeFile(source));
    // An empty target path is refused.
    EXPECT_FALSE(p.store.ExportPattern(2, "").Ok());
}

TEST(ShootBlock, FourPatternsOf180EventsMakeA2920ByteBlock)
{
    PatternFolders p;
    p.store.EnsurePatterns();
    const EventLists patterns = p.store.LoadPatternEvents();
    const auto block = BuildShootBlock(patterns);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 2920u);
    EXPECT_EQ(block->size(), 52u * 56u + 8u) << "52 full chunks of 56 bytes and one of 8";
    // The four 16-bit offsets in bytes 16 to 23 step by 724, which is 4 bytes before the events
    // plus 180 events of 4 bytes. The last record ends at 2196 + 724 = 2920.
    const std::vector<uint8_t> header(block->begin(), block->begin() + 28);
    EXPECT_EQ(header, (std::vector<uint8_t>{0xAA, 0x55, 0x68, 0x0B, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             24, 0, 0xEC, 0x02, 0xC0, 0x05, 0x94, 0x08, // offsets 24, 748, 1472, 2196
                                             180, 0, 0, 0}));
    // Bullet 0 of gun 1: click, 10 ms; release; 1 count to the right, 5 ms; 3 counts down, 85 ms.
    const std::vector<uint8_t> bullet(block->begin() + 752, block->begin() + 768);
    EXPECT_EQ(bullet, (std::vector<uint8_t>{0x0A, 0, 0x81, 1, 0, 0, 0x01, 1, 5, 0, 0x04, 1, 85, 0, 0x05, 3}));
}

TEST(ShootBlock, MissingPatternsAreEmptyRecords)
{
    DeviceFolders folders;
    ShootPatternStore store;
    store.SetUserFolder(folders.user);
    // With no user or factory files, each of the four records is only its 4-byte start. The block
    // is 24 + 4 × 4 = 40 bytes, and the offset at byte 22 is 24 + 3 × 4 = 36.
    const auto block = BuildShootBlock(store.LoadPatternEvents());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 40u);
    EXPECT_EQ(ReadLe16(*block, 22), 36);
    // A list of three patterns instead of one per gun gives no block.
    EXPECT_FALSE(BuildShootBlock(EventLists(3)));
}

} // namespace
} // namespace korvalis
