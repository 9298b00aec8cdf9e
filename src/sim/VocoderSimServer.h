#pragma once

#include "SimulatedVocoder.h"

#include <QString>
#include <atomic>
#include <map>
#include <string>
#include <thread>

// Puts a SimulatedVocoder where Convert looks for a real one: on a pseudo-terminal (as a USB
// dongle appears) or on a loopback UDP port (as an AMBEserver). Runs in the foreground (Run) or
// on a thread of its own (Start); Stop ends either.
class VocoderSimServer {
  public:
    explicit VocoderSimServer(SimulatedVocoder::Knobs knobs = {});
    ~VocoderSimServer();
    VocoderSimServer(const VocoderSimServer&) = delete;
    VocoderSimServer& operator=(const VocoderSimServer&) = delete;

    bool ListenUdp(uint16_t port); // 127.0.0.1; 0 takes a free port
    bool ListenPty();
    // What to give Convert as its device: "127.0.0.1:PORT" or the pseudo-terminal's path.
    QString Address() const { return m_address; }
    QString Error() const { return m_error; }

    void Run(); // until Stop()
    bool Start();
    // Safe from a signal handler as far as the foreground Run goes.
    void Stop();

  private:
    void Serve(int fd, bool udp);

    SimulatedVocoder::Knobs m_knobs;
    int m_fd = -1;
    int m_keepSlave = -1; // the pseudo-terminal's own end, held so the line never hangs up
    int m_wake[2] = {-1, -1};
    bool m_udp = false;
    QString m_address;
    QString m_error;
    std::thread m_thread;
    SimulatedVocoder m_serial;
    std::map<std::string, SimulatedVocoder> m_peers;
};
