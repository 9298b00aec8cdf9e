#include "support/CatalogueFixtures.h"
#include "support/CliRun.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a simulated radio of one folder with two recordings in home; the options that use it,
// or none when it could not be made.
QStringList SmallRadio(const TestHome& home) {
    const QString radio = home.File("radio");
    if (Cli({"make-radio", "--model", "dmr1", "--folders", "1", "--recordings", "2", radio})
            .status != 0)
        return {};
    return {"--home", home.Path(), "--radio", "sim:" + radio};
}

} // namespace

TEST(Cli, MakeRadioInfoExportAndListRoundTrip) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(
        Cli({"make-radio", "--model", "dmr3", "--folders", "2", "--recordings", "5", radio}).status,
        0);
    const CliRun info = Cli({"--home", home.Path(), "--radio", "sim:" + radio, "info"});
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_EQ(Lines(info.out, "folder"), QStringList({"folder\t20240501", "folder\t20240502"}));
    EXPECT_EQ(Lines(info.out, "model"), QStringList({"model\tQV-D300"}));

    const CliRun exported =
        Cli({"--home", home.Path(), "--radio", "sim:" + radio, "export", "--folders", "20240502"});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    EXPECT_EQ(Lines(exported.out, "saved").size(), 5);
    const QString device = Lines(info.out, "device").value(0).section('\t', 1);
    const QString qvx = home.File(device + "/" + device + ".qvx");

    const CliRun all = Cli({"--home", home.Path(), "list", qvx});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    const QStringList records = Lines(all.out, "record");
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0].split('\t').size(), 10); // tag, row number, columns 1 to 8
    EXPECT_EQ(records[0].split('\t')[1], "1");
    EXPECT_EQ(Lines(all.out, "folder"), QStringList({"folder\t20240502"})); // unchecked one marked

    // A DMR identifier typed without its leading zeros finds the same records.
    const QString source = records[0].split('\t')[9];
    QString shortId = source;
    while (shortId.size() > 1 && shortId.startsWith('0'))
        shortId.remove(0, 1);
    ASSERT_LT(shortId.size(), source.size());
    const QStringList bySource =
        Lines(Cli({"--home", home.Path(), "list", qvx, "--source", shortId}).out, "record");
    EXPECT_FALSE(bySource.isEmpty());
    EXPECT_EQ(bySource,
              Lines(Cli({"--home", home.Path(), "list", qvx, "--source", source}).out, "record"));

    const CliRun rx = Cli({"--home", home.Path(), "list", qvx, "--direction", "Transmit"});
    EXPECT_EQ(Lines(rx.out, "record").size(), 2);
    const CliRun time = Cli(
        {"--home", home.Path(), "list", qvx, "--from", "20240502080000", "--to", "20240502080713"});
    EXPECT_EQ(Lines(time.out, "record").size(), 2);
    EXPECT_EQ(Lines(time.out, "record")[1].split('\t')[1], "2"); // renumbered from 1
}

TEST(Cli, ErrorsGiveAClearMessageAndNonZeroStatus) {
    TestHome home;
    const CliRun missing = Cli({"--home", home.Path(), "list", home.File("absent.qvx")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("cannot open")) << missing.err.toStdString();

    const CliRun badTime = Cli({"--home", home.Path(), "list", "x.qvx", "--from", "2024"});
    EXPECT_EQ(badTime.status, 2);
    EXPECT_TRUE(badTime.err.contains("YYYYMMDDhhmmss"));

    QTemporaryDir bare;
    const CliRun noSettings = Cli({"--home", bare.path(), "list", "x.qvx"});
    EXPECT_EQ(noSettings.status, 1);
    EXPECT_TRUE(noSettings.err.contains("Can not find the file setting.ini!"));
    EXPECT_TRUE(noSettings.err.contains(QDir(bare.path()).absolutePath()))
        << noSettings.err.toStdString(); // and says where it looked

    // A file that opens but is no catalogue is refused by name, whatever its extension.
    home.WriteFile("odd.qvx", QByteArray(1500, '\x07'));
    home.WriteFile("notes.txt", "[RadioInfo]\r\nRadioName=X\r\n");
    for (const char* name : {"odd.qvx", "notes.txt"}) {
        const CliRun refused = Cli({"--home", home.Path(), "list", home.File(name)});
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_TRUE(refused.err.contains("is not a catalogue file (.qvx)")) << name;
        EXPECT_TRUE(refused.out.isEmpty()) << name;
    }

    const CliRun badRadio =
        Cli({"--home", home.Path(), "--radio", "sim:" + home.File("none"), "info"});
    EXPECT_EQ(badRadio.status, 1);
    EXPECT_TRUE(badRadio.err.contains("manifest.json"));

    // A USB path is named after "usb:"; a bare "usb:" or another word is refused before any
    // radio is looked for.
    for (const char* radio : {"usb:", "serial"}) {
        const CliRun refused = Cli({"--home", home.Path(), "--radio", radio, "radios"});
        EXPECT_EQ(refused.status, 2) << radio;
        EXPECT_TRUE(refused.err.contains("--radio takes usb, usb:PATH or sim:DIR"))
            << refused.err.toStdString();
    }
}

TEST(Cli, PasswordFromOptionOrTerminal) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(Cli({"make-radio", "--model", "dpmr0", "--password", "4321", radio}).status, 0);
    const QStringList base{"--home", home.Path(), "--radio", "sim:" + radio, "info"};
    EXPECT_EQ(Cli(base + QStringList{"--password", "4321"}).status, 0);
    const CliRun wrong = Cli(base + QStringList{"--password", "1111"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.err.contains("Wrong password"));
    EXPECT_EQ(Cli(base, "4321\n").status, 0);
    EXPECT_EQ(Cli(base).status, 1); // no input: no password given

    // Without a terminal there is no prompt to run into the message.
    const CliRun piped = Cli(base, "1111\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "quorvane-cli: Wrong password.\n");

    // What cannot be a password is refused as such, before the radio is asked.
    for (const char* bad : {"12ab", "123456789", "-1"}) {
        const CliRun option = Cli(base + QStringList{"--password", bad});
        EXPECT_EQ(option.status, 2) << bad;
        EXPECT_EQ(option.err, "quorvane-cli info: --password: the recording password is 1 to 8 "
                              "digits (0-9)\n")
            << bad;
    }
    const CliRun typed = Cli(base, "12ab\n");
    EXPECT_EQ(typed.status, 1);
    EXPECT_EQ(typed.err, "quorvane-cli: the recording password is 1 to 8 digits (0-9)\n");
}

// --direction and --call-type take the English texts or those of the language in use, in any
// case, and refuse anything else with the texts they accept.
TEST(Cli, ListFiltersTakeEnglishOrTheLanguagesTextsInAnyCase) {
    for (const char* language : {"english", "chinese"}) {
        const bool english = QLatin1String(language) == QLatin1String("english");
        TestHome home(QStringLiteral("language=%1\nrecordpassword=1\n").arg(language));
        ASSERT_EQ(Cli({"make-radio", "--model", "dmr3", "--folders", "1", "--recordings", "8",
                       home.File("radio")})
                      .status,
                  0);
        const QStringList radio{"--home", home.Path(), "--radio", "sim:" + home.File("radio")};
        ASSERT_EQ(Cli(radio + QStringList{"export"}).status, 0);
        const QString device =
            Lines(Cli(radio + QStringList{"info"}).out, "device").value(0).section('\t', 1);
        const QStringList list{"--home", home.Path(), "list",
                               home.File(device + "/" + device + ".qvx")};
        const QStringList all = Lines(Cli(list).out, "record");
        ASSERT_EQ(all.size(), 8) << language;

        struct Case {
            const char* option;
            int column;
            QStringList equivalents; // English and Chinese spellings of one text
        };
        const Case cases[] = {
            {"--direction", 6, {"Transmit", "transmit", "TRANSMIT", "发射"}},
            {"--direction", 6, {"Receive", "receive", "接收"}},
            {"--call-type", 7, {"Group Call", "group call", "组呼"}},
            {"--call-type", 7, {"Private Call", "PRIVATE CALL", "个呼"}},
        };
        for (const Case& c : cases) {
            // The rows whose text is the one named, in the language in use, without the row
            // numbers the list counts afresh.
            auto unnumbered = [](const QStringList& rows) {
                QStringList texts;
                for (const QString& row : rows)
                    texts << row.section('\t', 2);
                return texts;
            };
            QStringList expected;
            const QString shown = english ? c.equivalents.first() : c.equivalents.last();
            for (const QString& row : all)
                if (row.split('\t')[c.column] == shown)
                    expected << row;
            expected = unnumbered(expected);
            EXPECT_FALSE(expected.isEmpty()) << "the radio has rows of " << shown.toStdString();
            for (const QString& value : c.equivalents) {
                const bool chinese = value.front().unicode() > 0x7f;
                const CliRun run = Cli(list + QStringList{c.option, value});
                if (english && chinese) { // another language's text is not taken
                    EXPECT_EQ(run.status, 2) << value.toStdString();
                    continue;
                }
                EXPECT_EQ(run.status, 0) << language << " " << value.toStdString();
                EXPECT_EQ(unnumbered(Lines(run.out, "record")), expected)
                    << language << " " << value.toStdString();
            }
        }
        const CliRun sent = Cli(list + QStringList{"--direction", "Sent"});
        EXPECT_EQ(sent.status, 2);
        EXPECT_TRUE(sent.out.isEmpty());
        EXPECT_TRUE(sent.err.contains("--direction takes one of: Receive"))
            << sent.err.toStdString();
        EXPECT_TRUE(sent.err.contains("not \"Sent\"")) << sent.err.toStdString();
        const CliRun call = Cli(list + QStringList{"--call-type", "Group"});
        EXPECT_EQ(call.status, 2);
        EXPECT_TRUE(call.err.contains(english ? "Group Call," : "Group Call | 组呼,"))
            << call.err.toStdString();
    }
}

TEST(Cli, LogReadThenListWithFilters) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(Cli({"make-radio", "--model", "dmr4", "--folders", "3", "--log-records", "12", radio})
                  .status,
              0);
    const QStringList base = {"--home", home.Path(), "--radio", "sim:" + radio};
    const CliRun read = Cli(base + QStringList{"log", "read", "--folders", "20240501,20240503"});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    EXPECT_EQ(Lines(read.out, "read"), QStringList{"read\t2 days\t24 records"});
    const QString file = Lines(read.out, "file").value(0).section('\t', 1);
    EXPECT_TRUE(file.startsWith(home.Path()) && file.endsWith("-LOG/QVSIM01004664.txt"))
        << file.toStdString();

    const CliRun all = Cli({"--home", home.Path(), "log", "list", file});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    EXPECT_EQ(Lines(all.out, "folder"), QStringList({"folder\t20240501", "folder\t20240503"}));
    EXPECT_EQ(Lines(all.out, "device"), QStringList{"device\tQVSIM01004664"});
    const QStringList records = Lines(all.out, "record");
    ASSERT_EQ(records.size(), 24);
    EXPECT_EQ(records[12].split('\t').size(), 16); // tag, row number, folder, thirteen texts
    EXPECT_EQ(records[12].split('\t').mid(1, 3), QStringList({"13", "20240503", "20240503070000"}));

    const CliRun filtered = Cli({"--home", home.Path(), "log", "list", file, "--status", "Power on",
                                 "--from", "20240503000000", "--to", "20240503235959"});
    ASSERT_EQ(filtered.status, 0) << filtered.err.toStdString();
    const QStringList kept = Lines(filtered.out, "record");
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept[0].section('\t', 1, 1), "1"); // renumbered from 1
    for (const QString& line : kept)
        EXPECT_TRUE(line.contains("\t20240503\t") && line.contains("\tPower on\t"))
            << line.toStdString();

    EXPECT_EQ(Cli(base + QStringList{"log", "read", "--folders", "19990101"}).status, 1);
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "list", home.File("absent.txt")}).status, 1);
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "list", file, "--from", "2024"}).status, 2);
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "erase"}).status, 2);

    // The readable report of the same file: information, then one CR LF line per record.
    const QString out = home.File("report.txt");
    const CliRun report = Cli({"--home", home.Path(), "log", "report", file, out});
    ASSERT_EQ(report.status, 0) << report.err.toStdString();
    const QList<QByteArray> lines = ReadAll(out).split('\n');
    ASSERT_EQ(lines.size(), 7 + 24 + 1);
    EXPECT_EQ(lines[4], "Device ID: QVSIM01004664\r");
    EXPECT_TRUE(lines[7].startsWith("2024-05-01 ")) << lines[7].toStdString();
    EXPECT_TRUE(lines[30].endsWith('\r'));
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "report", home.File("absent.txt"), out}).status,
              1);
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "report", file, home.File("no/dir/r.txt")}).status,
              1);
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "report", file}).status, 2);

    // The same log's GPS positions as a GPX track, checked against the track part of the GPX
    // 1.1 schema when xmllint is installed.
    const QString gpx = home.File("track.gpx");
    const CliRun track = Cli({"--home", home.Path(), "log", "gpx", file, gpx, "--from",
                              "20240503000000", "--to", "20240503235959"});
    ASSERT_EQ(track.status, 0) << track.err.toStdString();
    const QByteArray doc = ReadAll(gpx);
    const int points = int(doc.count("<trkpt "));
    EXPECT_GT(points, 0);
    EXPECT_LE(points, 12); // only the third of May
    EXPECT_EQ(Lines(track.out, "gpx"),
              QStringList{QStringLiteral("gpx\t%1\t%2 points").arg(gpx).arg(points)});
    EXPECT_FALSE(doc.contains("<time>2024-05-01"));
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (!xmllint.isEmpty()) {
        QProcess lint;
        lint.start(xmllint, {"--noout", "--schema",
                             SourcePath("tests/gps/data/gpx11-track-subset.xsd"), gpx});
        ASSERT_TRUE(lint.waitForFinished(30000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    }
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "gpx", file, gpx, "--from", "2024"}).status, 2);
    EXPECT_EQ(Cli({"--home", home.Path(), "log", "gpx", home.File("absent.txt"), gpx}).status, 1);
}

TEST(Cli, LogReadFailureStillWritesWhatWasRead) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(Cli({"make-radio", "--model", "dmr4", "--folders", "1", "--log-records", "4097",
                   "--log-chain", "ends-early", radio})
                  .status,
              0);
    const CliRun read = Cli({"--home", home.Path(), "--radio", "sim:" + radio, "log", "read"});
    EXPECT_EQ(read.status, 1);
    EXPECT_TRUE(read.err.contains("log read:")) << read.err.toStdString();
    EXPECT_EQ(Lines(read.out, "read"), QStringList{"read\t1 days\t4096 records"});
    const QString file = Lines(read.out, "file").value(0).section('\t', 1);
    const CliRun list = Cli({"--home", home.Path(), "log", "list", file});
    // The file lists the records the read wrote, and the day as one it did not finish.
    EXPECT_EQ(Lines(list.out, "record").size(), 4096);
    EXPECT_EQ(Lines(list.out, "folder"), QStringList{"folder\t20240501\tincomplete"});
}

TEST(Cli, HelpOfEveryCommandAndVersion) {
    const CliRun help = Cli({"--help"});
    ASSERT_EQ(help.status, 0);
    // Every command the general usage lists answers --help with its own usage.
    QStringList commands;
    const QString listed = help.out.section("commands:\n", 1);
    for (const QString& line : listed.split('\n'))
        if (line.startsWith("  ") && !line.startsWith("   "))
            commands << line.trimmed().section(' ', 0, 0);
    ASSERT_GE(commands.size(), 4) << help.out.toStdString();
    for (const QString& command : commands) {
        for (const QStringList& args : {QStringList{command, "--help"}, {command, "x", "-h"}}) {
            const CliRun r = Cli(args);
            EXPECT_EQ(r.status, 0) << command.toStdString();
            EXPECT_TRUE(r.out.startsWith("usage: quorvane-cli " + command + " "))
                << r.out.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }

    const CliRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(
        QRegularExpression("^quorvane-cli \\d+\\.\\d+\\.\\d+\n$").match(version.out).hasMatch())
        << version.out.toStdString();

    // Usage errors stay exit status 2.
    EXPECT_EQ(Cli({}).status, 2);
    EXPECT_EQ(Cli({"frobnicate"}).status, 2);
    EXPECT_EQ(Cli({"info", "--bogus"}).status, 2);
    const CliRun noModel = Cli({"make-radio", "out"});
    EXPECT_EQ(noModel.status, 2);
    EXPECT_TRUE(noModel.err.startsWith("usage: quorvane-cli make-radio "))
        << noModel.err.toStdString();
}

TEST(Cli, ClearErasesOnlyWhenConfirmedAndReportsWhatWasThere) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(
        Cli({"make-radio", "--model", "dmr2", "--folders", "2", "--recordings", "3", radio}).status,
        0);
    const QStringList base{"--home", home.Path(), "--radio", "sim:" + radio, "clear"};

    // No terminal to ask on and no --yes: refused before the radio is even opened.
    const CliRun refused = Cli(base, "yes\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("not a terminal")) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.isEmpty());

    const CliRun cleared = Cli(base + QStringList{"--yes"});
    ASSERT_EQ(cleared.status, 0) << cleared.err.toStdString();
    EXPECT_EQ(Lines(cleared.out, "held"), QStringList({"held\t2 folders\t6 recordings"}));
    EXPECT_EQ(Lines(cleared.out, "cleared"), QStringList({"cleared\t2 folders\t6 recordings"}));

    // A radio whose erase leaves a folder: not a success.
    QFile manifest(radio + "/manifest.json");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    QJsonObject m = QJsonDocument::fromJson(manifest.readAll()).object();
    manifest.close();
    QJsonObject behaviour = m["behaviour"].toObject();
    behaviour["eraseKeepsSlot"] = 0;
    m["behaviour"] = behaviour;
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write(QJsonDocument(m).toJson());
    manifest.close();
    const CliRun left = Cli(base + QStringList{"--yes"});
    EXPECT_EQ(left.status, 1);
    EXPECT_TRUE(
        left.err.contains("Clearing the recordings failed. The radio still lists 1 folder."))
        << left.err.toStdString();
}

// Texts from the radio or a file cannot forge lines or fields: control characters are escaped.
TEST(Cli, TabSeparatedOutputEscapesControlCharacters) {
    TestHome home;
    std::array<uint8_t, 1024> info = MakeInfo(false, 2);
    PutUtf16(info, 108, QStringLiteral("M\tX\nmodel"), 16);
    QByteArray qvx(reinterpret_cast<const char*>(info.data()), 1024);
    std::array<uint8_t, 16384> index;
    index.fill(0xFF);
    std::span<uint8_t> slot(index.data(), 32);
    WriteU32(slot, 0, 1);
    WriteU16(slot, 12, 1);
    PutUtf16(slot, 14, QStringLiteral("d\\\r\x01\x7f\u0085"), 9);
    qvx.append(reinterpret_cast<const char*>(index.data()), qsizetype(index.size()));
    HeaderFields h;
    h.start = 0x10000000;
    h.text = QStringLiteral("t\nrecord\t1");
    const auto header = MakeHeader(h);
    qvx.append(reinterpret_cast<const char*>(slot.data() + 14), 18);
    qvx.append(QByteArray(14, '\0'));
    qvx.append(reinterpret_cast<const char*>(header.data()), 64);
    home.WriteFile("odd.qvx", qvx);

    const CliRun run = Cli({"--home", home.Path(), "list", home.File("odd.qvx")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 5 + 1 + 1); // five information lines, one folder, one record
    EXPECT_EQ(Lines(run.out, "model"), QStringList({"model\tM\\tX\\nmodel"}));
    const QString folder = QStringLiteral("d\\\\\\r\\x01\\x7f\\x85");
    EXPECT_EQ(Lines(run.out, "folder"), QStringList({"folder\t" + folder}));
    const QStringList record = Lines(run.out, "record").value(0).split('\t');
    ASSERT_EQ(record.size(), 10);
    EXPECT_EQ(record[2], folder);
    EXPECT_EQ(record[3], "t\\nrecord\\t1");
}

// Without a usable language file the CLI warns once and its messages still say something.
TEST(Cli, UnusableLanguageFileWarnsOnceAndKeepsMessages) {
    TestHome home(QStringLiteral("language=../../etc/passwd\nrecordpassword=1\n"));
    home.WriteFile("radio/manifest.json",
                   R"({"format":"quorvane-radio-image","behaviour":{"failOpen":true}})");
    const CliRun run = Cli({"--home", home.Path(), "--radio", "sim:" + home.File("radio"), "info"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.count("cannot be used"), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("quorvane-cli: The radio could not be opened"))
        << run.err.toStdString();
}

TEST(Cli, TraceFromOptionOrSettingAndAnUnwritableTraceStartsNoJob) {
    TestHome home("language=english\nrecordpassword=1\n[debug]\ntrace=setting-trace.jsonl\n");
    const QStringList base = SmallRadio(home);
    ASSERT_FALSE(base.isEmpty());

    // A trace file that cannot be written stops the run before it talks to the radio.
    const QStringList before = QDir(home.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const CliRun refused =
        Cli(base + QStringList{"--trace", home.File("no/such/t.jsonl"), "export"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.startsWith("quorvane-cli: cannot write the trace file " +
                                       home.File("no/such/t.jsonl") + ": "))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    EXPECT_EQ(QDir(home.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // The setting names a file in the program directory; --trace wins over it.
    const struct {
        QStringList options;
        QString written;
    } rows[] = {
        {{}, home.File("setting-trace.jsonl")},
        {{"--trace", home.File("option.jsonl"), "--trace-data"}, home.File("option.jsonl")}};
    for (const auto& row : rows) {
        QFile::remove(home.File("setting-trace.jsonl"));
        const CliRun run = Cli(base + row.options + QStringList{"export"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(QFile::exists(home.File("setting-trace.jsonl")),
                  row.written == home.File("setting-trace.jsonl"));
        const QList<QByteArray> lines = ReadAll(row.written).trimmed().split('\n');
        ASSERT_GT(lines.size(), 20);
        for (const QByteArray& line : lines)
            ASSERT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(lines.front())["call"].toString(), "enumerate");
        EXPECT_EQ(QJsonDocument::fromJson(lines.back())["call"].toString(), "close");
        // --trace-data writes the 1024-byte blocks in full.
        EXPECT_EQ(ReadAll(row.written).contains("\"crc32\""), row.options.isEmpty());
    }
}

TEST(Cli, ATraceLostPartWayFailsTheCommandAndAppendingKeepsEarlierRuns) {
    TestHome home("language=english\nrecordpassword=1\n");
    const QStringList base = SmallRadio(home);
    ASSERT_FALSE(base.isEmpty());

    // The job itself succeeds, but the trace asked for is not whole: its disk is full.
    SmallDisk disk(16);
    SMALL_DISK_OR_SKIP(disk);
    disk.Fill();
    const QString onFullDisk = disk.File("t.jsonl");
    const CliRun full = Cli(base + QStringList{"--trace", onFullDisk, "info"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("quorvane-cli: cannot write the trace file " + onFullDisk +
                                  ": No space left on device"))
        << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("the trace is incomplete")) << full.err.toStdString();
    EXPECT_FALSE(Lines(full.out, "model").isEmpty());

    // --trace-append continues the file; without it the file starts again.
    const QString trace = home.File("t.jsonl");
    const struct {
        QStringList options;
        int runs; // whole info sessions in the file afterwards
    } rows[] = {{{}, 1}, {{"--trace-append"}, 2}, {{"--trace-append"}, 3}, {{}, 1}};
    for (const auto& row : rows) {
        const CliRun run =
            Cli(base + QStringList{"--trace", trace} + row.options + QStringList{"info"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QByteArray text = ReadAll(trace);
        EXPECT_FALSE(text.contains('\0'));
        int opens = 0;
        for (const QByteArray& line : text.trimmed().split('\n')) {
            ASSERT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();
            opens += QJsonDocument::fromJson(line)["call"].toString() == "open";
        }
        EXPECT_EQ(opens, row.runs) << row.options.join(' ').toStdString();
    }
}

TEST(Cli, AStopWhileTracingWritesTheTraceOutFirst) {
    TestHome home("language=english\nrecordpassword=1\n");
    const QString radio = home.File("radio");
    ASSERT_EQ(Cli({"make-radio", "--model", "dpmr0", "--password", "4321", radio}).status, 0);
    const QString trace = home.File("t.jsonl");
    for (const int signal : {SIGINT, SIGTERM}) {
        // The command waits at the password question, in the middle of the handshake; it asks
        // only on a terminal.
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        QProcess p;
        p.setStandardInputFile(QString::fromLocal8Bit(::ptsname(terminal)));
        p.start(RuntimePath("quorvane-cli"),
                {"--home", home.Path(), "--radio", "sim:" + radio, "--trace", trace, "info"});
        ASSERT_TRUE(p.waitForStarted());
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("Recording password: ") && p.waitForReadyRead(30000))
            err += p.readAllStandardError();
        ASSERT_TRUE(err.contains("Recording password: "));
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130);
        err += p.readAllStandardError();
        EXPECT_TRUE(err.contains("quorvane-cli: stopped")) << err.toStdString();
        // Every call up to the question is in the file: the redacted answer and the status
        // poll after it last.
        const QList<QByteArray> lines = ReadAll(trace).trimmed().split('\n');
        ASSERT_GT(lines.size(), 5);
        const QJsonDocument answer = QJsonDocument::fromJson(lines[lines.size() - 2]);
        EXPECT_EQ(answer["call"].toString(), "upload");
        EXPECT_EQ(answer["data"].toString(), "redacted");
        EXPECT_EQ(QJsonDocument::fromJson(lines.back())["call"].toString(), "get_status");
        ::close(terminal);
    }
}

TEST(Cli, LogReadOfDaysOfOneNameAndOfChainsThatLoop) {
    TestHome home;
    const QString same = home.File("same"), loop = home.File("loop");
    ASSERT_EQ(Cli({"make-radio", "--model", "dmr4", "--folders", "4", "--log-records", "3",
                   "--log-slots-per-name", "2", same})
                  .status,
              0);
    const CliRun read = Cli({"--home", home.Path(), "--radio", "sim:" + same, "log", "read"});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    EXPECT_EQ(Lines(read.out, "read"), QStringList{"read\t4 days\t12 records"});
    const QString file = Lines(read.out, "file").value(0).section('\t', 1);
    const CliRun list = Cli({"--home", home.Path(), "log", "list", file});
    EXPECT_EQ(Lines(list.out, "folder"), QStringList({"folder\t20240501", "folder\t20240502"}));
    const QStringList records = Lines(list.out, "record");
    ASSERT_EQ(records.size(), 12);
    EXPECT_EQ(QSet<QString>(records.begin(), records.end()).size(), 12); // no slot read twice

    ASSERT_EQ(Cli({"make-radio", "--model", "dmr4", "--folders", "2", "--log-records", "3",
                   "--log-chain", "loops", loop})
                  .status,
              0);
    const CliRun looped = Cli({"--home", home.Path(), "--radio", "sim:" + loop, "log", "read"});
    ASSERT_EQ(looped.status, 0) << looped.err.toStdString();
    EXPECT_EQ(Lines(looped.out, "damaged"),
              QStringList{"damaged\t20240502\tthe day's cluster chain loops"});
    EXPECT_EQ(Lines(looped.out, "erased"), QStringList{"erased\t4093 records skipped"});
    EXPECT_EQ(Lines(looped.out, "read"), QStringList{"read\t2 days\t6 records"});
}

TEST(Cli, WhatIsNoLogFileIsRefusedAndImpossibleBoundsAreUsageErrors) {
    TestHome home;
    home.WriteFile("empty.txt", "");
    home.WriteFile("other.txt", "[setup]\nlanguage=english\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.File("fifo.txt")).constData(), 0600), 0);
    const QString files[] = {home.File("empty.txt"), home.File("other.txt"), "/proc/self/status",
                             home.File("fifo.txt"), "/dev/zero"};
    for (const QString& file : files) {
        const CliRun list = Cli({"--home", home.Path(), "log", "list", file});
        EXPECT_EQ(list.status, 1) << file.toStdString();
        EXPECT_TRUE(list.out.isEmpty()) << list.out.toStdString();
        EXPECT_TRUE(list.err.contains("not an operation log file") ||
                    list.err.contains("not a regular file"))
            << list.err.toStdString();
        EXPECT_EQ(Cli({"--home", home.Path(), "log", "report", file, home.File("r.txt")}).status,
                  1);
        EXPECT_EQ(Cli({"--home", home.Path(), "log", "gpx", file, home.File("t.gpx")}).status, 1);
    }
    EXPECT_FALSE(QFile::exists(home.File("r.txt")) || QFile::exists(home.File("t.gpx")));
    for (const char* bound : {"20241301000000", "20240230000000", "20240501240000"}) {
        EXPECT_EQ(Cli({"--home", home.Path(), "log", "list", "x.txt", "--from", bound}).status, 2)
            << bound;
        EXPECT_EQ(
            Cli({"--home", home.Path(), "log", "gpx", "x.txt", "y.gpx", "--to", bound}).status, 2)
            << bound;
    }
}

TEST(Cli, CtrlCEndsALogReadLikeAStopAndKeepsWhatWasRead) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(
        Cli({"make-radio", "--model", "dmr4", "--folders", "3", "--log-records", "300", radio})
            .status,
        0);
    // Slow transfers, so the read is caught while it runs (16 records a transfer: a day of 300
    // records is twenty transfers).
    QJsonObject manifest = QJsonDocument::fromJson(ReadAll(radio + "/manifest.json")).object();
    QJsonObject behaviour = manifest["behaviour"].toObject();
    behaviour["transferDelayUs"] = 20000;
    manifest["behaviour"] = behaviour;
    home.WriteFile("radio/manifest.json", QJsonDocument(manifest).toJson());
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess p;
        p.start(RuntimePath("quorvane-cli"),
                {"--home", home.Path(), "--radio", "sim:" + radio, "log", "read"});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(800);
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QStringList stopped = Lines(out, "stopped");
        ASSERT_EQ(stopped.size(), 1) << out.toStdString();
        const int records = stopped[0].section('\t', 2, 2).section(' ', 0, 0).toInt();
        EXPECT_GT(records, 0);
        EXPECT_LT(records, 900);
        const QString file = Lines(out, "file").value(0).section('\t', 1);
        const CliRun list = Cli({"--home", home.Path(), "log", "list", file});
        ASSERT_EQ(list.status, 0) << list.err.toStdString();
        EXPECT_GE(Lines(list.out, "record").size(), records);
    }
}
