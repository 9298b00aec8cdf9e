#pragma once

#include "SimRadioImage.h"

#include <QString>
#include <optional>

// Builds radio images of every model family and type with folders, recordings (area and chained
// storage schemes, with cluster chains that jump around the memory) and, for DMR type 4, an
// operation log whose records carry GPS positions along a track.
struct RadioBuildOptions {
    enum class Model { Dmr0, Dmr1, Dmr2, Dmr3, Dmr4, Dpmr0 };
    Model model = Model::Dmr4;
    int folders = 3;
    int recordings = 4;          // per folder
    uint32_t recordingBytes = 0; // audio bytes per recording; 0: varied lengths of a few seconds
    uint32_t firstOffset = 1000; // the first recording of an area-scheme radio starts this far in
    QString password;            // up to eight digits; empty: the radio has no password
    int logRecordsPerDay = 40;   // DMR type 4 only
    // Log days whose slots share one name, as on a radio whose clock was reset: each name is
    // given to this many slots in a row (each slot with records of its own).
    int logSlotsPerName = 1;
    // A broken cluster chain in the last day of the log. EndsEarly and OutOfRange are met when
    // its record 4096 is due: the chain ends (0xFFFE) or names cluster 109, outside the log
    // area. Loops: the day's count is 0xFFFFFFFF and its last cluster names its first one again.
    // OverFull: every day's count is 0xFFFFFFFF and all days share one chain through every
    // cluster of the log, which ends where it began, so the days claim more than the log holds.
    enum class LogChain { Whole, EndsEarly, OutOfRange, Loops, OverFull };
    LogChain logChain = LogChain::Whole;

    static std::optional<Model> ParseModel(const QString& text);       // "dmr0".."dmr4", "dpmr0"
    static std::optional<LogChain> ParseLogChain(const QString& text); // "ends-early", ...
};

// Addresses the builder lays the storage out at.
namespace RadioLayout {
inline constexpr uint32_t kIndexAddress = 0x08000000;
inline constexpr uint32_t kTableAddress = 0x08010000;
inline constexpr uint32_t kLogIndexAddress = 0x08020000;
inline constexpr uint32_t kLogTableAddress = 0x08030000;
inline constexpr uint32_t kAreaCatalogueBase = 0x08100000;
inline constexpr uint32_t kChainedClusterBase = 0x01000000;
} // namespace RadioLayout

// Returns false (with a reason) when the options do not fit the model.
bool BuildRadioImage(const RadioBuildOptions& options, SimRadioImage& image, QString* error);

// The audio byte at an offset of the n-th recording the builder made (counted over all folders).
uint8_t SimulatedAudioByte(uint32_t recording, uint64_t offset);

// The image behind --demo: a DMR type 4 radio with recordings and an operation log.
SimRadioImage MakeDemoRadio();
