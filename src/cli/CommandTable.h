#pragma once

#include "CliCommand.h"

#include <functional>
#include <span>

// Every quorvane-cli command, in the order of the general usage.
std::span<const CliCommand* const> CliCommands();
// The options every command takes (parsed by ProgramOptions, shared with the window program).
std::span<const CliOption> CliProgramOptions();

// "usage: quorvane-cli TITLE ARGS" (a line per sub-command) and the command's summary.
void PrintCommandUsage(QTextStream& s, const CliCommand& command, const QString& title);
// The general usage with every command of the table.
void PrintUsage(QTextStream& s);
// The whole table as JSON, for generating the shells' completion.
void PrintCommandsJson(QTextStream& s);

// Runs what follows the program options: finds the command (and sub-command), answers --help,
// parses its options, calls prepare, reads the language when the command needs it and runs it.
int RunCommandLine(CliContext& ctx, QStringList words, const std::function<void()>& prepare);
