#pragma once

#include "CliContext.h"

#include <span>

// One quorvane-cli command: its name, its usage and what runs it. A new command is one more row
// in the table of CommandTable.cpp.
struct CliCommand {
    const char* name;
    const char* arguments; // what follows the name in the usage line; lines after the first
                           // are indented to line up under it
    const char* summary;   // what it does, one or two lines
    int (*run)(CliContext& ctx, const QStringList& args);
};

std::span<const CliCommand> CliCommands();
const CliCommand* FindCliCommand(const QString& name);

// "usage: quorvane-cli [options] NAME ARGS" and the command's summary.
void PrintCommandUsage(QTextStream& s, const CliCommand& command);
// The general usage with every command of the table.
void PrintUsage(QTextStream& s);
