#pragma once

#include "CliCommand.h"

#include "catalogue/RecordFilter.h"

// The record filters of `list`, which `archive search` takes as well: the same options, read
// and compared the same way.
inline constexpr size_t kRecordFilterOptionCount = 6;
extern const CliOption kRecordFilterOptions[kRecordFilterOptionCount];

// The filter the options name; the time bound not given is open.
RecordFilter RecordFilterOf(const CliArgs& args);
// --direction and --call-type as the list texts of the language in use: a text of the list in
// English or in the language in use, in any case. Anything else is a usage error (said on
// stderr, naming the accepted texts) and gives false.
bool ResolveListTexts(CliContext& ctx, const QString& command, RecordFilter& filter);
