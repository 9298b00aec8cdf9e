#pragma once

#include "ArchiveDatabase.h"

#include <QString>

// The statements that create the archive's tables at schema version 1 for one engine, the
// version row included. Later versions add their own steps beside it, each taking the schema
// from the version before.
QString ArchiveSchemaV1(const ArchiveDatabase& db);

// The tables of the archive, for telling an archive from another program's database.
inline constexpr const char* kArchiveVersionTable = "archive_schema";
