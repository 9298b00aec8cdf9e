#include "CommandTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

extern const CliCommand kListCommand, kRadiosCommand, kInfoCommand, kExportCommand, kClearCommand,
    kMakeRadioCommand, kDecodeCommand, kPlayCommand, kConvertCommand, kLogCommand,
    kVocoderSimCommand, kArchiveCommand, kDockCommand;

namespace {

const CliCommand* const kCommands[] = {
    &kListCommand, &kRadiosCommand,     &kInfoCommand,    &kExportCommand, &kClearCommand,
    &kDockCommand, &kMakeRadioCommand,  &kDecodeCommand,  &kPlayCommand,   &kConvertCommand,
    &kLogCommand,  &kVocoderSimCommand, &kArchiveCommand,
};

const CliOption kProgramOptions[] = {
    {.name = "--home",
     .value = CliValue::Directory,
     .valueName = "DIR",
     .help = "one folder for settings, exports, WAV files and logs"},
    {.name = "--radio",
     .value = CliValue::Radio,
     .valueName = "usb|usb:PATH|sim:DIR",
     .help = "the radio: the last one connected, the one at PATH, or a simulated image"},
    {.name = "--demo", .help = "a simulated radio and vocoder built in memory"},
    {.name = "--trace",
     .value = CliValue::File,
     .valueName = "FILE",
     .extensions = "jsonl",
     .help = "write every transfer with the radio to FILE"},
    {.name = "--trace-data", .help = "long data in the trace in full, not as a CRC"},
    {.name = "--trace-append", .help = "continue the trace file instead of emptying it"},
};

constexpr int kWidth = 100;

bool IsHelp(const QString& word) {
    return word == QLatin1String("--help") || word == QLatin1String("-h");
}

const CliCommand* Find(std::span<const CliCommand* const> among, const QString& name) {
    const auto found = std::find_if(among.begin(), among.end(), [&](const CliCommand* c) {
        return name == QLatin1String(c->name);
    });
    return found == among.end() ? nullptr : *found;
}

// Writes the items of a usage line wrapped between items, so that no line passes kWidth where
// an item fits; lines after the first are indented.
void Wrapped(QTextStream& s, int column, const QStringList& items, int indent) {
    int at = column;
    bool first = true;
    for (const QString& word : items) {
        if (!first && at + 1 + word.size() > kWidth) {
            s << '\n' << QString(indent, QLatin1Char(' '));
            at = indent;
        } else if (!first) {
            s << ' ';
            ++at;
        }
        s << word;
        at += int(word.size());
        first = false;
    }
    s << '\n';
}

void Indented(QTextStream& s, const char* text, int indent) {
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        s << (i ? QString(indent, QLatin1Char(' ')) : QString()) << lines[i] << '\n';
}

QStringList ProgramOptionsUsage() {
    const CliCommand options{.name = "", .summary = "", .options = kProgramOptions};
    return UsageItems(options);
}

// "usage: quorvane-cli TITLE ARGS" or, after the first line, the same lead in spaces.
void UsageLine(QTextStream& s, const QString& title, const CliCommand& command, bool first) {
    const QString lead = QStringLiteral("usage: quorvane-cli ");
    const QString head = (first ? lead : QString(lead.size(), QLatin1Char(' '))) + title;
    s << head;
    const QStringList items = UsageItems(command);
    // The space stays without arguments: "usage: quorvane-cli radios " is what scripts match.
    s << ' ';
    Wrapped(s, int(head.size()) + 1, items, int(head.size()) + 1);
}

const char* KindName(CliValue value) {
    static const char* const names[] = {"none",     "text",     "integer",   "number",
                                        "password", "timename", "rows",      "names",
                                        "choice",   "file",     "directory", "radio"};
    return names[int(value)];
}

QJsonArray Split(const char* text) {
    QJsonArray list;
    if (text) {
        for (const QString& part : QString::fromLatin1(text).split(QLatin1Char('|')))
            list.append(part);
    }
    return list;
}

QJsonArray OptionsJson(std::span<const CliOption> options) {
    QJsonArray list;
    for (const CliOption& o : options) {
        QJsonObject entry{{"name", o.name},
                          {"value", KindName(o.value)},
                          {"valueName", o.valueName ? o.valueName : ""},
                          {"help", o.help},
                          {"required", o.required},
                          {"group", o.group}};
        if (o.value == CliValue::Choice)
            entry["choices"] = Split(o.choices);
        if (o.value == CliValue::File)
            entry["extensions"] = Split(o.extensions);
        if (o.value == CliValue::Radio)
            entry["choices"] = QJsonArray{"usb", "usb:PATH", "sim:DIR"};
        if (o.min != 0 || o.max != 0) {
            entry["min"] = o.min;
            entry["max"] = o.max;
        }
        list.append(entry);
    }
    return list;
}

QJsonObject CommandJson(const CliCommand& c) {
    QJsonArray arguments, subcommands;
    for (const CliArgument& a : c.arguments)
        arguments.append(QJsonObject{{"name", a.name},
                                     {"value", KindName(a.value)},
                                     {"extensions", Split(a.extensions)},
                                     {"optional", a.optional}});
    for (const CliCommand* sub : c.subcommands)
        subcommands.append(CommandJson(*sub));
    return {{"name", c.name},
            {"summary", c.summary},
            {"options", OptionsJson(c.options)},
            {"arguments", arguments},
            {"subcommands", subcommands}};
}

} // namespace

std::span<const CliCommand* const> CliCommands() {
    return kCommands;
}

std::span<const CliOption> CliProgramOptions() {
    return kProgramOptions;
}

void PrintCommandUsage(QTextStream& s, const CliCommand& command, const QString& title) {
    if (command.subcommands.empty()) {
        UsageLine(s, title, command, true);
        s << '\n';
        Indented(s, command.summary, 0);
    } else {
        for (const CliCommand* sub : command.subcommands)
            UsageLine(s, title + QLatin1Char(' ') + QLatin1String(sub->name), *sub,
                      sub == command.subcommands.front());
        s << '\n';
        for (const CliCommand* sub : command.subcommands) {
            s << sub->name << ": ";
            Indented(s, sub->summary, 0);
        }
    }
    s << "\noptions of every command: ";
    Wrapped(s, 26, ProgramOptionsUsage(), 26);
}

void PrintUsage(QTextStream& s) {
    s << "usage: quorvane-cli ";
    Wrapped(s, 20, ProgramOptionsUsage() << QStringLiteral("COMMAND [ARGS]"), 20);
    s << "       quorvane-cli COMMAND --help\n"
      << "       quorvane-cli --version\n\ncommands:\n";
    for (const CliCommand* c : kCommands) {
        const QString lead = QStringLiteral("  %1").arg(QLatin1String(c->name));
        if (c->subcommands.empty()) {
            s << lead;
            const QStringList items = UsageItems(*c);
            if (!items.isEmpty())
                s << ' ';
            Wrapped(s, int(lead.size()) + 1, items, int(lead.size()) + 3);
        }
        for (const CliCommand* sub : c->subcommands) {
            const QString head = (sub == c->subcommands.front() ? lead + QLatin1Char(' ')
                                                                : QStringLiteral("    | ")) +
                                 QLatin1String(sub->name) + QLatin1Char(' ');
            s << head;
            Wrapped(s, int(head.size()), UsageItems(*sub), int(head.size()) + 2);
        }
        s << "      ";
        Indented(s, c->summary, 6);
    }
}

void PrintCommandsJson(QTextStream& s) {
    QJsonArray commands;
    for (const CliCommand* c : kCommands)
        commands.append(CommandJson(*c));
    const QJsonObject table{{"program", "quorvane-cli"},
                            {"options", OptionsJson(kProgramOptions)},
                            {"commands", commands}};
    s << QJsonDocument(table).toJson(QJsonDocument::Indented);
}

int RunCommandLine(CliContext& ctx, QStringList words, const std::function<void()>& prepare) {
    const QString name = words.value(0);
    const CliCommand* command = Find(kCommands, name);
    if (!command) {
        ctx.err << "quorvane-cli: unknown command \"" << name << "\"\n";
        PrintUsage(ctx.err);
        return 2;
    }
    QString title = words.takeFirst();
    while (!command->subcommands.empty()) {
        const CliCommand* sub = Find(command->subcommands, words.value(0));
        if (!sub) {
            const bool help = std::any_of(words.begin(), words.end(), IsHelp);
            PrintCommandUsage(help ? ctx.out : ctx.err, *command, title);
            return help ? 0 : 2;
        }
        title += QLatin1Char(' ') + words.takeFirst();
        command = sub;
    }
    if (std::any_of(words.begin(), words.end(), IsHelp)) {
        PrintCommandUsage(ctx.out, *command, title);
        return 0;
    }
    const std::optional<CliArgs> args = CliArgs::Parse(ctx, *command, title, words);
    if (!args)
        return 2;
    prepare();
    if (command->language && !ctx.InitLanguage())
        return 1;
    return command->run(ctx, *args);
}
