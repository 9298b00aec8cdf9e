// quorvane-cli with --radio usb against the emulated USB radio: libusb, the kernel's usbfs
// interface and UsbDfuLibrary run as they do with a real radio.
#include "UsbRadioSupport.h"

#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

#define SKIP_WITHOUT_USB_RADIO()                                                                   \
    if (const QString why = UsbRadioUnavailable(); !why.isEmpty())                                 \
    GTEST_SKIP() << why.toStdString()

QString Cli() {
    return RuntimePath("quorvane-cli");
}

RadioBuildOptions Small(RadioBuildOptions::Model model, int folders = 1, int recordings = 2) {
    RadioBuildOptions o;
    o.model = model;
    o.folders = folders;
    o.recordings = recordings;
    return o;
}

// Every file under dir by its relative path, with its bytes.
std::map<QString, QByteArray> Tree(const QString& dir) {
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(dir).relativeFilePath(path)] = ReadAll(path);
    }
    return files;
}

// The calls of a trace with what differs by nature between two radios left out: the time and
// the device path. transfersOnly: the status waits left out as well, whose requests a strict
// radio answers through its own states (dfuDNBUSY, dfuUPLOAD-IDLE, dfuERROR and back).
QStringList Calls(const QString& traceFile, bool transfersOnly = false) {
    QStringList calls;
    for (const QByteArray& line : ReadAll(traceFile).trimmed().split('\n')) {
        QJsonObject call = QJsonDocument::fromJson(line).object();
        const QString kind = call["call"].toString();
        if (transfersOnly && (kind == "get_status" || kind == "clear_status"))
            continue;
        call.remove("t_us");
        if (call.contains("path"))
            call["path"] = "PATH";
        if (call.contains("devices")) {
            QJsonArray devices;
            for (int i = 0; i < call["devices"].toArray().size(); ++i)
                devices.append("PATH");
            call["devices"] = devices;
        }
        calls << QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact));
    }
    return calls;
}

} // namespace

TEST(UsbRadioCli, InfoExportLogAndClearEqualTheSimulatedRadio) {
    SKIP_WITHOUT_USB_RADIO();
    // Both storage schemes: a chained one (DMR type 1) and an area one (DMR type 2), and a type 4
    // radio for its operation log.
    for (const auto model : {RadioBuildOptions::Model::Dmr1, RadioBuildOptions::Model::Dmr2,
                             RadioBuildOptions::Model::Dmr4}) {
        SCOPED_TRACE(int(model));
        TestHome usbHome, simHome;
        const QString image = usbHome.File("image");
        RadioBuildOptions options = Small(model);
        options.logRecordsPerDay = 5;
        ASSERT_TRUE(WriteRadioImage(options, image));
        const QStringList usb = {"--home", usbHome.Path(), "--radio", "usb"};
        const QStringList sim = {"--home", simHome.Path(), "--radio", "sim:" + image};

        for (const QString& command : {QStringLiteral("info"), QStringLiteral("export")}) {
            const ProcessRun onSim = RunProgram(
                Cli(), sim + QStringList{"--trace", simHome.File(command + ".jsonl"), command});
            ASSERT_EQ(onSim.status, 0) << onSim.err.toStdString();
            // The lenient radio answers as the simulated one does: the same calls one for one.
            // The strict one makes the same transfers; its status waits recover from dfuERROR.
            for (const bool strict : {true, false}) {
                SCOPED_TRACE(strict ? "strict" : "lenient");
                const QString trace = usbHome.File(command + (strict ? "" : "-lenient") + ".jsonl");
                const ProcessRun onUsb =
                    RunProgram(Cli(), usb + QStringList{"--trace", trace, command},
                               strict ? QStringList{image} : QStringList{image, "--lenient"});
                ASSERT_EQ(onUsb.status, 0) << onUsb.err.toStdString();
                // The same lines but for the program directory.
                EXPECT_EQ(QString(onUsb.out).replace(usbHome.Path(), "HOME"),
                          QString(onSim.out).replace(simHome.Path(), "HOME"));
                const QStringList usbCalls = Calls(trace, strict);
                EXPECT_GT(usbCalls.size(), 20);
                EXPECT_EQ(usbCalls, Calls(simHome.File(command + ".jsonl"), strict));
                if (strict) {
                    EXPECT_GT(
                        Calls(trace).filter("\"clear_status\"").size(),
                        Calls(simHome.File(command + ".jsonl")).filter("\"clear_status\"").size());
                }
            }
        }
        // The recordings and the .qvx file are the same bytes.
        const QString device = Lines(RunProgram(Cli(), sim + QStringList{"info"}).out, "device")
                                   .value(0)
                                   .section('\t', 1);
        ASSERT_FALSE(device.isEmpty());
        const auto exported = Tree(usbHome.File(device));
        EXPECT_GE(exported.size(), 3u); // two recordings and the .qvx file
        EXPECT_TRUE(exported == Tree(simHome.File(device)));

        if (model == RadioBuildOptions::Model::Dmr2) {
            // The first recording streamed back to the radio's speaker.
            const QStringList play = {
                "play", device + "/" + device + ".qvx", "--on", "radio", "--rows", "1"};
            QStringList usbPlay = play, simPlay = play;
            usbPlay[1] = usbHome.File(play[1]);
            simPlay[1] = simHome.File(play[1]);
            const ProcessRun onUsb = RunProgram(Cli(), usb + usbPlay, {image});
            ASSERT_EQ(onUsb.status, 0) << onUsb.err.toStdString();
            EXPECT_EQ(Lines(onUsb.out, "1").size(), 1) << onUsb.out.toStdString();
            EXPECT_EQ(onUsb.out, RunProgram(Cli(), sim + simPlay).out);
        }
        if (model == RadioBuildOptions::Model::Dmr4) {
            const ProcessRun log = RunProgram(Cli(), usb + QStringList{"log", "read"}, {image});
            ASSERT_EQ(log.status, 0) << log.err.toStdString();
            EXPECT_EQ(Lines(log.out, "read"), QStringList{"read\t1 days\t5 records"});
            // Pulled out during a read record by record: said so, and what was read is in the
            // file (block reads are below). Each transfer and its wait take 6 control transfers
            // on the strict radio.
            TestHome recordHome("language=english\nrecordpassword=1\n[oplog]\nblockread=0\n");
            const ProcessRun cut = RunProgram(
                Cli(), QStringList{"--home", recordHome.Path(), "--radio", "usb", "log", "read"},
                {image, "--unplug-after", "176"});
            EXPECT_EQ(cut.status, 1);
            EXPECT_TRUE(cut.err.contains("quorvane-cli log read: Reading from the radio failed. "
                                         "The radio was disconnected."))
                << cut.out.toStdString() << cut.err.toStdString();
            EXPECT_EQ(Lines(cut.out, "read"), QStringList{"read\t1 days\t3 records"});
        }
        // Clearing goes through the emulated radio into the image it answers from.
        const ProcessRun cleared = RunProgram(Cli(), usb + QStringList{"clear", "--yes"}, {image});
        ASSERT_EQ(cleared.status, 0) << cleared.err.toStdString();
        EXPECT_EQ(Lines(cleared.out, "cleared").size(), 1);
    }
}

TEST(UsbRadioCli, FaultsOfTheRadioAndTheSystemGiveTheirMessages) {
    SKIP_WITHOUT_USB_RADIO();
    TestHome home;
    const QString image = home.File("image");
    ASSERT_TRUE(WriteRadioImage(Small(RadioBuildOptions::Model::Dmr1), image));
    const QStringList usb = {"--home", home.Path(), "--radio", "usb"};
    const struct {
        QStringList radio;
        QString command;
        QString message;
    } rows[] = {
        // Pulled out during the export, after the handshake's transfers (a transfer and its
        // wait are 6 control transfers on the strict radio: the handshake takes 246).
        {{"--unplug-after", "296"},
         "export",
         "quorvane-cli export: Reading from the radio failed. (The radio was disconnected."},
        {{"--unplug-after", "7"},
         "info",
         "quorvane-cli: Communication with the radio failed. (The radio was disconnected."},
        // The second command download stalls (the strict radio's own stalls come in every
        // status wait and are recovered from).
        {{"--stall-after", "8"}, "info", "quorvane-cli: Communication with the radio failed.\n"},
        {{"--busy"}, "info", "is in use by another program"},
        {{"--no-permission"},
         "info",
         "No permission to use the radio's USB device. Install the "
         "udev rule 70-quorvane-dfu.rules (the package puts it in /usr/lib/udev/rules.d"},
        // A run-time interface that refuses DETACH, and one without the setting the program uses.
        {{"--runtime-mode", "--lenient"},
         "info",
         "quorvane-cli: The radio could not be opened. Check that it is switched on, connected by "
         "USB and that you may use the device. (The radio is not in its USB transfer mode, and it "
         "did not switch to it when asked. Switch the radio to its USB transfer mode (see the "
         "radio's manual), then connect again.)"},
        {{"--one-setting"},
         "info",
         "(The radio's USB transfer interface has no alternate setting 1 (it offers 0), which the "
         "program talks to the radio on: this radio is not one it knows.)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.radio.join(' ').toStdString());
        const ProcessRun run =
            RunProgram(Cli(), usb + QStringList{row.command}, QStringList{image} + row.radio);
        EXPECT_EQ(run.status, 1) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(row.message)) << run.err.toStdString();
    }
    // An export cut short in its second recording lists the first, and leaves no part of the
    // second on disk.
    const ProcessRun cut =
        RunProgram(Cli(), usb + QStringList{"export"}, {image, "--unplug-after", "314"});
    EXPECT_EQ(cut.status, 1);
    const QStringList saved = Lines(cut.out, "saved");
    ASSERT_EQ(saved.size(), 1) << cut.out.toStdString() << cut.err.toStdString();
    const QString file = saved[0].split('\t')[1];
    EXPECT_EQ(QFileInfo(file).size(), 64 + saved[0].split('\t')[2].toLongLong());
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files),
              QStringList{QFileInfo(file).fileName()});

    // Exported whole and converted, then pulled out mid-way through the next export: every WAV
    // file stays, and so does the catalogue.
    const ProcessRun whole = RunProgram(Cli(), usb + QStringList{"export"}, {image});
    ASSERT_EQ(whole.status, 0) << whole.err.toStdString();
    const QString device = QFileInfo(QFileInfo(file).path()).path();
    const QString qvx = device + "/" + QFileInfo(device).fileName() + ".qvx";
    const QByteArray catalogue = ReadAll(qvx);
    QStringList wavs;
    for (const QString& line : Lines(whole.out, "saved")) {
        const QFileInfo recording(line.split('\t')[1]);
        wavs << device + "-WAV/" + recording.dir().dirName() + "/" + recording.fileName() + ".wav";
        QDir().mkpath(QFileInfo(wavs.back()).path());
        QFile wav(wavs.back());
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write("RIFF converted");
    }
    ASSERT_EQ(wavs.size(), 2);
    const ProcessRun unplugged =
        RunProgram(Cli(), usb + QStringList{"export"}, {image, "--unplug-after", "314"});
    EXPECT_EQ(unplugged.status, 1);
    for (const QString& wav : wavs)
        EXPECT_EQ(ReadAll(wav), "RIFF converted") << wav.toStdString();
    EXPECT_EQ(ReadAll(qvx), catalogue);
}

TEST(UsbRadioCli, RadiosThatDifferAreConfiguredDetachedAndOpened) {
    SKIP_WITHOUT_USB_RADIO();
    TestHome home;
    const QString image = home.File("image");
    ASSERT_TRUE(WriteRadioImage(Small(RadioBuildOptions::Model::Dmr1), image));
    const struct {
        QStringList radio;
        int detach; // DETACH requests the radio took
    } rows[] = {
        {{"--unconfigured"}, 0},
        // The DFU interface in the second configuration, active or not yet chosen.
        {{"--second-configuration"}, 0},
        {{"--second-configuration", "--unconfigured"}, 0},
        // In run-time mode: detached, and opened once back in DFU mode.
        {{"--runtime-mode"}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.radio.join(' ').toStdString());
        const QString stats = home.File("stats");
        const ProcessRun run = RunProgram(Cli(), {"--home", home.Path(), "--radio", "usb", "info"},
                                          QStringList{image, "--stats", stats} + row.radio);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(Lines(run.out, "model").size(), 1);
        EXPECT_TRUE(ReadAll(stats).contains(" detach " + QByteArray::number(row.detach) + "\n"))
            << ReadAll(stats).toStdString();
    }
}

TEST(UsbRadioCli, TwoRadiosAreListedAndOneIsChosenByItsPath) {
    SKIP_WITHOUT_USB_RADIO();
    TestHome home;
    RadioBuildOptions first = Small(RadioBuildOptions::Model::Dmr1);
    RadioBuildOptions second = Small(RadioBuildOptions::Model::Dmr3);
    ASSERT_TRUE(WriteRadioImage(first, home.File("first")));
    ASSERT_TRUE(WriteRadioImage(second, home.File("second")));
    const QStringList radios = {home.File("first"), "--second", home.File("second")};
    const QStringList base = {"--home", home.Path(), "--radio"};

    const ProcessRun listed = RunProgram(Cli(), base + QStringList{"usb", "radios"}, radios);
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QStringList lines = Lines(listed.out, "radio");
    ASSERT_EQ(lines.size(), 2) << listed.out.toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(line.section('\t', 2), "dfu");

    // Discovery takes the last one listed; usb:PATH takes the one named (in any letter case).
    auto model = [&](const QString& radio) {
        const ProcessRun info = RunProgram(Cli(), base + QStringList{radio, "info"}, radios);
        EXPECT_EQ(info.status, 0) << info.err.toStdString();
        return Lines(info.out, "model").value(0).section('\t', 1);
    };
    const QString firstPath = lines[0].split('\t')[1], lastPath = lines[1].split('\t')[1];
    EXPECT_EQ(model("usb"), model("usb:" + lastPath));
    EXPECT_NE(model("usb:" + firstPath.toLower()), model("usb:" + lastPath));
    EXPECT_EQ(QSet<QString>({model("usb:" + firstPath), model("usb:" + lastPath)}),
              QSet<QString>({"QV-D150", "QV-D300"}));

    // A path with no radio behind it is an open failure, and listing it alone finds nothing.
    const ProcessRun none =
        RunProgram(Cli(), base + QStringList{"usb:USB-009-9", "radios"}, radios);
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_EQ(none.err, "quorvane-cli radios: no radio is connected\n");
    const ProcessRun runtime = RunProgram(Cli(), base + QStringList{"usb", "radios"},
                                          {home.File("first"), "--runtime-mode"});
    EXPECT_EQ(Lines(runtime.out, "radio").value(0).section('\t', 2), "run-time");
}

TEST(UsbRadioCli, TheLogIsReadInBlocksAndRecordByRecordWhereBlocksFail) {
    SKIP_WITHOUT_USB_RADIO();
    TestHome blocks, records, fallback("language=english\nrecordpassword=1\n"),
        unplugged("language=english\nrecordpassword=1\n");
    records.WriteFile("setting.ini", "[setup]\nlanguage=english\nrecordpassword=1\n"
                                     "[oplog]\nblockread=0\n");
    RadioBuildOptions options = Small(RadioBuildOptions::Model::Dmr4, 2);
    options.logRecordsPerDay = 100;
    const QString image = blocks.File("image");
    ASSERT_TRUE(WriteRadioImage(options, image));
    const QString refusingImage = fallback.File("image");
    {
        SimRadioImage built;
        ASSERT_TRUE(BuildRadioImage(options, built, nullptr));
        built.behaviour.failLogBlocks = true;
        ASSERT_TRUE(built.Save(refusingImage, nullptr));
    }
    // Control transfers of one read, as the emulated radio served them.
    auto read = [&](const TestHome& home, const QString& dir, QStringList faults = {}) {
        const QString stats = home.File("stats.txt");
        const ProcessRun run =
            RunProgram(Cli(), {"--home", home.Path(), "--radio", "usb", "log", "read"},
                       QStringList{dir, "--stats", stats} + faults);
        const long transfers = QString::fromUtf8(ReadAll(stats)).section(' ', 3, 3).toLong();
        return std::pair{run, transfers};
    };
    const auto [byBlock, blockTransfers] = read(blocks, image);
    ASSERT_EQ(byBlock.status, 0) << byBlock.err.toStdString();
    const auto [byRecord, recordTransfers] = read(records, image);
    ASSERT_EQ(byRecord.status, 0) << byRecord.err.toStdString();
    const auto [refused, refusedTransfers] = read(fallback, refusingImage);
    ASSERT_EQ(refused.status, 0) << refused.err.toStdString();
    for (const ProcessRun& run : {byBlock, byRecord, refused})
        EXPECT_EQ(Lines(run.out, "read"), QStringList{"read\t2 days\t200 records"});
    // Said once, only where block reads failed.
    EXPECT_EQ(refused.out.count("record by record") + refused.err.count("record by record"), 1)
        << refused.out.toStdString();
    EXPECT_FALSE((byBlock.out + byBlock.err).contains("record by record"));
    // The same file each way.
    const QString file = Lines(byBlock.out, "file").value(0).section('\t', 1);
    const QString name = QDir(blocks.Path()).relativeFilePath(file);
    EXPECT_EQ(ReadAll(file), ReadAll(records.File(name)));
    EXPECT_EQ(ReadAll(file), ReadAll(fallback.File(name)));
    // The handshake costs the same each way (the benchmark measures the records alone).
    EXPECT_GT(blockTransfers, 0);
    EXPECT_LT(blockTransfers * 3, recordTransfers) << blockTransfers << " " << recordTransfers;
    EXPECT_GT(refusedTransfers, recordTransfers / 2);

    // Pulled out in the middle of a block read: no record-by-record retry, said as an unplug.
    // Cut three blocks before the second day's end: the read ends with those, the wait for idle
    // after them, the end command and its wait (12 transfers).
    const auto [cut, cutTransfers] =
        read(unplugged, image, {"--unplug-after", QString::number(blockTransfers - 15)});
    (void)cutTransfers;
    EXPECT_EQ(cut.status, 1);
    const int cutRecords =
        Lines(cut.out, "read").value(0).section('\t', 2).section(' ', 0, 0).toInt();
    EXPECT_GT(cutRecords, 0);
    EXPECT_LT(cutRecords, 200);
    EXPECT_TRUE(cut.err.contains("The radio was disconnected.")) << cut.err.toStdString();
    EXPECT_FALSE((cut.out + cut.err).contains("record by record"));
}
