#include "catalogue/CatalogueImage.h"
#include "catalogue/QvxWriter.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct ReadResult {
    bool opened = false;
    int infoCalls = 0, indexCalls = 0;
    QStringList folders;
    std::vector<QString> entryFolders;
    std::vector<QString> timeNames;
};

ReadResult Read(CatalogueImage& image, const QString& path, int stopAfter = -1) {
    ReadResult r;
    CatalogueImage::ReadHooks hooks;
    hooks.afterInfo = [&] { ++r.infoCalls; };
    hooks.afterIndex = [&] {
        ++r.indexCalls;
        for (uint32_t s : image.FolderListSlots())
            r.folders << image.GetFolderName(s);
    };
    hooks.perEntry = [&](const QString& folder) {
        r.entryFolders.push_back(folder);
        r.timeNames.push_back(image.GetTimeName());
        return stopAfter >= 0 && int(r.entryFolders.size()) >= stopAfter;
    };
    r.opened = image.ReadCatalogueFile(path, hooks);
    return r;
}

} // namespace

TEST(CatalogueFile, FolderListOrderAndInUseRules) {
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo = MakeInfo(false, 2);
    PutSlot(*image, 0, 1, 5, "five");
    PutSlot(*image, 1, 2, 2, "two");
    PutSlot(*image, 2, 0, 2, "unused");     // not in use: first cluster 0
    PutSlot(*image, 3, 513, 1, "too high"); // above the cluster count
    PutSlot(*image, 4, 3, 0, "keyzero");    // key 0 is not listed
    PutSlot(*image, 5, 4, 2, "two-b");      // equal key: slot order
    std::vector<QString> names;
    for (uint32_t s : image->FolderListSlots())
        names.push_back(image->GetFolderName(s));
    EXPECT_EQ(names, (std::vector<QString>{"two", "two-b", "five"}));
}

TEST(CatalogueFile, RoundTripThroughTheWriter) {
    TestHome home;
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo = MakeInfo(false, 4);
    PutSlot(*image, 0, 1, 1, QStringLiteral("九个字的文件夹名字"));
    PutSlot(*image, 1, 2, 2, "second");
    const QString path = home.File("dev.qvx");
    QvxWriter writer;
    ASSERT_TRUE(
        writer.Create(path, image->m_radioInfo, std::span(image->m_folderIndex).first(31040)));
    for (int i = 0; i < 3; ++i) {
        HeaderFields fields;
        fields.start = 0x10000000u + uint32_t(i);
        fields.second = unsigned(i);
        ASSERT_TRUE(writer.AppendEntry(image->Slot(uint32_t(i % 2)), MakeHeader(fields)));
    }
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(QFileInfo(path).size(), 1024 + 31040 + 3 * 96);

    auto back = std::make_unique<CatalogueImage>();
    const ReadResult r = Read(*back, path);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.folders, QStringList({QStringLiteral("九个字的文件夹名字"), "second"}));
    EXPECT_EQ(r.entryFolders, (std::vector<QString>{QStringLiteral("九个字的文件夹名字"), "second",
                                                    QStringLiteral("九个字的文件夹名字")}));
    EXPECT_EQ(r.timeNames[2], "20171018143502");
    EXPECT_EQ(back->m_strDataDir, home.Path());
    // The saved entry of a nine-unit name ends in zero bytes.
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes.mid(1024 + 31040 + 18, 14), QByteArray(14, '\0'));
}

// A folder whose name the radio left blank (0xFFFF or 0x0000 first) is exported under the name
// the slot reads as, the empty one; reading the entry back must give that same name, or the
// recording's file would be looked for in a folder that does not exist.
TEST(CatalogueFile, BlankFolderNamesReadBackEmpty) {
    TestHome home;
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo = MakeInfo(false, 2);
    PutSlot(*image, 0, 1, 1, "x");
    PutSlot(*image, 1, 2, 2, "y");
    std::fill_n(image->m_folderIndex.begin() + 14, 18, uint8_t(0xFF));      // erased name
    std::fill_n(image->m_folderIndex.begin() + 32 + 14, 18, uint8_t(0x00)); // zeroed name
    image->m_folderIndex[32 + 16] = 'z';                                    // after a NUL
    ASSERT_EQ(image->GetFolderName(0), QString());
    ASSERT_EQ(image->GetFolderName(1), QString());
    const QString path = home.File("dev.qvx");
    QvxWriter writer;
    ASSERT_TRUE(
        writer.Create(path, image->m_radioInfo, std::span(image->m_folderIndex).first(16384)));
    HeaderFields fields;
    fields.start = 0x10000000u;
    ASSERT_TRUE(writer.AppendEntry(image->Slot(0), MakeHeader(fields)));
    ASSERT_TRUE(writer.AppendEntry(image->Slot(1), MakeHeader(fields)));
    ASSERT_TRUE(writer.Close());

    auto back = std::make_unique<CatalogueImage>();
    const ReadResult r = Read(*back, path);
    EXPECT_EQ(r.entryFolders, (std::vector<QString>{QString(), QString()}));
}

TEST(CatalogueFile, EntryCountingAndShortFiles) {
    TestHome home;
    const auto info = MakeInfo(false, 0);
    QByteArray head(reinterpret_cast<const char*>(info.data()), 1024);
    head += QByteArray(8192, '\xFF');
    const struct {
        int extra;
        size_t entries;
    } rows[] = {{95, 0}, {96 * 3 + 10, 3}, {0, 0}};
    for (const auto& row : rows) {
        home.WriteFile("f.qvx", head + QByteArray(row.extra, '\0'));
        auto image = std::make_unique<CatalogueImage>();
        EXPECT_EQ(Read(*image, home.File("f.qvx")).entryFolders.size(), row.entries) << row.extra;
    }
    // Shorter than the information block: the hooks run with 0xFF where nothing was read.
    home.WriteFile("short.qvx", QByteArray(100, '\x01'));
    auto image = std::make_unique<CatalogueImage>();
    const ReadResult r = Read(*image, home.File("short.qvx"));
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.infoCalls, 1);
    EXPECT_EQ(image->m_radioInfo[100], 0xFF);
    EXPECT_TRUE(r.entryFolders.empty());
}

TEST(CatalogueFile, UnknownModelPassesEntriesFromByte1024) {
    TestHome home;
    const auto info = MakeInfo(false, 5);
    QByteArray bytes(reinterpret_cast<const char*>(info.data()), 1024);
    HeaderFields fields;
    const auto header = MakeHeader(fields);
    bytes += QByteArray(32, '\0') + QByteArray(reinterpret_cast<const char*>(header.data()), 64);
    home.WriteFile("u.qvx", bytes);
    auto image = std::make_unique<CatalogueImage>();
    const ReadResult r = Read(*image, home.File("u.qvx"));
    EXPECT_EQ(r.entryFolders.size(), 1u);
    EXPECT_TRUE(r.folders.isEmpty());
    EXPECT_EQ(r.timeNames[0], ""); // no start range for an unknown type
}

TEST(CatalogueFile, MissingFileCallsNoHookAndStopEndsEarly) {
    TestHome home;
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo[0] = 1;
    const ReadResult missing = Read(*image, home.File("nope/none.qvx"));
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.infoCalls + missing.indexCalls, 0);
    EXPECT_EQ(image->m_radioInfo[0], 0xFF);
    EXPECT_EQ(image->m_strDataDir, home.File("nope"));

    const auto info = MakeInfo(true, 0);
    QByteArray bytes(reinterpret_cast<const char*>(info.data()), 1024);
    bytes += QByteArray(4096, '\xFF') + QByteArray(96 * 10, '\0');
    home.WriteFile("d.qvx", bytes);
    EXPECT_EQ(Read(*image, home.File("d.qvx"), 4).entryFolders.size(), 4u);
}
