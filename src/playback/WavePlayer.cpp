#include "WavePlayer.h"

WavePlayer::WavePlayer(WaveOut& out, Post post) : m_out(out), m_post(std::move(post)) {
    for (auto& buffer : m_waveBuf)
        buffer.assign(kBufferSize, 0);
}

WavePlayer::~WavePlayer() {
    Close();
}

bool WavePlayer::OpenOutputLocked() {
    if (m_closeRequested)
        CloseLocked(); // a stop whose close has not run yet: the new recording gets a new output
    if (m_fileWave.isOpen())
        m_fileWave.close();
    DropStreamLocked();
    if (!m_open) {
        const bool opened = m_out.Open([this](int buffer) {
            const uint64_t tag = m_tag[size_t(buffer)].load();
            m_post([this, buffer, tag] { OnWaveBufferDone(buffer, tag); });
        });
        if (!opened) {
            m_error = m_out.errorString();
            return false;
        }
        m_open = true;
        m_inFlight = 0;
        if (m_paused)
            m_out.Pause(); // paused before this recording got its output
    } else if (m_inFlight > 0) {
        // The previous recording played on past its listed length: its buffers are called back
        // before they are reused.
        m_out.Reset();
        m_inFlight = 0;
    }
    return true;
}

void WavePlayer::StartBuffersLocked() {
    ++m_generation;
    for (int i = 0; i < 2; ++i) {
        std::fill(m_waveBuf[size_t(i)].begin(), m_waveBuf[size_t(i)].end(), uint8_t(0));
        Queue(i, 0);
    }
}

bool WavePlayer::StartWavePlayback(const QString& wavPath) {
    std::lock_guard lock(m_mutex);
    if (!OpenOutputLocked())
        return false;
    m_fileWave.setFileName(wavPath);
    if (!m_fileWave.open(QIODevice::ReadOnly)) {
        m_error = m_fileWave.errorString();
        return false;
    }
    m_fileWave.seek(kDataOffset);
    StartBuffersLocked();
    return true;
}

bool WavePlayer::StartStreamPlayback(std::shared_ptr<DecodeStream> stream) {
    std::lock_guard lock(m_mutex);
    if (!OpenOutputLocked())
        return false;
    m_stream = std::move(stream);
    m_streamRead = 0;
    StartBuffersLocked();
    const uint64_t generation = m_generation;
    m_stream->SetListener(
        [this, generation] { m_post([this, generation] { OnStreamGrew(generation); }); });
    return true;
}

void WavePlayer::DropStreamLocked() {
    if (m_stream)
        m_stream->SetListener({});
    m_stream.reset();
    m_waiting.clear();
}

void WavePlayer::OnStreamGrew(uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || !m_open || !m_stream)
        return;
    std::vector<int> waiting;
    waiting.swap(m_waiting);
    for (const int buffer : waiting)
        RefillLocked(buffer);
}

void WavePlayer::Queue(int buffer, size_t size) {
    m_tag[size_t(buffer)] = m_generation;
    ++m_inFlight;
    m_out.Write(buffer, m_waveBuf[size_t(buffer)].data(), size);
}

int WavePlayer::OnWaveBufferDone(int buffer, uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (buffer == kNoBuffer) {
        if (m_closeRequested)
            CloseLocked();
        return 1;
    }
    if (generation != m_generation || !m_open)
        return 1; // from a recording that has been replaced or closed meanwhile
    --m_inFlight;
    return RefillLocked(buffer);
}

int WavePlayer::RefillLocked(int buffer) {
    char* into = reinterpret_cast<char*>(m_waveBuf[size_t(buffer)].data());
    qint64 count = 0;
    if (m_stream) {
        count = m_stream->ReadAt(m_streamRead, into, qint64(kBufferSize));
        if (count <= 0) {
            m_nLastRead = 0;
            // Nothing yet: the buffer waits for the decode, unless it has ended.
            if (!m_stream->IsFinished() || m_stream->Available() > m_streamRead)
                m_waiting.push_back(buffer);
            else
                DropStreamLocked(); // all played: its file is let go now
            return 0;
        }
        m_streamRead += count;
    } else if (m_fileWave.isOpen()) {
        count = m_fileWave.read(into, qint64(kBufferSize));
    }
    m_nLastRead = int(std::max<qint64>(count, 0));
    if (m_nLastRead <= 0)
        return 0;
    Queue(buffer, size_t(m_nLastRead));
    return 1;
}

void WavePlayer::Pause() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
    if (m_open)
        m_out.Pause();
}

void WavePlayer::Restart() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
    if (m_open)
        m_out.Restart();
}

void WavePlayer::CloseWaveFile() {
    std::lock_guard lock(m_mutex);
    if (m_fileWave.isOpen())
        m_fileWave.close();
    DropStreamLocked();
    m_nLastRead = 0;
}

void WavePlayer::ResetLastRead() {
    std::lock_guard lock(m_mutex);
    m_nLastRead = 0;
}

void WavePlayer::RequestClose() {
    {
        std::lock_guard lock(m_mutex);
        m_closeRequested = true;
    }
    m_post([this] { OnWaveBufferDone(kNoBuffer, 0); });
}

void WavePlayer::Close() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

void WavePlayer::CloseLocked() {
    if (m_open) {
        m_out.Reset();
        m_out.Close();
    }
    if (m_fileWave.isOpen())
        m_fileWave.close();
    DropStreamLocked();
    m_open = false;
    m_paused = false;
    m_closeRequested = false;
    m_inFlight = 0;
    ++m_generation;
}

bool WavePlayer::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool WavePlayer::IsWaveFileOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fileWave.isOpen() || m_stream != nullptr;
}

int WavePlayer::LastRead() const {
    std::lock_guard lock(m_mutex);
    return m_nLastRead;
}

QString WavePlayer::errorString() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}
