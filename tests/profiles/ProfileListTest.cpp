/*
 * Exercises ProfileListModel, which keeps a JSON list of profile entries in ProfileList.ini inside
 * a user folder, plus one document per entry named after its profileUUID with ".Json" added. New
 * documents are made from a default document. ListFixture sets the device kind and both paths
 * before any InitList and writes a default document whose Light is 3. MakeList writes documents
 * whose Light is 1, so a test can tell a copy of the default from a user document. Each test
 * checks its result by reading the list file and the documents back from disk, as well as through
 * the model's accessors.
 */
#include "profiles/ProfileList.h"

#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvalis {
namespace {

using test::DeviceFolders;
using test::Doc;

struct ListFixture {
    DeviceFolders folders;
    ProfileListModel model;

    // The default document gives Light 3 and an empty CustomEQNameInfo array; the reset tests
    // compare against both of these.
    explicit ListFixture(int kind = kDeviceMouse)
    {
        folders.Put(folders.Default("mouse.Json"),
                    Doc(R"({"Device":[{"LightInfo":{"Light":3},"CustomEQNameInfo":[]}],
                            "profilename":"default","profileUUID":"default"})"));
        model.SetDeviceKind(kind);
        // The user folder path ends with "/". The model writes nothing until these paths are set,
        // as WithoutAFolderNothingIsWritten shows.
        model.SetPaths(folders.user, folders.Default("mouse.Json"));
    }
    // Writes a list of entries named like the arguments, with identifiers id0, id1, ...
    void MakeList(const std::vector<std::string>& names, int select = 0)
    {
        // Starting from an object makes the first append to "profilelist" create that array.
        Json::Value list(Json::objectValue);
        for (size_t i = 0; i < names.size(); ++i) {
            Json::Value e;
            e["profilename"] = names[i];
            e["profileUUID"] = "id" + std::to_string(i);
            // These two fields take the same values the first start writes, which
            // FirstStartCreatesProfile1FromTheDefaultProfile checks.
            e["profileislink"] = 0;
            e["profilelinkmame"] = "";
            list["profilelist"].append(e);
            // Light 1 differs from the default's 3, so a later Light 3 shows that a document was
            // rebuilt from the default.
            Json::Value doc = Doc(R"({"Device":[{"LightInfo":{"Light":1}}]})");
            doc["profilename"] = names[i];
            doc["profileUUID"] = "id" + std::to_string(i);
            folders.Put(folders.User("id" + std::to_string(i) + ".Json"), doc);
        }
        // select may be out of range on purpose; InitList then falls back to entry 0 and rewrites
        // the file.
        list["profileselect"] = select;
        folders.Put(ListPath(), list);
        // Calling MakeList again on the same fixture overwrites the list and reloads the model, so
        // one test can start over several times.
        model.InitList();
    }
    std::string ListPath() const { return folders.User("ProfileList.ini"); }
    Json::Value List() const { return ReadJsonFile(ListPath()); }
    Json::Value Profile(int entry) const
    {
        // entry indexes the raw "profilelist" array in the file, not the model's visible Names.
        // The two differ once unusable entries are hidden.
        return ReadJsonFile(folders.User(List()["profilelist"][entry]["profileUUID"].asString() + ".Json"));
    }
};

TEST(ProfileList, FirstStartCreatesProfile1FromTheDefaultProfile)
{
    ListFixture f;
    // No ProfileList.ini exists yet, so this start creates profile1 from the default document;
    // that is why Light is 3 at the end.
    f.model.InitList();

    const Json::Value list = f.List();
    ASSERT_EQ(list["profilelist"].size(), 1u);
    const Json::Value entry = list["profilelist"][0];
    EXPECT_EQ(entry["profilename"].asString(), "profile1");
    EXPECT_EQ(entry["profileislink"].asInt(), 0);
    EXPECT_EQ(entry["profilelinkmame"].asString(), "");
    EXPECT_EQ(list["profileselect"].asInt(), 0);
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"profile1"}));
    EXPECT_EQ(f.model.GetSelectedIndex(), 0);
    EXPECT_EQ(f.model.GetCurrentProfileId(), entry["profileUUID"].asString());
    EXPECT_EQ(f.model.CurrentProfilePath(), f.folders.User(entry["profileUUID"].asString() + ".Json"));

    const Json::Value doc = f.Profile(0);
    EXPECT_EQ(doc["profilename"].asString(), "profile1");
    EXPECT_EQ(doc["profileUUID"], entry["profileUUID"]);
    EXPECT_EQ(doc["Device"][0]["LightInfo"]["Light"].asInt(), 3);
}

TEST(ProfileList, InitSelectsTheRecordedEntryOrTheFirst)
{
    ListFixture f;
    f.MakeList({"a", "b", "c"}, 2);
    EXPECT_EQ(f.model.GetSelectedIndex(), 2);
    EXPECT_EQ(f.model.GetCurrentProfileId(), "id2");
    // Index 9 is past the two entries, so the selection becomes 0 and the file is rewritten to
    // record 0.
    f.MakeList({"a", "b"}, 9);
    EXPECT_EQ(f.model.GetSelectedIndex(), 0);
    EXPECT_EQ(f.List()["profileselect"].asInt(), 0);
}

TEST(ProfileList, AStartRewritesTheListOnlyWhenTheRecordedSelectionChanges)
{
    // A hand-written list in its own layout: a start that selects what it records leaves it alone.
    struct Case {
        const char* select;
        bool rewritten;
        int selected;
    };
    // "1" and "1.0" both read as index 1, so the file stays byte for byte. A quoted "1" is not
    // taken as a number, and 7 is out of range; in both cases the selection falls back to 0 and
    // the file is rewritten.
    const Case cases[] = {{"1", false, 1}, {"1.0", false, 1}, {"\"1\"", true, 0}, {"7", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        ListFixture f;
        const std::string text = std::string(R"({"profilelist":[{"profilename":"a","profileUUID":"id0"},)") +
                                 R"({"profilename":"b","profileUUID":"id1"}],"profileselect":)" + c.select + "}";
        f.folders.PutText(f.ListPath(), text);
        f.model.InitList();
        EXPECT_EQ(f.model.GetSelectedIndex(), c.selected);
        // This compares raw text, so any reformatting of the file counts as a rewrite.
        EXPECT_EQ(ReadTextFile(f.ListPath()) != text, c.rewritten);
        EXPECT_EQ(f.List()["profileselect"].asInt(), c.selected);
        // Selecting the other entry always records it.
        ASSERT_TRUE(f.model.SelectProfile(1 - c.selected));
        EXPECT_EQ(f.List()["profileselect"].asInt(), 1 - c.selected);
    }
}

TEST(ProfileList, AddTakesTheFirstFreeNumberAndRecordsItWithoutSelectingIt)
{
    ListFixture f;
    // The taken numbers are 1 and 3, with letter case ignored, so the first add gets profile2 and
    // the second gets profile4.
    f.MakeList({"profile1", "Profile3"});

    EXPECT_EQ(f.model.AddProfile(), "profile2");
    EXPECT_EQ(f.model.AddProfile(), "profile4");

    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"profile1", "Profile3", "profile2", "profile4"}));
    // The file records index 3, the second added entry. The model's own selection and current
    // identifier stay on entry 0.
    EXPECT_EQ(f.List()["profileselect"].asInt(), 3) << "the file names the new entry";
    EXPECT_EQ(f.model.GetSelectedIndex(), 0) << "the view keeps its selection";
    EXPECT_EQ(f.model.GetCurrentProfileId(), "id0");
    const Json::Value doc = f.Profile(3);
    EXPECT_EQ(doc["profilename"].asString(), "profile4");
    EXPECT_EQ(doc["Device"][0]["LightInfo"]["Light"].asInt(), 3) << "made from the default profile";
    // The two added entries must get different identifiers even when they are created back to
    // back.
    EXPECT_NE(f.List()["profilelist"][2]["profileUUID"], f.List()["profilelist"][3]["profileUUID"])
        << "two profiles added in the same millisecond still get their own files";
}

TEST(ProfileList, AddStopsAtFiftyEntries)
{
    ListFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 49; ++i) {
        names.push_back("p" + std::to_string(i));
    }
    // 49 entries plus one add makes 50. The next add is refused, and its result tests false.
    f.MakeList(names);
    EXPECT_TRUE(f.model.AddProfile());
    EXPECT_FALSE(f.model.AddProfile());
    EXPECT_EQ(f.List()["profilelist"].size(), 50u);
}

TEST(ProfileList, CopyAppendsCopySuffixesUntilTheNameIsFree)
{
    ListFixture f;
    // "a COPY" already takes "A copy", because names are compared ignoring case. Copying entry 0
    // therefore gives "A copy copy"; a second copy finds both names taken and gives "A copy copy
    // copy".
    f.MakeList({"A", "a COPY"});
    EXPECT_EQ(f.model.CopyProfile(0), "A copy copy");
    EXPECT_EQ(f.model.CopyProfile(0), "A copy copy copy");
    const Json::Value doc = f.Profile(2);
    EXPECT_EQ(doc["profilename"].asString(), "A copy copy");
    EXPECT_EQ(doc["profileUUID"], f.List()["profilelist"][2]["profileUUID"]);
    // The copy's document comes from the source's document (Light 1), not from the default (Light
    // 3).
    EXPECT_EQ(doc["Device"][0]["LightInfo"]["Light"].asInt(), 1) << "the copy holds the source's settings";
    // Unlike an add, a copy leaves the recorded selection at 0.
    EXPECT_EQ(f.List()["profileselect"].asInt(), 0);
}

TEST(ProfileList, ImportNamesTheProfileAfterTheFileWithAccumulatingSuffixes)
{
    ListFixture f;
    f.MakeList({"profile1"});
    const auto file = f.folders.dir.WriteFile("in/x.json", R"({"profilename":"theirs","profileUUID":"../../etc",
                                                              "Device":[{"LightInfo":{"Light":4}}]})");
    // The name comes from the file's stem "x", not from its profilename "theirs". Each repeat
    // finds every earlier name taken and appends one more numbered suffix.
    EXPECT_EQ(f.model.ImportProfile(file.string()).Value(), "x");
    EXPECT_EQ(f.model.ImportProfile(file.string()).Value(), "x(1)");
    EXPECT_EQ(f.model.ImportProfile(file.string()).Value(), "x(1)(2)");

    const Json::Value entry = f.List()["profilelist"][1];
    // The entry gets its own identifier instead of the file's path-like profileUUID, so the
    // document lands in the user folder as id.Json.
    EXPECT_NE(entry["profileUUID"].asString(), "../../etc");
    const Json::Value doc = f.Profile(1);
    EXPECT_EQ(doc["profilename"].asString(), "x");
    EXPECT_EQ(doc["profileUUID"], entry["profileUUID"]);
    EXPECT_EQ(doc["Device"][0]["LightInfo"]["Light"].asInt(), 4);
}

TEST(ProfileList, InvalidImportsChangeNothingAndSayWhy)
{
    ListFixture f;
    f.MakeList({"profile1"});
    const std::string before = test::ReadWholeFile(f.ListPath());
    // The cases are an empty file, truncated text, a top-level array, a missing name, a missing
    // identifier, a Device that is not an array, and a Device element that is not an object.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty.json", ""},
        {"broken.json", "{\"profilename\": "},
        {"array.json", "[1, 2]"},
        {"noname.json", R"({"profileUUID":"a","Device":[]})"},
        {"nouuid.json", R"({"profilename":"a"})"},
        {"device.json", R"({"profilename":"a","profileUUID":"b","Device":{"LightInfo":1}})"},
        {"section.json", R"({"profilename":"a","profileUUID":"b","Device":[3]})"},
    };
    for (const Case& c : cases) {
        const auto path = f.folders.dir.WriteFile(c.name, c.text);
        const auto result = f.model.ImportProfile(path.string());
        ASSERT_FALSE(result.Ok()) << c.name;
        EXPECT_FALSE(result.ErrorMessage().empty());
    }
    // An import path that does not exist is refused as well.
    EXPECT_FALSE(f.model.ImportProfile((f.folders.dir / "nothing.json").string()).Ok());
    // Sizes and nesting no profile of ours has are refused before parsing, with a message.
    const std::string header = R"({"profilename":"a","profileUUID":"b","Device":[{"Pad":")";
    const auto large = f.folders.dir.WriteFile(
        "large.json", header + std::string(kMaxImportedProfileBytes, 'x') + "\"}]}");
    const auto tooLarge = f.model.ImportProfile(large.string());
    ASSERT_FALSE(tooLarge.Ok());
    EXPECT_NE(tooLarge.ErrorMessage().find("too large"), std::string::npos) << tooLarge.ErrorMessage();
    // 40 nested arrays inside a Device element are refused.
    const auto deep = f.folders.dir.WriteFile(
        "deep.json", R"({"profilename":"a","profileUUID":"b","Device":[{"x":)" + std::string(40, '[') +
                         std::string(40, ']') + "}]}");
    EXPECT_FALSE(f.model.ImportProfile(deep.string()).Ok());
    // A FIFO is refused at once instead of waiting for a writer.
    const std::string fifo = (f.folders.dir / "fifo.json").string();
    // Opening a FIFO for reading would block until a writer appears, so the import has to refuse
    // it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(f.model.ImportProfile(fifo).Ok());
    EXPECT_EQ(test::ReadWholeFile(f.ListPath()), before);
    EXPECT_EQ(f.model.Names().size(), 1u);
}

TEST(ProfileList, DeleteRemovesTheEntryAndItsDocumentAndRecordsThePreviousEntry)
{
    ListFixture f;
    f.MakeList({"a", "b", "c"});
    // Deleting entry 0 has no previous entry to record, so the result and the recorded selection
    // are both 0.
    EXPECT_EQ(f.model.DeleteProfile(0), 0);
    EXPECT_EQ(f.List()["profileselect"].asInt(), 0);
    EXPECT_FALSE(f.folders.Exists(f.folders.User("id0.Json")));
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"b", "c"}));

    f.MakeList({"a", "b", "c"});
    // Deleting entry 2 records entry 1, the one before it, and removes id2.Json.
    EXPECT_EQ(f.model.DeleteProfile(2), 1);
    EXPECT_EQ(f.List()["profileselect"].asInt(), 1);
    EXPECT_FALSE(f.folders.Exists(f.folders.User("id2.Json")));

    // The deleted entry was the current one: the next is current now, so that a save of the
    // current profile cannot write the deleted document back.
    f.MakeList({"a", "b", "c"}, 2);
    ASSERT_EQ(f.model.GetCurrentProfileId(), "id2");
    // id2 was current, so id1 at index 1 takes its place and CurrentProfilePath points at
    // id1.Json.
    EXPECT_EQ(f.model.DeleteProfile(2), 1);
    EXPECT_EQ(f.model.GetSelectedIndex(), 1);
    EXPECT_EQ(f.model.GetCurrentProfileId(), "id1");
    EXPECT_EQ(f.model.CurrentProfilePath(), f.folders.User("id1.Json"));
    // Another entry was deleted: the current one stays, at its new index.
    f.MakeList({"a", "b", "c"}, 2);
    // Deleting entry 0 shifts id2 from index 2 to index 1, and it stays current.
    EXPECT_EQ(f.model.DeleteProfile(0), 0);
    EXPECT_EQ(f.model.GetSelectedIndex(), 1);
    EXPECT_EQ(f.model.GetCurrentProfileId(), "id2");

    f.MakeList({"only"});
    // The last remaining entry cannot be deleted, and index -1 is refused; in both cases the
    // result tests false and id0.Json stays.
    EXPECT_FALSE(f.model.DeleteProfile(0));
    EXPECT_FALSE(f.model.DeleteProfile(-1));
    EXPECT_TRUE(f.folders.Exists(f.folders.User("id0.Json")));
}

TEST(ProfileList, RenameChecksBlankAndOtherEntriesNames)
{
    ListFixture f;
    f.MakeList({"Alpha", "Beta"});
    // "BETA" matches the other entry's "Beta" when case is ignored.
    EXPECT_EQ(f.model.RenameProfile(0, "BETA"), ProfileListModel::kRenameNameUsed);
    // A name that is only blanks counts as blank, just like an empty one.
    EXPECT_EQ(f.model.RenameProfile(0, " \t "), ProfileListModel::kRenameBlank);
    EXPECT_EQ(f.model.RenameProfile(0, ""), ProfileListModel::kRenameBlank);
    EXPECT_EQ(f.List()["profilelist"][0]["profilename"].asString(), "Alpha");

    // The name is compared only with the other entries, so entry 0 may change the case of its own
    // name.
    EXPECT_EQ(f.model.RenameProfile(0, "ALPHA"), ProfileListModel::kRenamed) << "its own name in another case";
    // The byte 0xFF is not valid UTF-8, so it is stored as U+FFFD, the bytes EF BF BD, in both the
    // list and the document.
    EXPECT_EQ(f.model.RenameProfile(1, "Gamma \xFF"), ProfileListModel::kRenamed);
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"ALPHA", "Gamma \xEF\xBF\xBD"}))
        << "text that is not UTF-8 is stored readable";
    EXPECT_EQ(f.List()["profilelist"][0]["profilename"].asString(), "ALPHA");
    EXPECT_EQ(f.Profile(1)["profilename"].asString(), "Gamma \xEF\xBF\xBD");
}

TEST(ProfileList, ResetOfAHeadsetProfileKeepsItsCustomEqualisers)
{
    ListFixture f(kDeviceHeadset);
    f.MakeList({"mine"});
    // The document is replaced after MakeList so that it holds custom equaliser data for the reset
    // to keep.
    f.folders.Put(f.folders.User("id0.Json"),
                  Doc(R"({"profilename":"mine","profileUUID":"id0","Device":[{"LightInfo":{"Light":1},
                          "CustomEQNameInfo":[{"Name":"Bass"}],"CustomEQHzValueInfo":[[{"value":3}]]}]})"));

    // The name and identifier stay, Light returns to the default's 3, and both custom equaliser
    // arrays survive.
    ASSERT_TRUE(f.model.ResetProfile(0).Ok());

    const Json::Value doc = f.Profile(0);
    EXPECT_EQ(doc["profilename"].asString(), "mine");
    EXPECT_EQ(doc["profileUUID"].asString(), "id0");
    EXPECT_EQ(doc["Device"][0]["LightInfo"]["Light"].asInt(), 3);
    EXPECT_EQ(doc["Device"][0]["CustomEQNameInfo"][0]["Name"].asString(), "Bass");
    EXPECT_EQ(doc["Device"][0]["CustomEQHzValueInfo"][0][0]["value"].asInt(), 3);
}

TEST(ProfileList, ResetOfOtherKindsReplacesEverythingButNeverWithNothing)
{
    // Kind 2 is used here instead of kDeviceHeadset, the kind whose custom equalisers the previous
    // test saw kept.
    ListFixture f(2);
    f.MakeList({"mine"});
    f.folders.Put(f.folders.User("id0.Json"),
                  Doc(R"({"profilename":"mine","profileUUID":"id0","Device":[{"CustomEQNameInfo":[{"Name":"x"}]}]})"));
    ASSERT_TRUE(f.model.ResetProfile(0).Ok());
    // The custom equaliser names are replaced by the default's empty array.
    EXPECT_EQ(f.Profile(0)["Device"][0]["CustomEQNameInfo"].size(), 0u);

    std::filesystem::remove(f.folders.Default("mouse.Json"));
    const std::string before = test::ReadWholeFile(f.folders.User("id0.Json"));
    EXPECT_FALSE(f.model.ResetProfile(0).Ok());
    EXPECT_EQ(test::ReadWholeFile(f.folders.User("id0.Json")), before);
}

TEST(ProfileList, ExportWritesTheSelectedDocument)
{
    ListFixture f;
    f.MakeList({"a", "b"});
    const std::string out = (f.folders.dir / "out.json").string();
    ASSERT_TRUE(f.model.ExportProfile(1, out).Ok());
    // The exported file parses to the same JSON as entry 1's document.
    EXPECT_EQ(ReadJsonFile(out), f.Profile(1));

    // Export fails both when the entry's document is gone and when the target folder does not
    // exist.
    std::filesystem::remove(f.folders.User("id0.Json"));
    EXPECT_FALSE(f.model.ExportProfile(0, out).Ok());
    EXPECT_FALSE(f.model.ExportProfile(1, (f.folders.dir / "no/such/folder/x.json").string()).Ok());
}

TEST(ProfileList, UnusableEntriesAreHiddenAndNeverTouched)
{
    ListFixture f;
    const std::string victim = f.folders.dir.WriteFile("victim.Json", "keep me").string();
    // The list holds a name that leaves the folder, a bare number, a duplicate identifier, and an
    // absolute path. The recorded index 4 points at the hidden "absolute" entry.
    f.folders.Put(f.ListPath(), Doc(R"({"profileselect":4,"profilelist":[
        {"profilename":"escape","profileUUID":"../victim"},
        7,
        {"profilename":"good","profileUUID":"id1"},
        {"profilename":"twin","profileUUID":"id1"},
        {"profilename":"absolute","profileUUID":"/tmp"},
        {"profilename":"other","profileUUID":"id2"}]})"));
    f.model.InitList();

    // Only "good" and "other" are usable. "twin" is hidden because "good" already uses id1.
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"good", "other"}));
    EXPECT_EQ(f.model.GetSelectedIndex(), 0) << "the recorded entry is not shown";
    // The new entry is appended as the seventh raw entry, so the file records index 6 even though
    // only three entries are shown.
    EXPECT_EQ(f.model.AddProfile(), "profile1");
    EXPECT_EQ(f.List()["profileselect"].asInt(), 6);
    f.folders.PutText(f.folders.User("id1.Json"), "{}");
    // Deleting "good" frees id1 for "twin", which then shows up first.
    EXPECT_EQ(f.model.DeleteProfile(0), 0);
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"twin", "other", "profile1"}))
        << "the second entry naming id1 takes its place";
    EXPECT_TRUE(f.folders.Exists(f.folders.User("id1.Json"))) << "a document still named by an entry stays";
    // Seven raw entries minus the deleted one leave six, so the hidden entries are kept as they
    // were.
    EXPECT_EQ(f.List()["profilelist"].size(), 6u) << "the unusable entries stay in the file";
    EXPECT_EQ(f.List()["profilelist"][0]["profileUUID"].asString(), "../victim");
    EXPECT_EQ(test::ReadWholeFile(victim), "keep me");
}

TEST(ProfileList, AListWithoutUsableEntriesGetsProfile1AndKeepsTheRest)
{
    ListFixture f;
    // The only entry, "a/b", is unusable, so profile1 is appended after it as raw entry 1, and
    // index 1 is recorded.
    f.folders.Put(f.ListPath(), Doc(R"({"profilelist":[{"profilename":"bad","profileUUID":"a/b"}]})"));
    f.model.InitList();
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"profile1"}));
    EXPECT_EQ(f.List()["profilelist"].size(), 2u);
    EXPECT_EQ(f.List()["profileselect"].asInt(), 1);

    ListFixture g;
    g.folders.PutText(g.ListPath(), "not json");
    g.model.InitList();
    EXPECT_EQ(g.model.Names(), (std::vector<std::string>{"profile1"}));
    // A list that is not JSON is moved aside to ".bad" byte for byte before a fresh profile1 is
    // made.
    EXPECT_EQ(test::ReadWholeFile(g.ListPath() + ".bad"), "not json");
}

// A name holding an escaped surrogate half used to be stored as bytes the reader refuses: the next
// write made the whole list unreadable, and the next start lost it.
TEST(ProfileList, NamesWithEscapedSurrogateHalvesSurviveEveryWrite)
{
    ListFixture f;
    // The lone escaped surrogate is read as U+FFFD; the add and the rename below then write the
    // list twice.
    f.folders.PutText(f.ListPath(), R"({"profileselect":0,"profilelist":[
        {"profilename":"\udc80","profileUUID":"id0"},{"profilename":"b","profileUUID":"id1"}]})");
    f.folders.PutText(f.folders.User("id0.Json"), R"({"profilename":"\udc80","profileUUID":"id0","Device":[{"Light":7}]})");
    f.model.InitList();
    const std::string replaced = "\xEF\xBF\xBD";
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{replaced, "b"}));
    ASSERT_TRUE(f.model.AddProfile());
    EXPECT_EQ(f.model.RenameProfile(0, "\xEF\xBF\xBD"), ProfileListModel::kRenamed);

    // A second model reading the same folder shows that every write left a readable list, because
    // no ".bad" file appears.
    ProfileListModel again;
    again.SetPaths(f.folders.user, f.folders.Default("mouse.Json"));
    again.InitList();
    EXPECT_EQ(again.Names(), (std::vector<std::string>{replaced, "b", "profile1"}));
    EXPECT_FALSE(f.folders.Exists(f.ListPath() + ".bad"));
    const Json::Value doc = ReadJsonFile(f.folders.User("id0.Json"));
    EXPECT_EQ(doc["profilename"].asString(), replaced);
    // The document's other content, Light 7, survives the rename.
    EXPECT_EQ(doc["Device"][0]["Light"].asInt(), 7);
}

// A list larger than any the program writes (an 11 MB one used to be rewritten as 17 MB and then
// lost at the next start) is unusable: it is kept as ".bad" byte for byte, and a fresh list starts.
TEST(ProfileList, AListBeyondTheBoundIsKeptAsBadAndNeverGrowsPastIt)
{
    ListFixture f;
    std::string text = R"({"profileselect":0,"profilelist":[)";
    const std::string entry = R"({"profilename":"p","profileUUID":"id0","pad":")" + std::string(1000, 'x') + R"("},)";
    // Roughly 1 KB entries are appended until the text is over kMaxProfileListBytes.
    while (text.size() <= kMaxProfileListBytes) {
        text += entry;
    }
    text += R"({"profilename":"last","profileUUID":"id1"}]})";
    f.folders.PutText(f.ListPath(), text);
    f.model.InitList();
    EXPECT_EQ(f.model.Names(), (std::vector<std::string>{"profile1"}));
    EXPECT_EQ(test::ReadWholeFile(f.ListPath() + ".bad"), text);

    // Growing the list past the bound fails and leaves the list as it was.
    ListFixture g;
    // One name of half the bound makes the copy's second name push the list past the bound, so the
    // copy fails.
    g.MakeList({std::string(kMaxProfileListBytes / 2, 'a')});
    const std::string before = test::ReadWholeFile(g.ListPath());
    EXPECT_FALSE(g.model.CopyProfile(0));
    EXPECT_EQ(test::ReadWholeFile(g.ListPath()), before);
    EXPECT_EQ(g.model.Names().size(), 1u);
}

// What kills during saves leave behind, met at the next start: temporary files are swept, a rename
// stopped between its writes is finished, and orphan documents stay on disk but are never listed.
TEST(ProfileList, TheNextStartRepairsWhatInterruptedWritesLeft)
{
    ListFixture f;
    f.MakeList({"a", "b"});
    // This imitates a rename cut off between its writes: the list already holds the new name and a
    // "profilerenaming" marker for id1, but id1.Json still holds the old name.
    Json::Value list = f.List();
    list["profilelist"][1]["profilename"] = "renamed";
    list["profilerenaming"] = "id1";
    f.folders.Put(f.ListPath(), list);
    f.folders.Put(f.folders.User("orphan.Json"), Doc(R"({"profilename":"lost","profileUUID":"orphan"})"));
    // Files named like "." + a file name + ".tmp-" + six characters are swept. ".hidden" and
    // "notes.tmp-123456" do not match that form and stay.
    for (const char* name : {".ProfileList.ini.tmp-a1B2c3", ".id0.Json.tmp-XyZ789"}) {
        f.folders.PutText(f.folders.User(name), "{\"half\":");
    }
    f.folders.PutText(f.folders.User(".hidden"), "mine");
    f.folders.PutText(f.folders.User("notes.tmp-123456"), "mine");

    ProfileListModel next;
    next.SetPaths(f.folders.user, f.folders.Default("mouse.Json"));
    next.InitList();
    EXPECT_EQ(next.Names(), (std::vector<std::string>{"a", "renamed"}));
    // The start finishes the rename by writing the new name into id1.Json and dropping the marker.
    EXPECT_EQ(f.Profile(1)["profilename"].asString(), "renamed");
    EXPECT_FALSE(f.List().isMember("profilerenaming"));
    EXPECT_FALSE(f.folders.Exists(f.folders.User(".ProfileList.ini.tmp-a1B2c3")));
    EXPECT_FALSE(f.folders.Exists(f.folders.User(".id0.Json.tmp-XyZ789")));
    EXPECT_TRUE(f.folders.Exists(f.folders.User(".hidden")));
    EXPECT_TRUE(f.folders.Exists(f.folders.User("notes.tmp-123456")));
    EXPECT_TRUE(f.folders.Exists(f.folders.User("orphan.Json")));
    ASSERT_TRUE(next.AddProfile());
    // The orphan document is never added as an entry, and adding a profile leaves it unchanged.
    EXPECT_EQ(next.Names().size(), 3u) << "the orphan is not listed";
    EXPECT_EQ(ReadJsonFile(f.folders.User("orphan.Json"))["profilename"].asString(), "lost");

    // A finished rename leaves no marker behind.
    EXPECT_EQ(next.RenameProfile(0, "again"), ProfileListModel::kRenamed);
    EXPECT_FALSE(f.List().isMember("profilerenaming"));
    EXPECT_EQ(f.Profile(0)["profilename"].asString(), "again");
}

TEST(ProfileList, WithoutAFolderNothingIsWritten)
{
    test::TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // Moving the working directory into the empty folder makes any write against a relative path
    // show up there.
    std::filesystem::current_path(dir.Path());
    ProfileListModel model;
    model.InitList();
    EXPECT_FALSE(model.AddProfile());
    const auto source = dir.WriteFile("in/x.json", R"({"profilename":"a","profileUUID":"b"})");
    EXPECT_FALSE(model.ImportProfile(source.string()).Ok());
    EXPECT_TRUE(model.Names().empty());
    EXPECT_TRUE(model.GetCurrentProfileId().empty());
    std::filesystem::current_path(cwd);
    // The only entry left is the "in" folder that holds the import source.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "only the import source";
}

TEST(ProfileList, EditorTabsFollowTheDeviceKind)
{
    using Tabs = std::vector<std::string_view>;
    // A keyboard hides one tab, a mouse pad and a headset hide the same four, and a mouse hides
    // none. A headset shows three extra tabs; a mouse pad shows none.
    EXPECT_EQ(HiddenEditorTabs(kDeviceKeyboard), Tabs{"cursor_Op_tab"});
    EXPECT_EQ(HiddenEditorTabs(kDeviceMousePad),
              (Tabs{"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"}));
    EXPECT_EQ(HiddenEditorTabs(kDeviceHeadset), HiddenEditorTabs(kDeviceMousePad));
    EXPECT_TRUE(HiddenEditorTabs(kDeviceMouse).empty());
    EXPECT_EQ(ShownEditorTabs(kDeviceHeadset),
              (Tabs{"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}));
    EXPECT_TRUE(ShownEditorTabs(kDeviceMousePad).empty());
}

} // namespace
} // namespace korvalis
