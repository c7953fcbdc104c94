#include "profiles/shoot/ShootPatterns.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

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
                WriteBullet(doc, b, Bullet{false, gun, false, 3, 85});
            }
            folders.Put(folders.Default(PatternFileName(gun)), doc);
        }
    }
};

TEST(ShootPattern, ABulletIsSixEventsAndItsMovesEncodeAsTheMouseExpects)
{
    Json::Value doc(Json::objectValue);
    WriteBullet(doc, 2, Bullet{true, 12, false, 30, 80});

    const Json::Value events = doc["Events"];
    ASSERT_EQ(events.size(), 18u) << "the list grows to the bullet";
    EXPECT_EQ(events[12], Doc(R"({"Action":"down","Button":1,"Delay":10,"Type":1})"));
    EXPECT_EQ(events[13], Doc(R"({"Action":"up","Button":1,"Delay":0,"Type":1})"));
    EXPECT_EQ(events[14], Doc(R"({"Action":"down","Button":12,"Delay":5,"Type":4})"));
    EXPECT_EQ(events[15], Doc(R"({"Action":"up","Button":30,"Delay":80,"Type":5})"));
    EXPECT_EQ(events[16], Doc(R"({"Action":"down","Button":0,"Delay":0,"Type":4})"));
    EXPECT_EQ(events[17], Doc(R"({"Action":"up","Button":0,"Delay":0,"Type":5})"));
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
    EXPECT_EQ(p.store.LoadBullet(1, 28), (Bullet{false, 1, false, 3, 85}));
    EXPECT_EQ(p.store.LoadBullet(0, 29), (Bullet{false, 0, false, 3, 85}));
    EXPECT_FALSE(p.store.StoreBullet(4, 0, {}).Ok());
    EXPECT_FALSE(p.store.StoreBullet(0, 30, {}).Ok());
    EXPECT_EQ(p.store.PatternPath(-1), "");
}

TEST(ShootPattern, UnreadablePatternsAreRestoredFromTheFactoryCopies)
{
    PatternFolders p;
    p.folders.PutText(p.store.PatternPath(2), "{broken");
    p.folders.Put(p.store.PatternPath(3), Doc(R"({"Events":[]})"));
    p.store.EnsurePatterns();
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(0)), test::ReadWholeFile(p.store.FactoryPatternPath(0)));
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2)), test::ReadWholeFile(p.store.FactoryPatternPath(2)));
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2) + ".bad"), "{broken");
    EXPECT_EQ(ReadJsonFile(p.store.PatternPath(3))["Events"].size(), 0u) << "a readable file is the user's";

    ASSERT_TRUE(p.store.ResetGun(3).Ok());
    EXPECT_EQ(ReadJsonFile(p.store.PatternPath(3))["Events"].size(), 180u);

    std::filesystem::remove(p.store.FactoryPatternPath(1));
    EXPECT_FALSE(p.store.ResetGun(1).Ok());
    EXPECT_EQ(p.store.LoadBullet(1, 0), Bullet{}) << "without a factory copy the pattern is empty";
}

TEST(ShootPattern, ImportReplacesOnlyTheChosenGunAndRefusesOtherFiles)
{
    PatternFolders p;
    p.store.EnsurePatterns();
    Json::Value mine(Json::objectValue);
    WriteBullet(mine, 0, Bullet{true, 9, true, 9, 9});
    const auto source = p.folders.dir.WriteFile("mine.shoot", ToStyledJson(mine));
    ASSERT_TRUE(p.store.ImportPattern(2, source.string()).Ok());
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(2)), test::ReadWholeFile(source));
    for (int gun : {0, 1, 3}) {
        EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(gun)), test::ReadWholeFile(p.store.FactoryPatternPath(gun)));
    }

    Json::Value huge(Json::objectValue);
    huge["Events"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i <= kMaxPatternEvents; ++i) {
        huge["Events"].append(Json::Value(Json::objectValue));
    }
    const std::string before = test::ReadWholeFile(p.store.PatternPath(1));
    for (const std::string& bad : {std::string(), std::string("{"), std::string(R"({"Events":"x"})"),
                                   std::string(R"({"Events":[1]})"), ToStyledJson(huge)}) {
        const auto path = p.folders.dir.WriteFile("bad.shoot", bad);
        const Status result = p.store.ImportPattern(1, path.string());
        ASSERT_FALSE(result.Ok()) << bad.substr(0, 40);
        EXPECT_FALSE(result.ErrorMessage().empty());
    }
    EXPECT_EQ(test::ReadWholeFile(p.store.PatternPath(1)), before);

    const std::string out = (p.folders.dir / "out.shoot").string();
    ASSERT_TRUE(p.store.ExportPattern(2, out).Ok());
    EXPECT_EQ(test::ReadWholeFile(out), test::ReadWholeFile(source));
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
    const auto block = BuildShootBlock(store.LoadPatternEvents());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 40u);
    EXPECT_EQ(ReadLe16(*block, 22), 36);
    EXPECT_FALSE(BuildShootBlock(EventLists(3)));
}

} // namespace
} // namespace korvalis
