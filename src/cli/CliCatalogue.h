#pragma once

#include "CliCommand.h"

#include "catalogue/CatalogueRows.h"
#include "playback/WavConverter.h"

#include <memory>
#include <vector>

// A catalogue file opened for a command that works on its recordings (play, convert), with the
// rows that --rows ticks (all without it).
struct TickedCatalogue {
    std::unique_ptr<CatalogueImage> image = std::make_unique<CatalogueImage>();
    RecordTable rows;
    std::vector<bool> ticked;

    // Opens the command's FILE.qvx argument; 0, or the exit status after saying why not.
    int Open(CliContext& ctx, const QString& command, const CliArgs& args);
    int TickedCount() const;
    QString TimeName(int row) const; // the row's time name, escaped for a line
};

// The decode to WAV files through the decoder program of the program directory.
WavConverter::Decode DecodeIn(const QString& appDir);

inline constexpr CliOption kRowsOption{.name = "--rows",
                                       .value = CliValue::Rows,
                                       .valueName = "N,M-K",
                                       .help = "only these rows, as `list` numbers them"};
inline constexpr CliArgument kCatalogueArgument{.name = "FILE.qvx", .extensions = "qvx"};
