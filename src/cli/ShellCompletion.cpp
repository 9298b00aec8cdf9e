/*
 * Generates completion scripts for bash and zsh and writes the requested one to a stream. The
 * command tree is first flattened into paths such as "log read", and each shell's builder walks
 * that list. For bash the answers become branches of case statements placed in a fixed script; for
 * zsh each path becomes a function, and a command with subcommands dispatches to theirs. The keys
 * and function names made here must match what the script text looks up, so the two sides have to
 * be changed together.
 */
#include "ShellCompletion.h"

#include "CommandTable.h"

#include <QStringList>

// Both scripts are generated from the command table, so a new command or option completes as
// soon as it is in the table. The shells differ only in how they are told: bash gets a few
// lookup functions keyed by the command path ("log read") and the word before the cursor, zsh
// one _arguments call per command.

namespace {

// One command with the words that lead to it. The pointer refers to an entry of the command table
// and does not own it.
struct Path {
    QString words; // "" for the program's own options, "list", "log read"
    const CliCommand* command = nullptr;
};

// Walks the tree depth first and adds a command before its subcommands: `log` gives "log", then
// "log read", "log list" and so on. The recursion ends at a command whose subcommand list is
// empty.
void CollectPaths(std::span<const CliCommand* const> commands, const QString& prefix,
                  QList<Path>& paths) {
    for (const CliCommand* c : commands) {
        const QString words = prefix.isEmpty() ? QLatin1String(c->name)
                                               : prefix + QLatin1Char(' ') + QLatin1String(c->name);
        paths.append({words, c});
        CollectPaths(c->subcommands, words, paths);
    }
}

// The program itself gets no entry, so both script builders add its own options separately.
QList<Path> AllPaths() {
    QList<Path> paths;
    CollectPaths(CliCommands(), {}, paths);
    return paths;
}

QStringList Names(std::span<const CliCommand* const> commands) {
    QStringList names;
    for (const CliCommand* c : commands)
        names << QLatin1String(c->name);
    return names;
}

QStringList OptionNames(std::span<const CliOption> options) {
    QStringList names;
    for (const CliOption& o : options)
        names << QLatin1String(o.name);
    // --help is added here for each command because it is not taken from the option table.
    return names << QStringLiteral("--help");
}

QString Extensions(const char* extensions) {
    return extensions ? QLatin1String(extensions) : QString();
}

// --- bash ------------------------------------------------------------------------------------

// What completes a value of this kind, as a bash command line.
QString BashValue(CliValue value, const char* choices, const char* extensions) {
    switch (value) {
    case CliValue::File:
        // The extension becomes the filter of _filedir, so "txt" gives _filedir 'txt'.
        return extensions ? QStringLiteral("_filedir '%1'").arg(Extensions(extensions))
                          : QStringLiteral("_filedir");
    case CliValue::Directory:
        return QStringLiteral("_filedir -d");
    case CliValue::Choice:
        // The table separates choices with bars and compgen -W wants spaces: "pc|radio" becomes
        // 'pc radio'. A choice containing a space would be split in two.
        return QStringLiteral("COMPREPLY=($(compgen -W '%1' -- \"$cur\"))")
            .arg(QString::fromLatin1(choices).replace(QLatin1Char('|'), QLatin1Char(' ')));
    case CliValue::Radio:
        return QStringLiteral("_quorvane_cli_radios");
    default:
        // The colon is the shell's no-op command: the lookup succeeds and offers nothing.
        return QStringLiteral(":"); // free text: nothing to offer
    }
}

// The case tables the script's functions look their answers up in.
struct BashTables {
    // Each string holds finished case branches, one per line, ready to be put between `case` and
    // `esac`.
    QString takesValue, values, words, subcommands, arguments;
};

BashTables MakeBashTables() {
    const QList<Path> paths = AllPaths();
    BashTables t;
    QString &takesValue = t.takesValue, &values = t.values, &words = t.words,
            &arguments = t.arguments;
    // Adds the branches for a command's options under keys such as "log read --folders". For the
    // program's own options the path is empty and the key starts with a space; the script builds
    // the same key from "$path $w", so that space must stay.
    const auto addOptions = [&](const QString& path, std::span<const CliOption> options) {
        for (const CliOption& o : options) {
            // A flag without a value gets no branch, so takes_value returns 1 for it and the
            // script does not skip the word that follows.
            if (o.value == CliValue::None)
                continue;
            const QString key = QStringLiteral("\"%1 %2\"").arg(path, QLatin1String(o.name));
            takesValue += QStringLiteral("    %1) return 0 ;;\n").arg(key);
            values += QStringLiteral("    %1) %2 ;;\n")
                          .arg(key, BashValue(o.value, o.choices, o.extensions));
        }
    };
    addOptions({}, CliProgramOptions());
    // The empty key stands for the place before any command has been typed, where the program's
    // options, --version and the command names can follow.
    words += QStringLiteral("    \"\") echo '%1' ;;\n")
                 .arg((OptionNames(CliProgramOptions())
                       << QStringLiteral("--version") << Names(CliCommands()))
                          .join(QLatin1Char(' ')));
    for (const Path& p : paths) {
        addOptions(p.words, p.command->options);
        words += QStringLiteral("    \"%1\") echo '%2' ;;\n")
                     .arg(p.words, (OptionNames(p.command->options) + Names(p.command->subcommands))
                                       .join(QLatin1Char(' ')));
        // Arguments are counted from 0, as the script's argc is: the key "log report 1" belongs to
        // the output file, after one argument has been typed.
        for (qsizetype i = 0; i < qsizetype(p.command->arguments.size()); ++i) {
            const CliArgument& a = p.command->arguments[size_t(i)];
            arguments += QStringLiteral("    \"%1 %2\") %3 ;;\n")
                             .arg(p.words)
                             .arg(i)
                             .arg(BashValue(a.value, nullptr, a.extensions));
        }
    }
    // Holds command names without options, because the script also uses it to decide whether a
    // typed word extends the path or counts as an argument.
    t.subcommands =
        QStringLiteral("    \"\") echo '%1' ;;\n").arg(Names(CliCommands()).join(QLatin1Char(' ')));
    for (const Path& p : paths) {
        // A command without subcommands gets no branch. The empty answer is what sends the script
        // on to complete an argument.
        if (!p.command->subcommands.empty())
            t.subcommands +=
                QStringLiteral("    \"%1\") echo '%2' ;;\n")
                    .arg(p.words, Names(p.command->subcommands).join(QLatin1Char(' ')));
    }
    return t;
}

// The script; %1 to %5 are the tables of BashTables in their order.
const char kBashTemplate[] =
    R"SH(# bash completion for quorvane-cli, generated from its command table
# (quorvane-cli --completion bash).

_quorvane_cli_takes_value() {
    case "$1" in
%1    esac
    return 1
}

_quorvane_cli_value() {
    case "$1" in
%2    *) return 1 ;;
    esac
}

_quorvane_cli_words() {
    case "$1" in
%3    esac
}

_quorvane_cli_subcommands() {
    case "$1" in
%4    esac
}

_quorvane_cli_argument() {
    case "$1" in
%5    *) return 1 ;;
    esac
}

# usb, usb:PATH of each connected radio, sim:DIR of an image folder.
_quorvane_cli_radios() {
    if [[ $cur == sim:* ]]; then
        local dir
        COMPREPLY=()
        while IFS= read -r dir; do COMPREPLY+=("sim:$dir/"); done \
            < <(compgen -d -- "${cur#sim:}")
        compopt -o nospace
    else
        COMPREPLY=($(compgen -W "usb sim: $(quorvane-cli radios 2>/dev/null |
            while IFS=$'\t' read -r _ path _; do printf 'usb:%s ' "$path"; done)" -- "$cur"))
        [[ ${COMPREPLY[*]} == sim: ]] && compopt -o nospace
    fi
    __ltrim_colon_completions "$cur"
}

_quorvane_cli() {
    local cur prev words cword split
    _init_completion -s -n : || return
    local path="" argc=0 i w
    for ((i = 1; i < cword; i++)); do
        w=${words[i]}
        if [[ $w == -* ]]; then
            [[ $w != *=* ]] && _quorvane_cli_takes_value "$path $w" && ((i++))
        elif [[ " $(_quorvane_cli_subcommands "$path") " == *" $w "* ]]; then
            path=${path:+$path }$w
        else
            ((argc++))
        fi
    done
    if [[ $prev == -* ]] && _quorvane_cli_takes_value "$path $prev"; then
        _quorvane_cli_value "$path $prev"
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_quorvane_cli_words "$path")" -- "$cur"))
        return
    fi
    local subcommands
    subcommands=$(_quorvane_cli_subcommands "$path")
    if [[ -n $subcommands ]]; then
        COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
        return
    fi
    _quorvane_cli_argument "$path $argc"
} &&
    complete -F _quorvane_cli quorvane-cli
)SH";

QString BashScript() {
    const BashTables t = MakeBashTables();
    // One arg call fills the five markers together, so a percent sign followed by a digit inside a
    // table is not taken for another marker. The printf format in the template survives because %s
    // is not a numbered marker.
    return QString::fromUtf8(kBashTemplate)
        .arg(t.takesValue, t.values, t.words, t.subcommands, t.arguments);
}

// --- zsh -------------------------------------------------------------------------------------

QString ZshQuoted(QString text) {
    // Inside '...' of an _arguments item: the quote itself, and the brackets and
    // colons that end a description.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
    // added and the text opened again: radio's becomes radio'\''s.
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    text.replace(QLatin1Char('['), QStringLiteral("\\["));
    text.replace(QLatin1Char(']'), QStringLiteral("\\]"));
    text.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return text;
}

// Gives the action part of an _arguments item, which follows the last colon.
QString ZshValue(CliValue value, const char* choices, const char* extensions) {
    switch (value) {
    case CliValue::File:
        // Turns "txt" into the file pattern *.(txt). The double quotes are literal inside the
        // single-quoted item and reach _files when the action is run.
        return extensions ? QStringLiteral("_files -g \"*.(%1)\"").arg(Extensions(extensions))
                          : QStringLiteral("_files");
    case CliValue::Directory:
        return QStringLiteral("_files -/");
    case CliValue::Choice:
        return QStringLiteral("(%1)").arg(
            QString::fromLatin1(choices).replace(QLatin1Char('|'), QLatin1Char(' ')));
    case CliValue::Radio:
        return QStringLiteral("_quorvane_cli_radios");
    default:
        // A single space tells _arguments that a value is expected but that there is nothing to
        // offer for it.
        return QStringLiteral(" ");
    }
}

QStringList ZshOptions(std::span<const CliOption> options) {
    QStringList items;
    for (const CliOption& o : options) {
        // The opening quote is added here and the closing one only after the optional value part,
        // so both parts stay in one shell word. The --model option ends in :VALUE:(dmr0 dmr1 ...),
        // with VALUE used because it names no value of its own.
        QString item =
            QStringLiteral("'%1[%2]").arg(QLatin1String(o.name), ZshQuoted(QLatin1String(o.help)));
        if (o.value != CliValue::None)
            item += QStringLiteral(":%1:%2").arg(
                ZshQuoted(QLatin1String(o.valueName ? o.valueName : "VALUE")),
                ZshValue(o.value, o.choices, o.extensions));
        items << item + QLatin1Char('\'');
    }
    return items << QStringLiteral("'--help[show the usage]'");
}

// Makes a valid function name from a path: "log read" becomes _quorvane_cli__log__read and
// "make-radio" becomes _quorvane_cli__make_radio. Definitions and calls both get their names here,
// so they agree.
QString ZshFunctionName(const QString& path) {
    return QStringLiteral("_quorvane_cli__") + QString(path)
                                                   .replace(QLatin1Char(' '), QStringLiteral("__"))
                                                   .replace(QLatin1Char('-'), QLatin1Char('_'));
}

// Lists name:description pairs for _describe, which splits at the first colon that is not escaped.
// Only the first line of a summary is used, and ZshQuoted escapes the colons in it.
QString ZshDescribe(std::span<const CliCommand* const> commands) {
    QStringList items;
    for (const CliCommand* c : commands)
        items << QStringLiteral("'%1:%2'").arg(
            QLatin1String(c->name),
            ZshQuoted(QString::fromLatin1(c->summary).section(QLatin1Char('\n'), 0, 0)));
    return items.join(QStringLiteral("\n        "));
}

QString ZshDispatch(const QString& path, std::span<const CliCommand* const> subcommands) {
    QString cases;
    for (const CliCommand* c : subcommands) {
        const QString sub = path.isEmpty() ? QLatin1String(c->name)
                                           : path + QLatin1Char(' ') + QLatin1String(c->name);
        // Each branch calls the function that ZshScript defines for the same path.
        cases +=
            QStringLiteral("        %1) %2 ;;\n").arg(QLatin1String(c->name), ZshFunctionName(sub));
    }
    return cases;
}

// A function that completes the options of a command of commands, then one of its commands,
// then hands the rest of the line to that command's own function.
QString ZshCommandsFunction(const QString& name, const QStringList& items, const QString& path,
                            std::span<const CliCommand* const> commands) {
    // The *:: form narrows $words to the remaining arguments, so $words[1] is the chosen command
    // and its function sees a line that starts there. The -C option lets _arguments change
    // curcontext, which is why a local copy is made first.
    return QStringLiteral(R"SH(
%1() {
    local curcontext=$curcontext state line
    _arguments -C %2 '1:command:->command' '*::argument:->argument'
    case $state in
    command)
        local -a commands=(
        %3
        )
        _describe command commands ;;
    argument)
        case $words[1] in
%4        esac ;;
    esac
}
)SH")
        .arg(name, items.join(QLatin1Char(' ')), ZshDescribe(commands),
             ZshDispatch(path, commands));
}

QString ZshScript() {
    QString functions;
    for (const Path& p : AllPaths()) {
        const CliCommand& c = *p.command;
        QStringList items = ZshOptions(c.options);
        // A command with subcommands becomes a dispatcher and is finished here; arguments of its
        // own would not be offered.
        if (!c.subcommands.empty()) {
            functions +=
                ZshCommandsFunction(ZshFunctionName(p.words), items, p.words, c.subcommands);
            continue;
        }
        // _arguments counts positions from 1, unlike the bash tables, which start at 0.
        int position = 1;
        // A second colon after the position marks an optional argument, giving '2::NAME:action'
        // instead of '2:NAME:action'.
        for (const CliArgument& a : c.arguments)
            items << QStringLiteral("'%1:%2%3:%4'")
                         .arg(QString::number(position++),
                              a.optional ? QStringLiteral(":") : QString(),
                              ZshQuoted(QLatin1String(a.name)),
                              ZshValue(a.value, nullptr, a.extensions));
        functions += QStringLiteral("\n%1() {\n    _arguments %2\n}\n")
                         .arg(ZshFunctionName(p.words), items.join(QLatin1Char(' ')));
    }
    const QStringList programOptions = ZshOptions(CliProgramOptions())
                                       << QStringLiteral("'--version[print the version]'");
    // The #compdef line has to be the first of the file for zsh to register it, so the text starts
    // right behind the opening parenthesis. The functions come before the last line, which calls
    // the top one with the words zsh passed in.
    return QStringLiteral(R"SH(#compdef quorvane-cli
# zsh completion for quorvane-cli, generated from its command table
# (quorvane-cli --completion zsh).

_quorvane_cli_radios() {
    local -a radios=(usb ${(f)"$(quorvane-cli radios 2>/dev/null | cut -f2 | sed 's/^/usb:/')"})
    if compset -P 'sim:'; then
        _files -/
    else
        compadd -S '' sim:
        compadd -a radios
    fi
}
%1%2
_quorvane_cli "$@"
)SH")
        .arg(functions, ZshCommandsFunction(QStringLiteral("_quorvane_cli"), programOptions, {},
                                            CliCommands()));
}

} // namespace

// Compares the shell's name exactly, including case. For any other name it writes nothing and
// returns false, leaving the message to the caller.
bool PrintShellCompletion(QTextStream& s, const QString& shell) {
    if (shell == QLatin1String("bash"))
        s << BashScript();
    else if (shell == QLatin1String("zsh"))
        s << ZshScript();
    else
        return false;
    s.flush();
    return true;
}
