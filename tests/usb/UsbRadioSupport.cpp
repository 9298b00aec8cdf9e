#include "UsbRadioSupport.h"

#include "device/PublicUsb.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr const char* kChildVariable = "QUORVANE_USB_TEST_IMAGE";

} // namespace

QString UsbRadioUnavailable() {
    if (!QFileInfo::exists(RuntimePath("quorvane-usb-radio")))
        return QStringLiteral("quorvane-usb-radio was not built (umockdev-1.0 missing)");
    return {};
}

bool WriteRadioImage(const RadioBuildOptions& options, const QString& dir) {
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(options, image, &error) || !image.Save(dir, &error)) {
        ADD_FAILURE() << "radio image: " << error.toStdString();
        return false;
    }
    return true;
}

ProcessRun RunProgram(const QString& program, const QStringList& args, const QStringList& radioArgs,
                      const QByteArray& input, int timeoutMs) {
    QProcess p;
    if (radioArgs.isEmpty()) {
        p.start(program, args);
    } else {
        p.start(RuntimePath("quorvane-usb-radio"),
                radioArgs + QStringList{QStringLiteral("--"), program} + args);
    }
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end within " << timeoutMs << " ms";
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

bool InEmulatedRadio(const QStringList& radioArgs) {
    if (qEnvironmentVariableIsSet(kChildVariable))
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    qputenv(kChildVariable, radioArgs.value(0).toLocal8Bit());
    const ProcessRun run = RunProgram(QCoreApplication::applicationFilePath(), {filter}, radioArgs);
    qunsetenv(kChildVariable);
    const QString passed =
        QStringLiteral("[       OK ] %1.%2").arg(test->test_suite_name(), test->name());
    EXPECT_TRUE(run.status == 0 && run.out.contains(passed))
        << "the test under the emulated radio failed:\n"
        << run.out.toStdString() << run.err.toStdString();
    return false;
}

QString EmulatedImageDir() {
    return qEnvironmentVariable(kChildVariable);
}

bool ReplugEmulatedRadio(DfuLibrary& library) {
    const pid_t emulator = pid_t(qEnvironmentVariableIntValue("QUORVANE_USB_RADIO_PID"));
    if (emulator <= 0 || kill(emulator, SIGUSR1) != 0)
        return false;
    CPublicUsb usb(library);
    for (int i = 0; i < 1000; ++i) {
        usb.FindDevice();
        if (*usb.DevicePath())
            return true;
        QThread::msleep(10);
    }
    return false;
}
