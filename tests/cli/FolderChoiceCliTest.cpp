#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

// A folder or day that the radio does not have is refused by its name before anything is read,
// and the home keeps only what it had.
TEST(FolderChoiceCli, ANameTheRadioLacksIsRefusedAndNothingIsWritten) {
    struct Case {
        QStringList command;
        QString error;
    };
    const Case cases[] = {
        {{"export", "--folders", "nope"}, "quorvane-cli export: the radio has no folder \"nope\""},
        {{"log", "read", "--folders", "nope"},
         "quorvane-cli log read: the radio's log has no day \"nope\""},
    };
    for (const Case& c : cases) {
        TestHome home;
        const QString radio = home.File("radio");
        ASSERT_EQ(
            Cli({"make-radio", "--model", "dmr4", "--folders", "2", "--log-records", "5", radio})
                .status,
            0);
        const QStringList before =
            QDir(home.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const CliRun run =
            Cli(QStringList{"--home", home.Path(), "--radio", "sim:" + radio} + c.command);
        EXPECT_EQ(run.status, 1) << c.command.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
        EXPECT_EQ(QDir(home.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before)
            << c.command.join(' ').toStdString();
    }
}
