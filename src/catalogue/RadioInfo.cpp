#include "RadioInfo.h"

#include "device/Bytes.h"

namespace RadioInfo {

Family GetFamily(std::span<const uint8_t> info) {
    const bool dpmr = (info[104] & 0x80) && (info[105] & 0x80) && (info[106] & 0x80);
    return dpmr ? Family::Dpmr : Family::Dmr;
}

QString GetModelFamily(std::span<const uint8_t> info) {
    return GetFamily(info) == Family::Dpmr ? QStringLiteral("DPMR") : QStringLiteral("DMR");
}

int GetModelType(std::span<const uint8_t> info) {
    const uint8_t b = info[107];
    if (b == 0 || b == 255)
        return 0;
    if (b <= 4)
        return b;
    return kUnknownType;
}

ModelParameters GetModelParameters(Family family, int type) {
    if (family == Family::Dpmr)
        return type == 0 ? ModelParameters{4096, 128, 3824, 4, 2, 0xFFFE, 0xFFFF, 0}
                         : ModelParameters{};
    switch (type) {
    case 0:
        return {8192, 256, 3952, 4, 4, 0xFFFFFFFE, 0xFFFFFFFF, 0};
    case 1:
        return {8192, 256, 8048, 4, 2, 0xFFFE, 0xFFFF, 0};
    case 2:
        return {16384, 512, 512, 256, 4, 0xFFFFFFFE, 0xFFFFFFFF, 8};
    case 3:
        return {32768, 1024, 1024, 512, 2, 0xFFFE, 0xFFFF, 12};
    case 4:
        return {31040, 970, 970, 512, 2, 0xFFFE, 0xFFFF, 12};
    default:
        return {};
    }
}

ModelParameters GetModelParameters(std::span<const uint8_t> info) {
    return GetModelParameters(GetFamily(info), GetModelType(info));
}

StartRange GetStartRange(Family family, int type) {
    const ModelParameters p = GetModelParameters(family, type);
    if (p.slotCount == 0)
        return {};
    if (!p.IsAreaScheme())
        return {1, p.clusters};
    return {kDataAreaBase, uint32_t(kDataAreaBase + p.clusters * p.ClusterBytes() - 1)};
}

QString GetModelName(std::span<const uint8_t> info) {
    if (info[108] == 0xFF && info[109] == 0xFF)
        return {};
    return ReadUtf16Text(info, 108, 16);
}

QString GetMcuVersion(std::span<const uint8_t> info) {
    if (info[32] == 0xFF)
        return {};
    auto digit = [](unsigned v) { return QChar(char16_t(0x30 + v)); };
    QString text;
    text += QChar(char16_t(info[32])); // an 8-bit character, taken as Latin-1
    text += digit(info[33] >> 4);
    text += digit(info[33] & 0x0F);
    text += digit(info[34] >> 4);
    text += QLatin1Char('.');
    text += digit(info[34] & 0x0F);
    text += digit(info[35] >> 4);
    text += digit(info[35] & 0x0F);
    return text;
}

QString GetSerialNumber(std::span<const uint8_t> info) {
    QString text;
    for (size_t i = 36; i < 56; ++i) {
        if (info[i] == 0x00 || info[i] == 0xFF)
            break;
        text += QChar(char16_t(info[i]));
    }
    return text;
}

QString GetDeviceId(std::span<const uint8_t> info) {
    bool allFF = true;
    for (size_t i = 64; i <= 68; ++i)
        allFF = allFF && info[i] == 0xFF;
    if (allFF)
        return {};
    QString text;
    if (GetFamily(info) == Family::Dpmr) {
        for (size_t i = 75; i >= 64; --i)
            text += QStringLiteral("%1").arg(info[i], 2, 16, QLatin1Char('0'));
        return text;
    }
    for (size_t i = 75; i >= 69; --i)
        text += QChar(char16_t(info[i]));
    uint64_t number = 0;
    for (size_t i = 0; i < 5; ++i)
        number |= uint64_t(info[64 + i]) << (8 * i);
    text += QStringLiteral("00");
    text += QString::number(number);
    return text;
}

QString GetLocalRadioId(std::span<const uint8_t> info) {
    if (GetFamily(info) == Family::Dmr)
        return QString::number(ReadU32(info, 100));
    QString hex;
    for (size_t i = 100; i < 104; ++i)
        hex += QStringLiteral("%1").arg(info[i], 2, 16, QLatin1Char('0')).toUpper();
    return hex.right(7);
}

} // namespace RadioInfo
