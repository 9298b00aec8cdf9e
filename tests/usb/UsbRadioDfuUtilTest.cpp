// dfu-util, an independent DFU host, against the emulated USB radio: its word that the radio is a
// DFU 1.1 / DfuSe device (string descriptors, the memory layout in the alternate setting's name,
// set-address, erase, uploads that end at a segment's end).
#include "UsbRadioSupport.h"

#include "catalogue/RadioInfo.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

#define SKIP_WITHOUT_DFU_UTIL()                                                                    \
    if (const QString why = UsbRadioUnavailable(); !why.isEmpty())                                 \
        GTEST_SKIP() << why.toStdString();                                                         \
    if (DfuUtil().isEmpty())                                                                       \
    GTEST_SKIP() << "dfu-util is not installed (scripts/install-deps.sh installs it)"

QString DfuUtil() {
    return QStandardPaths::findExecutable(QStringLiteral("dfu-util"));
}

SimRadioImage SmallImage() {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr1;
    o.folders = 1;
    o.recordings = 2;
    SimRadioImage image;
    QString error;
    EXPECT_TRUE(BuildRadioImage(o, image, &error)) << error.toStdString();
    return image;
}

QByteArray Memory(const SimRadioImage& image, uint32_t address, size_t count) {
    QByteArray bytes(qsizetype(count), '\0');
    image.Read(address, reinterpret_cast<uint8_t*>(bytes.data()), count);
    return bytes;
}

} // namespace

TEST(UsbRadioDfuUtil, ListsTheRadioWithItsMemoryLayoutAndSerialNumber) {
    SKIP_WITHOUT_DFU_UTIL();
    TestHome home;
    const SimRadioImage image = SmallImage();
    QString error;
    ASSERT_TRUE(image.Save(home.File("image"), &error)) << error.toStdString();
    const ProcessRun run = RunProgram(DfuUtil(), {"-l"}, {home.File("image")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString serial = RadioInfo::GetSerialNumber(image.InfoBlock());
    ASSERT_FALSE(serial.isEmpty());
    // Both settings, each naming the memory: the data area of this chained-scheme model (503
    // sectors of 4 KiB clusters), and the sectors of the index and the table.
    for (const char* alt : {"alt=0", "alt=1"}) {
        const QStringList lines =
            run.out.split('\n').filter("Found DFU: [0483:df11]").filter(QLatin1String(alt) + ',');
        ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
        EXPECT_TRUE(lines[0].contains("name=\"@Radio Memory /0x01000000/503*064Kg/0x08000000/"
                                      "02*064Kg\""))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains("serial=\"" + serial + "\"")) << lines[0].toStdString();
    }
}

TEST(UsbRadioDfuUtil, UploadsGiveTheImagesBytesAndADownloadIsReadBack) {
    SKIP_WITHOUT_DFU_UTIL();
    TestHome home;
    const SimRadioImage image = SmallImage();
    QString error;
    ASSERT_TRUE(image.Save(home.File("image"), &error)) << error.toStdString();
    const struct {
        QString where;
        uint32_t address;
        size_t count;
    } rows[] = {
        {"0x08000000:8192", 0x08000000, 8192},  // the folder index
        {"0x08010000:3000", 0x08010000, 3000},  // part of the cluster table, a short last block
        {"0x08000000", 0x08000000, 128 * 1024}, // a whole segment: up to its end
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where.toStdString());
        const QString out = home.File("upload-" + QString(row.where).replace(':', '-') + ".bin");
        const ProcessRun run =
            RunProgram(DfuUtil(), {"-a", "1", "-s", row.where, "-U", out}, {home.File("image")});
        ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(ReadAll(out), Memory(image, row.address, row.count));
    }

    // Erased, written and read back through DfuSe's commands in one run of the radio.
    QByteArray data(3000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    home.WriteFile("in.bin", data);
    const QString script = QStringLiteral("'%1' -a 1 -s 0x08000000 -D '%2' && "
                                          "'%1' -a 1 -s 0x08000000:3000 -U '%3'")
                               .arg(DfuUtil(), home.File("in.bin"), home.File("back.bin"));
    const ProcessRun both = RunProgram("/bin/sh", {"-c", script}, {home.File("image")});
    ASSERT_EQ(both.status, 0) << both.out.toStdString() << both.err.toStdString();
    EXPECT_EQ(ReadAll(home.File("back.bin")), data);
}
