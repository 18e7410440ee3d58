#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/shell_state.h"
#include "executable_image.h"
#include "fake_platform.h"
#include "net/update.h"
#include "version.h"

TEST(UpdateVersion, ComparesTripletsAfterTheScan) {
    static const struct {
        const char* document;
        bool newer;
    } cases[] = {
        {"1.4.2", true},    {"1.5", true},      {"2.0.0", true},  {"1.10.0", true},
        {"1.4.1", false},   {"1.4", false},     {"1.4.1.9", false}, {"1.3.9", false},
        {"0.9.99", false},  {"2", false},       {"x.y", false},   {"4294967296.0", true},
    };
    Version current;
    // ASSERT, because the rows below mean nothing if the version they are compared with did not
    // parse.
    ASSERT_TRUE(ParseVersion("1.4.1", current));
    for (const auto& c : cases) {
        Version candidate;
        const bool parsed = ParseVersion(c.document, candidate);
        EXPECT_EQ(parsed && IsNewerVersion(candidate, current), c.newer) << c.document;
    }
}

namespace {

const std::u16string OwnPath = u"C:\\Games\\Harrowmark\\overlay.exe";
// Both copies are the full own path with a suffix, so they stay in the same folder and the swap
// needs no copying between volumes.
const std::u16string OldCopy = OwnPath + u".old";
const std::u16string NewCopy = OwnPath + u".new";
// Not the real hash of Release(): the fake answers Sha256Hex with Fake.sha256, so a test decides
// by assignment whether the digest matches.
const std::string Digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The running program is this build's version; the releases offered are the
// patches after it (so the tests hold whatever project(VERSION) says).
constexpr int Built[] = {OVERLAY_VERSION_NUMBERS};
std::string Patch(int later) {
    return std::to_string(Built[0]) + "." + std::to_string(Built[1]) + "." + std::to_string(Built[2] + later);
}
const std::string Current = Patch(0), Next = Patch(1), AfterNext = Patch(2);
std::string Image(int later, size_t size = 102400) { return ExecutableImage(Built[0], Built[1], Built[2] + later, size); }

// The release the document offers: the next patch inside, unless said otherwise.
std::string Release(size_t size = 102400) { return Image(1, size); }

}  // namespace

class CheckForUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFake();
        ServerHost = u"voice.example";
        Fake.files[OwnPath] = "running release";
        Fake.sha256 = Digest;
        Manifest(Next, Digest);
        Fake.https[{ServerHost, UpdateDownloadPath}] = {true, Release()};
    }
    void Manifest(const std::string& version, const std::string& digest) {
        Fake.https[{ServerHost, UpdateManifestPath}] = {
            true, R"({"version":")" + version + R"(","sha256":")" + digest + R"("})"};
    }
    bool Downloaded() const {
        return !FakeCallsStartingWith("HttpsGet(voice.example, /downloads/Quarrystone-VoiceOverlay.exe").empty();
    }
    PlatformHandle mutex = reinterpret_cast<PlatformHandle>(0x40);
};

TEST_F(CheckForUpdateTest, SwapsInTheVerifiedReleaseAndStartsIt) {
    EXPECT_TRUE(CheckForUpdate(mutex, u"--url=x --verbose"));
    EXPECT_EQ(Fake.files[OwnPath], Release());
    EXPECT_EQ(Fake.files[OldCopy], "running release");
    EXPECT_EQ(Fake.files.count(NewCopy), 0u);
    // The order is the point. The old copy goes before the manifest is even fetched, and nothing
    // is written until the digest has been computed. Windows lets a running executable be renamed
    // but not overwritten, so it is moved aside before the new copy takes its name. The mutex is
    // closed before the new process starts, so that process does not find it still held by this
    // one.
    const std::vector<std::string> expected = {
        "OwnExecutablePath",
        "ClearReadOnly(C:\\Games\\Harrowmark\\overlay.exe.old)",
        "RemoveFile(C:\\Games\\Harrowmark\\overlay.exe.old)",
        "HttpsGet(voice.example, /downloads/overlay_version.json, 65536)",
        "HttpsGet(voice.example, /downloads/Quarrystone-VoiceOverlay.exe, 33554432)",
        "Sha256Hex(102400 bytes)",
        "WriteWholeFile(C:\\Games\\Harrowmark\\overlay.exe.new)",
        "MoveFileReplacing(C:\\Games\\Harrowmark\\overlay.exe, C:\\Games\\Harrowmark\\overlay.exe.old)",
        "ReplaceFileDurably(C:\\Games\\Harrowmark\\overlay.exe.new, C:\\Games\\Harrowmark\\overlay.exe)",
        "CloseInstanceMutex(0x40)",
        "StartProcess(C:\\Games\\Harrowmark\\overlay.exe, \"C:\\Games\\Harrowmark\\overlay.exe\" --url=x --verbose)",
    };
    EXPECT_EQ(Fake.calls, expected);
}

TEST_F(CheckForUpdateTest, PassesNoArgumentsWhenThereAreNone) {
    for (const char16_t* commandLine : {static_cast<const char16_t*>(nullptr), u""}) {
        SetUp();
        // By then the files have been swapped, so a failed start does not turn the result into
        // false.
        Fake.startProcessOk = false;  // the update has happened all the same
        EXPECT_TRUE(CheckForUpdate(nullptr, commandLine));
        EXPECT_TRUE(FakeCallsStartingWith("CloseInstanceMutex").empty());
        // The quoted path stands alone, with no space after it.
        EXPECT_EQ(FakeCallsStartingWith("StartProcess").back(),
                  "StartProcess(C:\\Games\\Harrowmark\\overlay.exe, \"C:\\Games\\Harrowmark\\overlay.exe\")");
    }
}

TEST_F(CheckForUpdateTest, ChecksTheManifestBeforeAnyDownload) {
    static const struct {
        std::string version;
        std::string digest;
        bool downloads;
    } cases[] = {
        {Next, Digest, true},
        {Next, Digest.substr(0, 63), false},
        {Next, Digest + "0", false},
        {"", Digest, false},
        {Current, Digest, false},
        {"2", Digest, false},
    };
    for (const auto& c : cases) {
        SetUp();
        Manifest(c.version, c.digest);
        CheckForUpdate(mutex, nullptr);
        EXPECT_EQ(Downloaded(), c.downloads) << c.version << " " << c.digest.size();
    }
}

TEST_F(CheckForUpdateTest, MatchesTheDigestIgnoringCase) {
    std::string upper = Digest;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    Manifest(Next, upper);
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr));
}

TEST_F(CheckForUpdateTest, EveryFailureLeavesTheDiskAsItWas) {
    static const struct {
        const char* name;
        void (*arrange)(CheckForUpdateTest&);
    } cases[] = {
        {"no manifest", [](CheckForUpdateTest&) { Fake.https.erase({ServerHost, UpdateManifestPath}); }},
        {"no release", [](CheckForUpdateTest&) { Fake.https[{ServerHost, UpdateDownloadPath}] = {false, ""}; }},
        {"short release", [](CheckForUpdateTest&) { Fake.https[{ServerHost, UpdateDownloadPath}] = {true, Release(102399)}; }},
        {"not MZ", [](CheckForUpdateTest&) {
             std::string release = Release();
             release[1] = 'X';
             Fake.https[{ServerHost, UpdateDownloadPath}] = {true, release};
         }},
        {"digest differs", [](CheckForUpdateTest&) { Fake.sha256 = std::string(64, 'f'); }},
        // A file that is not the version offered would be offered again at
        // its own start: an update at every start.
        {"release is the running version", [](CheckForUpdateTest&) {
             Fake.https[{ServerHost, UpdateDownloadPath}] = {true, Image(0)};
         }},
        {"release is a later version", [](CheckForUpdateTest&) {
             Fake.https[{ServerHost, UpdateDownloadPath}] = {true, Image(2)};
         }},
        {"release has no version resource", [](CheckForUpdateTest&) {
             std::string release = Release();
             release[ImageFixedFileInfo] ^= 1;
             Fake.https[{ServerHost, UpdateDownloadPath}] = {true, release};
         }},
        {"hash provider fails", [](CheckForUpdateTest&) { Fake.sha256.clear(); }},
        {"new copy not created", [](CheckForUpdateTest&) { Fake.uncreatable.insert(NewCopy); }},
        {"short write", [](CheckForUpdateTest&) { Fake.incompleteWrites.insert(NewCopy); }},
        {"running exe can't move", [](CheckForUpdateTest&) { Fake.moveFailsFrom.insert(OwnPath); }},
        {"new copy can't move", [](CheckForUpdateTest&) { Fake.moveFailsFrom.insert(NewCopy); }},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange(*this);
        const auto before = Fake.files;
        EXPECT_FALSE(CheckForUpdate(mutex, u"--x")) << c.name;
        EXPECT_TRUE(Fake.files == before) << c.name;
        EXPECT_TRUE(FakeCallsStartingWith("StartProcess").empty()) << c.name;
        EXPECT_TRUE(FakeCallsStartingWith("CloseInstanceMutex").empty()) << c.name;
    }
}

TEST_F(CheckForUpdateTest, AReadOnlyOldCopyNeverBlocksAnUpdate) {
    // A read-only executable: its attribute goes with it to the old copy,
    // which the next start removes all the same.
    Fake.readOnly.insert(OwnPath);
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr));
    // The attribute has moved with the file: the old copy is read-only and the newly installed
    // release is not.
    EXPECT_EQ(Fake.readOnly, std::set<std::u16string>{OldCopy});
    Fake.https.clear();  // the next start finds no newer release
    EXPECT_FALSE(CheckForUpdate(mutex, nullptr));
    // The clean-up happens although this run fetched no manifest and returned false.
    EXPECT_EQ(Fake.files.count(OldCopy), 0u);

    // A read-only old copy that the start couldn't remove (its process was
    // still ending) is replaced by the swap.
    SetUp();
    Fake.files[OldCopy] = "an earlier release";
    Fake.readOnly.insert(OldCopy);
    // The removal at the start fails here, so the old copy is still in place when the running
    // executable is moved onto its name.
    Fake.removeFails.insert(OldCopy);
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr));
    EXPECT_EQ(Fake.files[OldCopy], "running release");
    EXPECT_EQ(Fake.files[OwnPath], Release());
}

TEST_F(CheckForUpdateTest, TheOfferedVersionIsReadAsTheResourceSpellsIt) {
    // Two numbers ("1.5") are the third one 0 (1.5.0), as a resource of 1.5.0.0 holds it.
    Manifest(std::to_string(Built[0]) + "." + std::to_string(Built[1] + 1), Digest);
    Fake.https[{ServerHost, UpdateDownloadPath}] = {true, ExecutableImage(Built[0], Built[1] + 1, 0)};
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr));
}

// With the 102399-byte row above, this pins the limit: 102400 bytes pass, one byte less does not.
TEST_F(CheckForUpdateTest, ReleasesOfExactlyTheSmallestSizeAreInstalled) {
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr));  // SetUp's release is 102400 bytes
}

TEST_F(CheckForUpdateTest, DoesNothingWithoutAUsableOwnPath) {
    Fake.ownPath.clear();
    EXPECT_FALSE(CheckForUpdate(mutex, nullptr));
    // The names of the old and new copies derive from the own path, so without it there is nothing
    // to clean up and no request is made.
    EXPECT_EQ(Fake.calls, std::vector<std::string>{"OwnExecutablePath"});
}

namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        // Without the cast a byte such as 0xAB could be negative where char is signed and would
        // index before the table. 0x5A gives '5', then 'a'.
        hex += digits[static_cast<uint8_t>(byte) >> 4];
        hex += digits[static_cast<uint8_t>(byte) & 0x0F];
    }
    return hex;
}

// An uncompressed P-256 point: the byte 04, then two 32-byte coordinates, 65 bytes or 130 hex
// digits in all. The coordinates are filler, since the fake looks keys up and does no arithmetic.
const std::string PublisherKey = std::string(1, '\x04') + std::string(64, '\x5A');
const std::string OtherKey = std::string(1, '\x04') + std::string(64, '\x3C');
// A P-256 signature as two 32-byte numbers, 128 hex digits in the manifest.
const std::string Signature(64, '\x11');
const std::string OtherSignature(64, '\x22');

}  // namespace

// With the publisher's key set, a document counts only when that key signed
// its version and digest; the platform's check is the fake's table.
class SignedUpdateTest : public CheckForUpdateTest {
protected:
    void SetUp() override {
        CheckForUpdateTest::SetUp();
        Fake.validSignatures.insert({PublisherKey, Next + "\n" + Digest, Signature});
        Fake.validSignatures.insert({PublisherKey, AfterNext + "\n" + Digest, OtherSignature});
        Signed(Next, Digest, Hex(Signature));
    }
    void Signed(const std::string& version, const std::string& digest, const std::string& signature) {
        Fake.https[{ServerHost, UpdateManifestPath}] = {
            true, R"({"version":")" + version + R"(","sha256":")" + digest + R"(","signature":")" + signature + R"("})"};
    }
};

TEST_F(SignedUpdateTest, ADocumentThePublisherSignedIsInstalled) {
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr, Hex(PublisherKey)));
    EXPECT_EQ(Fake.files[OwnPath], Release());
    EXPECT_EQ(FakeCallsStartingWith("VerifyP256Signature"),
              std::vector<std::string>{"VerifyP256Signature(65 bytes, " + Next + "|" + Digest + ", 64 bytes)"});
    // The key constant and the signature in either letter case; the digest
    // is signed in lower case, whatever case the document spells it in.
    std::string upperKey = Hex(PublisherKey), upperDigest = Digest, upperSignature = Hex(Signature);
    for (std::string* text : {&upperKey, &upperDigest, &upperSignature})
        for (char& ch : *text) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    SetUp();
    Signed(Next, upperDigest, upperSignature);
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr, upperKey));
}

TEST_F(SignedUpdateTest, EveryRefusedSignatureLeavesTheDiskAsItWas) {
    static const struct {
        const char* name;
        std::string key;
        std::string version, digest, signature;  // empty signature: the member is missing
        bool verified;                           // whether the platform was asked at all
    } cases[] = {
        {"another publisher's key", Hex(OtherKey), Next, Digest, Hex(Signature), true},
        {"a changed version", Hex(PublisherKey), AfterNext, Digest, Hex(Signature), true},
        {"a changed digest", Hex(PublisherKey), Next, std::string(64, 'e'), Hex(Signature), true},
        {"the signature of another document", Hex(PublisherKey), Next, Digest, Hex(OtherSignature), true},
        {"no signature", Hex(PublisherKey), Next, Digest, "", false},
        {"a signature cut by one digit", Hex(PublisherKey), Next, Digest, Hex(Signature).substr(0, 127), false},
        {"a signature one digit too long", Hex(PublisherKey), Next, Digest, Hex(Signature) + "0", false},
        {"a signature that is not hexadecimal", Hex(PublisherKey), Next, Digest,
         "zz" + Hex(Signature).substr(2), false},
        {"a key constant one byte short", Hex(PublisherKey).substr(0, 128), Next, Digest, Hex(Signature), false},
        {"a key constant one byte long", Hex(PublisherKey) + "00", Next, Digest, Hex(Signature), false},
        {"a key constant not an uncompressed point", "05" + Hex(PublisherKey).substr(2), Next, Digest,
         Hex(Signature), false},
        {"a key constant that is not hexadecimal", "04" + std::string(128, 'g'), Next, Digest, Hex(Signature),
         false},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.signature.empty())
            Manifest(c.version, c.digest);
        else
            Signed(c.version, c.digest, c.signature);
        if (c.version == AfterNext) Fake.https[{ServerHost, UpdateDownloadPath}] = {true, Image(2)};
        const auto before = Fake.files;
        EXPECT_FALSE(CheckForUpdate(mutex, nullptr, c.key)) << c.name;
        EXPECT_TRUE(Fake.files == before) << c.name;
        EXPECT_FALSE(Downloaded()) << c.name;
        EXPECT_EQ(FakeCallsStartingWith("VerifyP256Signature").size(), c.verified ? 1u : 0u) << c.name;
    }
}

TEST_F(SignedUpdateTest, WithoutAKeyNoSignatureIsAskedFor) {
    Manifest(Next, Digest);
    EXPECT_TRUE(CheckForUpdate(mutex, nullptr, ""));
    EXPECT_TRUE(FakeCallsStartingWith("VerifyP256Signature").empty());
}

namespace {

const std::string ThirdKey = std::string(1, '\x04') + std::string(64, '\x77');
const std::string SignatureByOther(64, '\x33');
const std::string SignatureByThird(64, '\x44');

std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return text;
}

}  // namespace

// Keys as a list, signatures as a list: a build takes a document when any of
// its keys verifies any of the document's signatures. The rows follow a key
// rotation: 1.4.1 trusts A; 1.4.2 trusts A and B and is signed by both; 1.4.3
// trusts B alone, still signed by both; 1.4.4 is signed by B alone.
TEST_F(SignedUpdateTest, AnyBuiltInKeyMayVerifyAnyOfTheSignatures) {
    const std::string A = Hex(PublisherKey), B = Hex(OtherKey), C = Hex(ThirdKey);
    const std::string byA = Hex(Signature), byB = Hex(SignatureByOther), byC = Hex(SignatureByThird);
    static const std::string Garbage = std::string(128, 'z');
    const struct {
        const char* name;
        std::string keys;
        std::string members;  // the document's signature members, as JSON
        bool installed;
    } cases[] = {
        {"1.4.1 (A) takes 1.4.2 (A and B)", A, R"("signature":")" + byA + R"(","signatures":[")" + byA + R"(",")" + byB + R"("])", true},
        {"1.4.2 (A, B) takes 1.4.4 (B)", A + " " + B, R"("signature":")" + byB + R"(","signatures":[")" + byB + R"("])", true},
        {"1.4.3 (B) takes 1.4.3's own kind (A and B)", B, R"("signature":")" + byA + R"(","signatures":[")" + byA + R"(",")" + byB + R"("])", true},
        {"1.4.3 (B) takes 1.4.4 (B)", B, R"("signatures":[")" + byB + R"("])", true},
        {"1.4.1 (A) refuses 1.4.4 (B)", A, R"("signature":")" + byB + R"(","signatures":[")" + byB + R"("])", false},
        {"a document of the single signature only", A, R"("signature":")" + byA + R"(")", true},
        {"the list only", A, R"("signatures":[")" + byA + R"("])", true},
        {"the list, blanks around its parts", B, R"("signatures" : [ ")" + byA + R"(" ,
            ")" + byB + R"(" ])", true},
        {"the signature in upper case", B, R"("signatures":[")" + Upper(byB) + R"("])", true},
        {"a malformed entry before the good one", A, R"("signatures":[")" + Garbage + R"(",")" + byA + R"("])", true},
        {"an entry cut by a digit before the good one", A, R"("signatures":[")" + byB.substr(1) + R"(",")" + byA + R"("])", true},
        {"only a key nobody trusts signed", A + " " + B, R"("signature":")" + byC + R"(","signatures":[")" + byC + R"("])", false},
        {"the third key trusted too", A + " " + C, R"("signatures":[")" + byC + R"("])", true},
        {"the keys with two blanks between", A + "  " + B + " ", R"("signatures":[")" + byB + R"("])", true},
        {"an empty list", A, R"("signatures":[])", false},
        {"the list as a single string", A, R"("signatures":")" + byA + R"(")", false},
        {"the list after a number", A, R"("signatures":[1,")" + byA + R"("])", false},
        // A damaged key constant refuses every document, whatever else the
        // list holds.
        {"one key of the list cut by a digit", A + " " + B.substr(1), R"("signature":")" + byA + R"(")", false},
        {"one key of the list not a point", A + " 05" + B.substr(2), R"("signature":")" + byA + R"(")", false},
        {"a key list of blanks only", "  ", R"("signature":")" + byA + R"(")", false},
    };
    for (const auto& c : cases) {
        SetUp();
        Fake.validSignatures.insert({OtherKey, Next + "\n" + Digest, SignatureByOther});
        Fake.validSignatures.insert({ThirdKey, Next + "\n" + Digest, SignatureByThird});
        Fake.https[{ServerHost, UpdateManifestPath}] = {
            true, R"({"version":")" + Next + R"(","sha256":")" + Digest + R"(",)" + c.members + "}"};
        EXPECT_EQ(CheckForUpdate(mutex, nullptr, c.keys), c.installed) << c.name;
        EXPECT_EQ(Fake.files[OwnPath] == Release(), c.installed) << c.name;
        EXPECT_EQ(Downloaded(), c.installed) << c.name;
    }
}

TEST_F(SignedUpdateTest, EachSignatureIsCheckedOnceWithEachKey) {
    // "signature" repeats the list's first entry: it is not checked twice.
    const std::string members = R"("signature":")" + Hex(OtherSignature) + R"(","signatures":[")" +
                                Hex(OtherSignature) + R"(",")" + Hex(OtherSignature) + R"("])";
    Fake.https[{ServerHost, UpdateManifestPath}] = {
        true, R"({"version":")" + Next + R"(","sha256":")" + Digest + R"(",)" + members + "}"};
    EXPECT_FALSE(CheckForUpdate(mutex, nullptr, Hex(PublisherKey) + " " + Hex(OtherKey)));
    EXPECT_EQ(FakeCallsStartingWith("VerifyP256Signature").size(), 2u);
}
