#pragma once

#include "ArchiveStore.h"

#include <QStringList>
#include <functional>

// Indexes exports made before the archive existed, or on another PC: a device folder holding
// its <device ID>.qvx catalogue, or a folder of such. No recording is copied or changed; a
// device folder without its <device ID>.sha256 manifest gets one.
class ArchiveImporter {
  public:
    struct Imported {
        QString deviceId;
        QString directory;   // the device folder, relative to the program directory
        uint64_t listed = 0; // recordings its catalogue lists
        uint64_t found = 0;  // of them, with a readable file
        uint64_t added = 0;  // of them, new to the archive
        QString manifest;    // the manifest written, or empty when one was there already
    };
    struct Events {
        std::function<void(const QString& path)> missing; // listed, but no readable file
        std::function<void(const Imported&)> imported;
        std::function<void(const QString& dir, const QString& why)> refused;
    };

    // False when any folder could not be imported (refused says why) or the archive failed
    // (error says why, and the import ends there).
    static bool Import(ArchiveStore& store, const QString& programDir, const QStringList& dirs,
                       const Events& events, QString* error);
    // The device folders dir names: itself when it holds <its name>.qvx, else its subfolders
    // that do, by name.
    static QStringList DeviceFolders(const QString& dir);

  private:
    static bool ImportDevice(ArchiveStore& store, const QString& programDir,
                             const QString& deviceDir, const Events& events, QString* error);
};
