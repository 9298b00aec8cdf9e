#pragma once

#include "CliContext.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// What an option's value or an argument is. The parser checks Password, TimeName, Integer,
// Number and Choice; the other kinds are checked by the command (a row list against its
// catalogue, a file when it opens it) and tell the usage and the shell's completion what to offer.
enum class CliValue {
    None,      // a flag without a value
    Text,      // any text
    Integer,   // a whole number, within min..max unless both are 0
    Number,    // a decimal number, within min..max unless both are 0
    Password,  // a recording password: 1 to 8 digits
    TimeName,  // YYYYMMDDhhmmss that a clock can show
    Rows,      // rows as `list` numbers them: N,M-K
    Names,     // NAME,... (folders, days)
    Choice,    // one of the |-separated choices
    File,      // a file; extensions: the |-separated kinds completion offers (empty: any)
    Directory, // a directory
    Radio,     // usb | usb:PATH | sim:DIR
};

struct CliOption {
    const char* name; // "--rows"
    CliValue value = CliValue::None;
    const char* valueName = nullptr;  // what the usage shows after the name: "N,M-K"
    const char* choices = nullptr;    // Choice: "pc|radio"
    const char* extensions = nullptr; // File: "qvx|txt"
    double min = 0, max = 0;          // Integer, Number: the accepted range
    bool required = false;
    int group = 0;         // options of one non-zero group: exactly one of them is given
    const char* help = ""; // one line, for completion
};

// A positional argument, in order.
struct CliArgument {
    const char* name; // what the usage shows: "FILE.qvx"
    CliValue value = CliValue::File;
    const char* extensions = nullptr; // File: "qvx"
    bool optional = false;
    bool repeated = false; // the last argument only: it takes one or more values ("DIR...")
};

class CliArgs;

// One quorvane-cli command. A new command is a value of this type in its own file and one row in
// the table of CommandTable.cpp.
struct CliCommand {
    const char* name;
    const char* summary; // what it does, one or two lines
    std::span<const CliOption> options = {};
    std::span<const CliArgument> arguments = {};
    int (*run)(CliContext& ctx, const CliArgs& args) = nullptr;
    std::span<const CliCommand* const> subcommands = {}; // a command of commands (then no run)
    bool language = true; // the settings and the language are read before run
};

// The options and arguments of one command line, checked against its command's table.
class CliArgs {
  public:
    bool Has(std::string_view option) const;
    QString Value(std::string_view option, const QString& fallback = {}) const;
    int Integer(std::string_view option, int fallback) const;
    double Number(std::string_view option, double fallback) const;
    QStringList Names(std::string_view option) const; // split at commas, empty names dropped
    const QStringList& Arguments() const { return m_arguments; }
    QString Argument(qsizetype i) const { return m_arguments.value(i); }

    // Parses args for command (its name in messages is title, "log read" for a sub-command).
    // On a usage error prints why on ctx.err and returns nothing: the command ends with 2.
    static std::optional<CliArgs> Parse(CliContext& ctx, const CliCommand& command,
                                        const QString& title, const QStringList& args);

  private:
    std::vector<std::pair<std::string_view, QString>> m_values; // in order; the last one counts
    QStringList m_arguments;
};

// Why value is not a value of option, empty when it is.
QString CheckOptionValue(const CliOption& option, const QString& value);

// The text after the command's name in its usage line: "FILE.qvx [--rows N,M-K] [--on pc|radio]".
QString UsageArguments(const CliCommand& command);
QStringList UsageItems(const CliCommand& command); // the same, an argument or option an item
