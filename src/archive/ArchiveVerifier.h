#pragma once

#include "ArchiveStore.h"

#include <functional>
#include <optional>

// Hashes every indexed recording file again and compares it with the SHA-256 the archive holds.
// A shared archive also indexes the files of other docking PCs, which this one cannot see; by
// default only the recordings this host exported are checked.
class ArchiveVerifier {
  public:
    enum class Problem { Missing, Changed, Unreadable };
    struct Result {
        uint64_t checked = 0, missing = 0, changed = 0, unreadable = 0;
        bool Bad() const { return missing + changed + unreadable > 0; }
    };
    struct Options {
        std::optional<QString> deviceId;
        bool allHosts = false;
    };
    using ProblemSink = std::function<void(Problem problem, const QString& path)>;

    // The check and its audit line. False with error when the archive could not be read (the
    // count is then of what was checked so far) or stopRequested answered true.
    static bool Verify(ArchiveStore& store, const QString& programDir, const Options& options,
                       const ProblemSink& problem, Result& result,
                       const std::function<bool()>& stopRequested, QString* error);
    static QString ProblemText(Problem problem);
};
