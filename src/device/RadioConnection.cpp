#include "RadioConnection.h"

#include "Bytes.h"

#include <algorithm>
#include <cstring>

bool SendRadioCommand(CPublicUsb& usb, uint8_t a, uint8_t b) {
    const uint8_t command[2] = {a, b};
    return usb.SendCommand(command, 2);
}

bool ReadInfoItem(CPublicUsb& usb, uint8_t item, uint8_t* out, uint32_t length) {
    return SendRadioCommand(usb, RadioCommand::kInfoItem, item) && usb.ReadBlock(out, length, 0);
}

bool SetReadAddress(CPublicUsb& usb, uint32_t address) {
    uint8_t command[5] = {0x21};
    WriteU32(std::span(command), 1, address);
    return usb.SendCommand(command, 5);
}

void EndConnection(CPublicUsb& usb) {
    std::array<uint8_t, 1024> buffer;
    buffer.fill(0xFF);
    buffer[0] = RadioCommand::kEnd[0];
    buffer[1] = RadioCommand::kEnd[1];
    usb.SendCommand(buffer.data(), 2);
    usb.CloseDevice();
}

std::array<uint8_t, 4> PackPassword(const QString& entry) {
    std::array<uint8_t, 4> packed;
    if (entry.isEmpty()) {
        packed.fill(0xFF);
        return packed;
    }
    char chars[8];
    for (int i = 0; i < 8; ++i) {
        const bool digit = i < entry.size() && entry[i] >= u'0' && entry[i] <= u'9';
        chars[i] = digit ? char(entry[i].unicode()) : '9';
    }
    for (int k = 0; k < 4; ++k)
        packed[size_t(k)] = uint8_t(((chars[2 * k] << 4) & 0xFF) | (chars[2 * k + 1] & 0x0F));
    explicit_bzero(chars, sizeof chars); // a plain fill of a dying buffer may be left out

    return packed;
}

int64_t AreaBlockCount(uint32_t start, uint32_t end) {
    const int64_t span = int64_t(end) - int64_t(start);
    if (span < 0)
        return 0;
    return span / 1024 + 1;
}

QString ConnectMessageKey(ConnectResult result) {
    switch (result) {
    case ConnectResult::OpenFailed:
        return QStringLiteral("IDS_PROMPT_USBOPENFAILED");
    case ConnectResult::CommunicationFailed:
        return QStringLiteral("IDS_PROMPT_USBCOMMUNICATEFAILED");
    case ConnectResult::WrongPassword:
        return QStringLiteral("IDS_PROMPT_ERRORPASSWORD");
    case ConnectResult::ReadFailed:
        return QStringLiteral("IDS_PROMPT_READFAILED");
    case ConnectResult::Ok:
    case ConnectResult::Cancelled:
        break;
    }
    return {};
}

namespace {

// Reads an area of the radio into a 65,536-byte buffer; an area longer than the buffer is
// refused rather than overflowing it.
ConnectResult ReadArea(CPublicUsb& usb, uint32_t start, uint32_t end, std::span<uint8_t> out) {
    const int64_t blocks = AreaBlockCount(start, end);
    if (uint64_t(blocks) * RadioCommand::kBlockSize > out.size())
        return ConnectResult::ReadFailed;
    if (!SetReadAddress(usb, start))
        return ConnectResult::CommunicationFailed;
    for (int64_t b = 0; b < blocks; ++b) {
        if (!usb.ReadBlock(out.data() + b * RadioCommand::kBlockSize, RadioCommand::kBlockSize,
                           uint16_t(2 + b)))
            return ConnectResult::ReadFailed;
    }
    return ConnectResult::Ok;
}

// The password step with the buffer for the radio's answer, which the caller wipes.
ConnectResult ComparePassword(CPublicUsb& usb, std::span<const uint8_t> info,
                              const ConnectRequest& request, uint8_t (&answer)[4]) {
    if (!ReadInfoItem(usb, RadioCommand::kPassword, answer, 4))
        return ConnectResult::CommunicationFailed;
    if (request.passwordSetting != QLatin1String("1") &&
        request.passwordSetting != QLatin1String("NoPassword"))
        return ConnectResult::CommunicationFailed;
    const bool noPassword = answer[0] == 0xFF || answer[1] == 0xFF;
    if (noPassword || std::memcmp(answer, info.data() + 32, 4) == 0)
        return ConnectResult::Ok;
    std::optional<QString> entry = request.askPassword ? request.askPassword() : std::nullopt;
    if (!entry)
        return ConnectResult::Cancelled;
    auto packed = PackPassword(*entry);
    entry->fill(QChar(u'\0'));
    const bool equal = std::memcmp(packed.data(), answer, 4) == 0;
    explicit_bzero(packed.data(), packed.size());
    usb.Library().NotePasswordCompared(uint32_t(packed.size()), equal);
    return equal ? ConnectResult::Ok : ConnectResult::WrongPassword;
}

// Password step: the radio's answer is compared, never stored, and wiped on every way out (with
// explicit_bzero, which the compiler may not drop as it may a store to a dying buffer).
ConnectResult PasswordStep(CPublicUsb& usb, std::span<const uint8_t> info,
                           const ConnectRequest& request) {
    uint8_t answer[4];
    const ConnectResult result = ComparePassword(usb, info, request, answer);
    explicit_bzero(answer, sizeof answer);
    return result;
}

} // namespace

ConnectResult ConnectRadio(CPublicUsb& usb, std::span<uint8_t> info, std::span<uint8_t> index,
                           std::span<uint8_t> table, const ConnectRequest& request) {
    usb.FindDevice();
    if (!usb.OpenDevice())
        return ConnectResult::OpenFailed;

    auto fail = [&](ConnectResult result) {
        EndConnection(usb);
        return result;
    };
    const auto stopped = [&] { return request.stop && request.stop(); };
    if (stopped())
        return fail(ConnectResult::Cancelled);
    if (!SendRadioCommand(usb, RadioCommand::kStart[0], RadioCommand::kStart[1]))
        return fail(ConnectResult::CommunicationFailed);

    struct Item {
        uint8_t id;
        size_t offset;
        uint32_t length;
    };
    static constexpr Item kItems[] = {{0x01, 0, 32}, {0x02, 32, 4}, {0x03, 36, 24}};
    for (const Item& item : kItems) {
        if (stopped())
            return fail(ConnectResult::Cancelled);
        if (!ReadInfoItem(usb, item.id, info.data() + item.offset, item.length))
            return fail(ConnectResult::CommunicationFailed);
    }

    if (stopped())
        return fail(ConnectResult::Cancelled);
    if (const ConnectResult password = PasswordStep(usb, info, request);
        password != ConnectResult::Ok)
        return fail(password);

    for (int step = 0; step < 3; ++step) {
        if (stopped())
            return fail(ConnectResult::Cancelled);
        const bool done =
            step == 0 ? ReadInfoItem(usb, 0x07, info.data() + 60, 16)
            : step == 1
                ? SendRadioCommand(usb, RadioCommand::kAreaRead[0], RadioCommand::kAreaRead[1])
                : ReadInfoItem(usb, request.areaCommand, info.data() + 76, 64);
        if (!done)
            return fail(ConnectResult::CommunicationFailed);
    }

    std::memset(index.data(), 0xFF, index.size());
    std::memset(table.data(), 0xFF, table.size());
    for (const auto& [startAt, endAt, out] :
         {std::tuple{size_t(76), size_t(80), index}, std::tuple{size_t(84), size_t(88), table}}) {
        if (stopped())
            return fail(ConnectResult::Cancelled);
        const ConnectResult r = ReadArea(usb, ReadU32(info, startAt), ReadU32(info, endAt), out);
        if (r != ConnectResult::Ok)
            return fail(r);
    }
    return ConnectResult::Ok;
}
