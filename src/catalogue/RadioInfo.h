#pragma once

#include <QString>
#include <cstdint>
#include <span>

// The radio's 1024-byte information block: identity, storage addresses, family and model type.
namespace RadioInfo {

inline constexpr size_t kSize = 1024;

enum class Family { Dmr, Dpmr };
inline constexpr int kUnknownType = -1;

// Storage sizes of one (family, type) pair; all zero for pairs without a layout.
struct ModelParameters {
    uint32_t indexBytes = 0;
    uint32_t slotCount = 0;
    uint32_t clusters = 0;
    uint32_t clusterKiB = 0;
    uint32_t entryWidth = 0;
    uint32_t endMarker = 0;
    uint32_t freeMarker = 0;
    uint32_t catalogueKiB = 0; // 0 for the chained scheme

    bool IsAreaScheme() const { return catalogueKiB != 0; }
    uint64_t ClusterBytes() const { return uint64_t(clusterKiB) * 1024; }
};

inline constexpr uint32_t kDataAreaBase = 0x10000000;

Family GetFamily(std::span<const uint8_t> info);
QString GetModelFamily(std::span<const uint8_t> info); // "DMR" or "DPMR"
int GetModelType(std::span<const uint8_t> info);       // 0..4, or kUnknownType
ModelParameters GetModelParameters(Family family, int type);
ModelParameters GetModelParameters(std::span<const uint8_t> info);

// Valid range of a record header's start field for the model, or {1, 0} (empty) when none.
struct StartRange {
    uint32_t first = 1;
    uint32_t last = 0;
};
StartRange GetStartRange(Family family, int type);

QString GetModelName(std::span<const uint8_t> info);
QString GetMcuVersion(std::span<const uint8_t> info);
QString GetSerialNumber(std::span<const uint8_t> info);
QString GetDeviceId(std::span<const uint8_t> info);
QString GetLocalRadioId(std::span<const uint8_t> info);

// Offsets of the fields the connection, export and reader use.
inline constexpr size_t kIndexStart = 76;
inline constexpr size_t kIndexEnd = 80;
inline constexpr size_t kTableStart = 84;
inline constexpr size_t kTableEnd = 88;
inline constexpr size_t kCatalogueBase = 92;

} // namespace RadioInfo
