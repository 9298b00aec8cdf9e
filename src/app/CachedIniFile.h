#pragma once

#include "IniFile.h"
#include "RegularFile.h"

#include <QMutex>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>

// An initialisation file parsed once and parsed again only when it changes on disk, so lookups
// in loops cost a metadata check instead of a read of the whole file. Threads share one parsed
// copy. Only regular files of at most maxBytes are read.
class CachedIniFile {
  public:
    explicit CachedIniFile(int64_t maxBytes = std::numeric_limits<int64_t>::max())
        : m_maxBytes(maxBytes) {}

    // The file's content, empty when it cannot be read; problem (when given) then says why.
    std::shared_ptr<const IniFile> Get(const QString& path, QString* problem = nullptr) const;
    // The next Get reads the file again, whatever its metadata says.
    void Forget() const;

  private:
    const int64_t m_maxBytes;
    mutable QMutex m_mutex;
    mutable std::shared_ptr<const IniFile> m_file;
    mutable QString m_path;
    mutable QString m_problem;
    mutable FileStamp m_stamp;
    mutable int64_t m_readNs = 0;
};
