#pragma once

#include "sim/RadioBuilder.h"
#include "sim/SimRadioImage.h"

#include <QDirIterator>
#include <QProcess>
#include <QString>

// Builds a simulated radio with the options, saves it in home/radio and exports it with
// quorvane-cli into home, as an operator would. The path of the .qvx file; empty on failure,
// with the reason in error.
inline QString ExportSimulatedRadio(const QString& home, const RadioBuildOptions& options,
                                    QString& error) {
    SimRadioImage image;
    const QString radioDir = home + QStringLiteral("/radio");
    if (!BuildRadioImage(options, image, &error) || !image.Save(radioDir, &error))
        return {};
    QProcess cli;
    cli.start(QStringLiteral(QUORVANE_RUNTIME_DIR "/quorvane-cli"),
              {QStringLiteral("--home"), home, QStringLiteral("--radio"),
               QStringLiteral("sim:") + radioDir, QStringLiteral("export")});
    cli.waitForFinished(-1);
    if (cli.exitCode() != 0) {
        error = QString::fromUtf8(cli.readAllStandardError());
        return {};
    }
    QDirIterator it(home, {QStringLiteral("*.qvx")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}
