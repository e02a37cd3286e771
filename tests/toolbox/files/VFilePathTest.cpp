// Tests of file paths: building from colon and POSIX text, reading, editing,
// and the checks that keep a path from naming something outside itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PathTestSupport_p.h"
#include "VFilePath.h"
#include "VFolder.h"

namespace qurn {
namespace {

// Gives the stored colon text even when the path is invalid, which lets tests look at what a
// refused edit left behind.
std::string PathText(const VFilePath& inPath) { return U8(inPath.GetPath()); }

// The POSIX form of the path; an invalid path gives an empty text.
std::string Posix(const VFilePath& inPath)
{
    VString text;
    inPath.GetPosixPath(text);
    return U8(text);
}

struct BuildCase {
    // A std::string and not a char pointer, since some cases hold U+0000 and need an explicit
    // length.
    std::string fText;
    FilePathStyle fStyle;
    std::string fColon; // expected text when valid
    bool fValid;
};

TEST(VFilePath, BuildsFromColonAndPosixText)
{
    // In colon text one ":" ends a name and each further one steps up a folder. "Root:a:b:c:::d"
    // has two extra colons after c, so c and b are dropped and d lands in a. "Root:a:::b" takes
    // two steps as well, but only a lies below the volume, so it is refused. In POSIX text a run
    // of "/" counts once, "." is skipped and ".." steps up. A ":" inside a POSIX name is stored as
    // "/", so "/x:y/z" becomes "Root:x/y:z".
    const std::vector<BuildCase> cases = {
        {"Root:", FPS_COLON, "Root:", true},
        {"Root:a:b::c", FPS_COLON, "Root:a:c", true},
        {"Root:a:b:c:::d", FPS_COLON, "Root:a:d", true},
        {"Root:a:b::", FPS_COLON, "Root:a:", true},
        {":a:b", FPS_COLON, "", false},
        {"", FPS_COLON, "", false},
        {"Root::", FPS_COLON, "", false},       // a step above the volume
        {"Root:a:::b", FPS_COLON, "", false},   // two steps from one folder
        {"Root:a:..:b", FPS_COLON, "", false},  // the system would read ".." as a step
        {"Root:a:.", FPS_COLON, "", false},
        {std::string("Root:a\0b", 8), FPS_COLON, "", false}, // would cut the text at the system
        {"/", FPS_POSIX, "Root:", true},
        {"/home/me/f.txt", FPS_POSIX, "Root:home:me:f.txt", true},
        {"//home///me/", FPS_POSIX, "Root:home:me:", true},
        {"/a/./b/.", FPS_POSIX, "Root:a:b:", true},
        {"/a/../b", FPS_POSIX, "Root:b", true},
        {"/a/b/..", FPS_POSIX, "Root:a:", true},
        {"/x:y/z", FPS_POSIX, "Root:x/y:z", true},
        {"/..", FPS_POSIX, "", false},
        {std::string("/a\0b/c", 6), FPS_POSIX, "", false},
        {"/a/../../etc/passwd", FPS_POSIX, "", false},
        {"", FPS_POSIX, "", false},
        {"home/me", FPS_POSIX, "", false}, // not absolute: no current folder to start from
    };
    for (const BuildCase& c : cases) {
        VFilePath path;
        const bool valid = path.FromFullPath(Text(c.fText), c.fStyle);
        EXPECT_EQ(valid, c.fValid) << c.fText;
        // The return value and the state of the path have to agree, for refused texts as well.
        EXPECT_EQ(path.IsValid(), c.fValid) << c.fText;
        if (c.fValid) {
            EXPECT_EQ(PathText(path), c.fColon) << c.fText;
        }
    }
}

TEST(VFilePath, BuildsRelativeToABase)
{
    const VFilePath base(VString("Root:a:"), FPS_COLON);
    struct Case {
        std::string fText;
        FilePathStyle fStyle;
        std::string fColon;
        bool fValid;
    };
    // A leading ":" steps up from the base: ":x" on "Root:a:" gives "Root:x", and "::" would climb
    // above the volume. An absolute POSIX text ignores the base, and an empty one gives the base
    // itself. A final ".." is refused here, though "/a/b/.." is accepted as a full path.
    const std::vector<Case> cases = {
        {"b::c:", FPS_COLON, "Root:a:c:", true},
        {":x", FPS_COLON, "Root:x", true},
        {"b/c", FPS_POSIX, "Root:a:b:c", true},
        {"a//b", FPS_POSIX, "Root:a:a:b", true}, // a run of "/" is one separator, not a step
        {"./b/./c/", FPS_POSIX, "Root:a:b:c:", true},
        {"../x", FPS_POSIX, "Root:x", true},
        {"/etc", FPS_POSIX, "Root:etc", true},
        {"", FPS_POSIX, "Root:a:", true},
        {"../../x", FPS_POSIX, "", false},
        {"a/..", FPS_POSIX, "", false}, // a final ".." is no name
        {"..", FPS_POSIX, "", false},
        {"::", FPS_COLON, "", false},
    };
    // A folder gives its path as the base, to the constructor and to FromRelativePath.
    const VFolder folder(base);
    for (const Case& c : cases) {
        VFilePath path(base, Text(c.fText), c.fStyle);
        EXPECT_EQ(path.IsValid(), c.fValid) << c.fText;
        if (c.fValid) {
            EXPECT_EQ(PathText(path), c.fColon) << c.fText;
        }
        const VFilePath fromFolder(folder, Text(c.fText), c.fStyle);
        VFilePath again;
        EXPECT_EQ(again.FromRelativePath(folder, Text(c.fText), c.fStyle), c.fValid) << c.fText;
        // The texts are compared for refused cases too, so all three ways of building must leave
        // the same text behind when they fail.
        EXPECT_EQ(PathText(fromFolder), PathText(path)) << c.fText;
        EXPECT_EQ(PathText(again), PathText(path)) << c.fText;
    }
}

TEST(VFilePath, ReadsNamesDepthAndKind)
{
    const VFilePath volume(VString("Root:"), FPS_COLON);
    EXPECT_TRUE(volume.IsFolder());
    EXPECT_FALSE(volume.IsFile());
    // The volume counts as the first level, so "Root:a:report.tar.gz" below has depth 3.
    EXPECT_EQ(volume.GetDepth(), 1);
    EXPECT_FALSE(volume.HasParent());
    VString text;
    volume.GetName(text);
    EXPECT_EQ(U8(text), "Root");
    volume.GetFolderName(text);
    EXPECT_EQ(U8(text), "Root:");
    EXPECT_EQ(Posix(volume), "/");

    const VFilePath file(VString("Root:a:report.tar.gz"), FPS_COLON);
    EXPECT_TRUE(file.IsFile());
    EXPECT_EQ(file.GetDepth(), 3);
    EXPECT_TRUE(file.HasParent());
    // Leaving out the extension removes only what follows the last dot, so "report.tar.gz" keeps
    // ".tar".
    file.GetFileName(text, false);
    EXPECT_EQ(U8(text), "report.tar");
    file.GetFileName(text, true);
    EXPECT_EQ(U8(text), "report.tar.gz");
    file.GetExtension(text);
    EXPECT_EQ(U8(text), "gz");
    // The text still holds "gz" from the call before; for a file it has to come back empty.
    file.GetFolderName(text);
    EXPECT_EQ(U8(text), ""); // not a folder

    const VFilePath dottedFolder(VString("Root:a.b:"), FPS_COLON);
    dottedFolder.GetExtension(text);
    EXPECT_EQ(U8(text), "b");
    dottedFolder.GetFolderName(text, false);
    EXPECT_EQ(U8(text), "a");
    dottedFolder.GetName(text);
    EXPECT_EQ(U8(text), "a.b");
    VFilePath(VString("Root:a.b:c"), FPS_COLON).GetExtension(text);
    EXPECT_EQ(U8(text), ""); // the dot is in an earlier component
    VFilePath(VString("Root:a:f."), FPS_COLON).GetExtension(text);
    EXPECT_EQ(U8(text), "");

    VFilePath parent;
    EXPECT_TRUE(file.GetParent(parent));
    EXPECT_EQ(PathText(parent), "Root:a:");
    EXPECT_TRUE(VFilePath(VString("Root:a:b:"), FPS_COLON).GetParent(parent));
    EXPECT_EQ(PathText(parent), "Root:a:");
    // A volume has no parent. The output held "Root:a:" until now and has to be emptied, not left
    // with the old answer.
    EXPECT_FALSE(volume.GetParent(parent));
    EXPECT_TRUE(parent.IsEmpty());
    VFilePath folder;
    EXPECT_TRUE(file.GetFolder(folder));
    EXPECT_EQ(PathText(folder), "Root:a:");
    EXPECT_FALSE(VFilePath().GetFolder(folder));

    EXPECT_EQ(VFilePath().GetDepth(), 0);
    EXPECT_EQ(Posix(VFilePath(VString(":a"), FPS_COLON)), "");
}

TEST(VFilePath, MatchesExtensionsWithTheCollator)
{
    const VFilePath file(VString("Root:a:Notes.TXT"), FPS_COLON);
    // Case is ignored by default; passing true in the next line makes "TXT" and "txt" differ.
    EXPECT_TRUE(file.MatchExtension(VString("txt")));
    EXPECT_FALSE(file.MatchExtension(VString("txt"), true));
    EXPECT_FALSE(file.MatchExtension(VString("md")));
    EXPECT_TRUE(VFilePath(VString("Root:app.bundle:"), FPS_COLON).MatchExtension(VString("bundle")));
}

TEST(VFilePath, ChildAndRelativeTestsCompareUnitsExactly)
{
    const VFilePath base(VString("Root:a:"), FPS_COLON);
    const VFilePath file(VString("Root:a:b/c:f"), FPS_COLON);
    EXPECT_TRUE(file.IsChildOf(base));
    EXPECT_TRUE(file.IsSameOrChildOf(base));
    // A folder is not its own child; IsSameOrChildOf is the test that accepts equality.
    EXPECT_FALSE(base.IsChildOf(base));
    EXPECT_TRUE(base.IsSameOrChildOf(base));
    EXPECT_FALSE(base.IsChildOf(file)); // the other must be a folder

    VString text;
    EXPECT_TRUE(file.GetRelativePath(base, text));
    EXPECT_EQ(U8(text), "b/c:f");
    EXPECT_TRUE(file.GetRelativePosixPath(base, text));
    EXPECT_EQ(U8(text), "b:c/f"); // the name "b/c" is "b:c" in POSIX

    // Another case or another composition names another folder.
    const VFilePath otherCase(VString("root:A:"), FPS_COLON);
    EXPECT_FALSE(VFilePath(VString("Root:A:b:f"), FPS_COLON).IsChildOf(VFilePath(VString("root:a:"), FPS_COLON)));
    // When the path is not below the base, the call returns false but still fills the text with
    // the full path.
    EXPECT_FALSE(VFilePath(VString("Root:A:b:f"), FPS_COLON).GetRelativePath(otherCase, text));
    EXPECT_EQ(U8(text), "Root:A:b:f");
    // This name is the single character U+00E9, while the one below is "e" followed by the
    // combining accent U+0301. They look alike but differ in their units.
    const VFilePath composed(Text("Root:\xC3\xA9:"), FPS_COLON);
    EXPECT_FALSE(VFilePath(Text("Root:e\xCC\x81:f"), FPS_COLON).IsChildOf(composed));

    // A sibling whose name begins like the folder's is no child.
    EXPECT_FALSE(VFilePath(VString("Root:ab:f"), FPS_COLON).IsChildOf(base));
    // The POSIX variant falls back to the full path in the same way, here "/x/f".
    EXPECT_FALSE(VFilePath(VString("Root:x:f"), FPS_COLON).GetRelativePosixPath(base, text));
    EXPECT_EQ(U8(text), "/x/f");
}

TEST(VFilePath, EditsKeepTheKindOfThePath)
{
    VFilePath path(VString("Root:a:f.txt"), FPS_COLON);
    // An empty extension removes the dot as well, leaving "f" and not "f.".
    EXPECT_TRUE(path.SetExtension(VString("")));
    EXPECT_EQ(PathText(path), "Root:a:f");
    EXPECT_TRUE(path.SetExtension(VString("md")));
    EXPECT_EQ(PathText(path), "Root:a:f.md");
    // With no style given, the text is read as colon text. The dot already at the end is reused,
    // so the result is "f.md" and not "f..md".
    path.FromFullPath(VString("Root:a:f."));
    EXPECT_TRUE(path.SetExtension(VString("md")));
    EXPECT_EQ(PathText(path), "Root:a:f.md");
    // The dot belongs to the folder name, so the extension has to be added to "f" and "a.b" stays
    // whole.
    path.FromFullPath(VString("Root:a.b:f"));
    EXPECT_TRUE(path.SetExtension(VString("c")));
    EXPECT_EQ(PathText(path), "Root:a.b:f.c");
    path.FromFullPath(VString("Root:a:"));
    EXPECT_TRUE(path.SetExtension(VString("md"))); // after the colon: a file ".md"
    EXPECT_EQ(PathText(path), "Root:a:.md");
    VFilePath invalid;
    EXPECT_FALSE(invalid.SetExtension(VString("md"))); // an invalid path stays invalid
    EXPECT_EQ(PathText(invalid), ".md");

    path.FromFullPath(VString("Root:a:f.txt"));
    // With false the new name replaces only the part before the extension, so "f.txt" becomes
    // "g.txt". Without it the whole name is replaced, as the next call shows.
    EXPECT_TRUE(path.SetFileName(VString("g"), false));
    EXPECT_EQ(PathText(path), "Root:a:g.txt");
    EXPECT_TRUE(path.SetFileName(VString("h.md")));
    EXPECT_EQ(PathText(path), "Root:a:h.md");
    // SetName replaces the whole last name, extension included. A file stays a file, and a folder
    // keeps its closing colon, as with "Root:a:x:" below.
    EXPECT_TRUE(path.SetName(VString("x")));
    EXPECT_EQ(PathText(path), "Root:a:x");
    path.FromFullPath(VString("Root:a:b:"));
    EXPECT_TRUE(path.SetName(VString("x")));
    EXPECT_EQ(PathText(path), "Root:a:x:");
    path.FromFullPath(VString("Root:a:b.app:"));
    EXPECT_TRUE(path.SetFolderName(VString("c"), false));
    EXPECT_EQ(PathText(path), "Root:a:c.app:");
    EXPECT_FALSE(VFilePath(VString("Root:a:f"), FPS_COLON).SetFolderName(VString("c")));
    path.FromFullPath(VString("Root:a:"));
    // On a folder path there is no file name to replace, so the name is added inside the folder.
    EXPECT_TRUE(path.SetFileName(VString("f")));
    EXPECT_EQ(PathText(path), "Root:a:f");

    path.FromFullPath(VString("Root:a:"));
    // These methods change the path itself and return it, so calls can be chained and each line
    // below starts from the result of the one before.
    EXPECT_EQ(PathText(path.ToSubFolder(VString("b")).ToSubFile(VString("f"))), "Root:a:b:f");
    EXPECT_EQ(PathText(path.ToSubFolder(VString("c"))), "Root:a:b:f"); // a file has no sub-folder
    EXPECT_EQ(PathText(path.ToFolder()), "Root:a:b:");
    // The path is a folder already, so a second call changes nothing.
    EXPECT_EQ(PathText(path.ToFolder()), "Root:a:b:");
    EXPECT_EQ(PathText(path.ToParent().ToParent()), "Root:");
    // The path is at "Root:" by now; a step above the volume empties it.
    EXPECT_FALSE(path.ToParent().IsValid());
    EXPECT_TRUE(path.IsEmpty());
}

TEST(VFilePath, RefusesNamesThatLeaveTheirFolder)
{
    // A name holding ":" or U+0000, or that is "." or "..", or is empty,
    // empties the path instead of making it name something else.
    const std::vector<std::string> names = {"::etc:passwd", "a:b", ":", std::string("a\0b", 3), ".", "..", ""};
    const VFilePath folder(VString("Root:srv:data:"), FPS_COLON);
    const VFilePath file(VString("Root:srv:data:f.txt"), FPS_COLON);
    for (const std::string& name : names) {
        const VString text = Text(name);
        std::vector<VFilePath> results;
        // The edit runs on a temporary copy of the folder, and push_back copies the result before
        // that temporary is gone.
        results.push_back(VFilePath(folder).ToSubFolder(text));
        results.push_back(VFilePath(folder).ToSubFile(text));
        VFilePath edited(folder);
        EXPECT_FALSE(edited.SetName(text)) << name;
        results.push_back(edited);
        edited = file;
        EXPECT_FALSE(edited.SetName(text)) << name;
        results.push_back(edited);
        edited = file;
        EXPECT_FALSE(edited.SetFileName(text, false)) << name;
        results.push_back(edited);
        edited = folder;
        EXPECT_FALSE(edited.SetFolderName(text)) << name;
        results.push_back(edited);
        // An empty extension is a valid request to remove the current one, so only the other names
        // have to be refused.
        if (!name.empty()) {
            edited = file;
            EXPECT_FALSE(edited.SetExtension(text)) << name;
            results.push_back(edited);
        }
        for (const VFilePath& result : results) {
            EXPECT_FALSE(result.IsValid()) << name;
            EXPECT_TRUE(result.IsEmpty()) << name;
            // An emptied path must not pass as something inside the folder either.
            EXPECT_FALSE(result.IsChildOf(folder)) << name;
        }
    }
    // Names with "/", spaces and dots inside are names.
    VFilePath path(folder);
    EXPECT_TRUE(path.ToSubFile(VString("a/b ..c")).IsValid());
    EXPECT_EQ(Posix(path), "/srv/data/a:b ..c");
}

TEST(VFilePath, RemoveBlanksRevalidates)
{
    // Blanks go from both ends of each name, while the one inside "a b" stays.
    VFilePath path(VString(" Root : a b : f.txt "), FPS_COLON);
    EXPECT_TRUE(path.RemoveBlanks());
    EXPECT_EQ(PathText(path), "Root:a b:f.txt");
    path.FromFullPath(VString("Root:a: :b"));
    EXPECT_FALSE(path.RemoveBlanks()); // "a::b" would step up
    EXPECT_FALSE(path.IsValid());
    // With its blanks " .. " is an ordinary name. Without them it is "..", so the path has to be
    // checked again after the removal.
    path.FromFullPath(VString("Root:a: .. :b"));
    EXPECT_FALSE(path.RemoveBlanks());
}

TEST(VFilePath, ColonToPosixToColonKeepsEveryName)
{
    const std::vector<std::string> paths = {
        "Root:",
        "Root:a b:c d.txt",
        "Root:a/b:c/",                       // "/" in a name is ":" in POSIX
        "Root:\xC3\xA9t\xC3\xA9:\xE6\x97\xA5\xE6\x9C\xAC:",
        "Root:e\xCC\x81t\xC3\xA9:f",         // decomposed and composed side by side
        "Root:\xF0\x9F\x98\x80:..a:a..:.b",  // a character above U+FFFF, dots inside names
        "Root:tab\there:",
    };
    for (const std::string& colon : paths) {
        const VFilePath path(Text(colon), FPS_COLON);
        ASSERT_TRUE(path.IsValid()) << colon;
        VString posix;
        path.GetPosixPath(posix);
        // Goes from colon text to POSIX and back, and the result must match the input byte for
        // byte, so any change of case or composition would show.
        const VFilePath back(posix, FPS_POSIX);
        EXPECT_TRUE(back.IsValid()) << colon;
        EXPECT_EQ(PathText(back), colon) << U8(posix);
    }
    // The exchange works both ways at once: "/" inside a name becomes ":", while the separating
    // ":" becomes "/".
    EXPECT_EQ(Posix(VFilePath(VString("Root:a/b:c/"), FPS_COLON)), "/a:b/c:");
    // Another volume goes below /Volumes/.
    EXPECT_EQ(Posix(VFilePath(VString("Disk:a:"), FPS_COLON)), "/Volumes/Disk/a/");
}

TEST(VFilePath, CopiesAndDumps)
{
    const VFilePath path(VString("Root:a:f"), FPS_COLON);
    VFilePath copy;
    EXPECT_TRUE(copy.FromFilePath(path));
    EXPECT_EQ(PathText(copy), "Root:a:f");
    copy.Clear();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_TRUE(copy.IsEmpty());
    VString dump;
    // Dumps the source after the copy was cleared, which also shows that clearing the copy left
    // the source alone.
    path.DebugDump(dump);
    EXPECT_EQ(U8(dump), "Root:a:f");
}

} // namespace
} // namespace qurn
