#include "CachedIniFile.h"

#include <ctime>

namespace {

// File times come from a clock that advances in ticks of a few milliseconds, so a file written
// again within the tick of an earlier read can keep its stamp. A copy read while the file was
// that young is not trusted; the next lookup reads the file again.
constexpr int64_t kRacyNs = 100'000'000;

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

std::shared_ptr<const IniFile> CachedIniFile::Get(const QString& path, QString* problem) const {
    const FileStamp stamp = FileStamp::Of(path);
    QMutexLocker lock(&m_mutex);
    const bool fresh =
        m_file && m_path == path && m_stamp == stamp && m_readNs - stamp.modifiedNs > kRacyNs;
    if (!fresh) {
        auto file = std::make_shared<IniFile>();
        QByteArray bytes;
        m_problem.clear();
        m_readNs = NowNs();
        if (ReadRegularFile(path, m_maxBytes, bytes, &m_problem))
            file->Parse(bytes);
        m_file = std::move(file);
        m_path = path;
        m_stamp = stamp;
    }
    if (problem)
        *problem = m_problem;
    return m_file;
}

void CachedIniFile::Forget() const {
    QMutexLocker lock(&m_mutex);
    m_file.reset();
}
