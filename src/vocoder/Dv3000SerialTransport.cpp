#include "Dv3000SerialTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool Dv3000SerialTransport::Open(const QString& device, int baud) {
    m_device = device;
    speed_t speed = B460800;
    if (baud == 230400)
        speed = B230400;
    else if (baud != 460800) {
        m_error = QStringLiteral("the vocoder speed %1 is not supported; set baud=460800 or "
                                 "baud=230400 in section [decoder]")
                      .arg(baud);
        return false;
    }
    m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        m_error = QStringLiteral("cannot open the vocoder %1: %2").arg(device, SystemError());
        if (err == EACCES)
            m_error += QStringLiteral(" (add your user to the dialout group, then log in again)");
        else if (err == ENOENT)
            m_error += QStringLiteral(" (is the vocoder plugged in? check [decoder] device)");
        return false;
    }
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) {
        m_error = QStringLiteral("%1 is not a serial device: %2").arg(device, SystemError());
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        m_error =
            QStringLiteral("cannot set up the serial device %1: %2").arg(device, SystemError());
        return false;
    }
    // USB serial adapters otherwise hold a short answer back for up to 16 ms, which for one frame
    // in flight would make decoding slower than real time. Devices without the flag (a
    // pseudo-terminal) refuse it, which is fine.
    serial_struct serial{};
    if (::ioctl(m_fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(m_fd, TIOCSSERIAL, &serial);
    }
    // Whatever the device sent before we came is not an answer to us.
    ::tcflush(m_fd, TCIOFLUSH);
    return true;
}

QString Dv3000SerialTransport::WriteFailure() const {
    return QStringLiteral("cannot write to the vocoder %1: %2").arg(m_device, SystemError());
}

QString Dv3000SerialTransport::ReadFailure(bool ended) const {
    // The end of the file or an error: the device went away (unplugged, or the far end closed).
    return QStringLiteral("the vocoder %1 went away%2")
        .arg(m_device, ended ? QString() : QStringLiteral(": ") + SystemError());
}
