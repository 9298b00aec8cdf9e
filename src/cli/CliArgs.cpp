#include "CliCommand.h"

#include "CliRadio.h"

#include <algorithm>

namespace {

bool InRange(const CliOption& option, double number) {
    return (option.min == 0 && option.max == 0) || (number >= option.min && number <= option.max);
}

QString RangeText(const CliOption& option) {
    if (option.min == 0 && option.max == 0)
        return {};
    return QStringLiteral(" from %1 to %2").arg(option.min).arg(option.max);
}

// "pc or radio", "a, b or c"
QString ChoiceText(const char* choices) {
    QStringList all = QString::fromLatin1(choices).split(QLatin1Char('|'));
    const QString last = all.takeLast();
    return all.isEmpty() ? last : all.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

const CliOption* FindOption(const CliCommand& command, QStringView name) {
    for (const CliOption& o : command.options) {
        if (name == QLatin1String(o.name))
            return &o;
    }
    return nullptr;
}

QString OptionUsage(const CliOption& o) {
    QString text = QString::fromLatin1(o.name);
    if (o.valueName)
        text += QLatin1Char(' ') + QLatin1String(o.valueName);
    else if (o.value == CliValue::Choice)
        text += QLatin1Char(' ') + QLatin1String(o.choices);
    return text;
}

int UsageError(CliContext& ctx, const CliCommand& command, const QString& title,
               const QString& why) {
    if (!why.isEmpty())
        ctx.err << "quorvane-cli " << title << ": " << why << '\n';
    ctx.err << "usage: quorvane-cli " << title << ' ' << UsageArguments(command) << Qt::endl;
    return 2;
}

// Exactly one option of each group.
QString CheckGroups(const CliCommand& command, const CliArgs& parsed) {
    for (const CliOption& o : command.options) {
        if (o.group == 0)
            continue;
        QStringList given, members;
        for (const CliOption& other : command.options) {
            if (other.group != o.group)
                continue;
            members << OptionUsage(other);
            if (parsed.Has(other.name))
                given << QLatin1String(other.name);
        }
        if (given.size() > 1)
            return QStringLiteral("give %1, not both").arg(given.join(QStringLiteral(" or ")));
        if (given.isEmpty())
            return QStringLiteral("give %1").arg(members.join(QStringLiteral(" or ")));
    }
    return {};
}

} // namespace

QString CheckOptionValue(const CliOption& option, const QString& value) {
    const QString name = QString::fromLatin1(option.name);
    const QString shown = QStringLiteral(", not \"%1\"").arg(value);
    bool ok = false;
    switch (option.value) {
    case CliValue::Password:
        return IsPasswordText(value) ? QString() : name + QStringLiteral(": ") + kPasswordRule;
    case CliValue::TimeName: {
        uint64_t t = 0;
        return ParseTimeName(value, t)
                   ? QString()
                   : name +
                         QStringLiteral(" takes a date and time YYYYMMDDhhmmss that a clock "
                                        "can show") +
                         shown;
    }
    case CliValue::Integer: {
        const int number = value.toInt(&ok);
        return ok && InRange(option, number)
                   ? QString()
                   : name + QStringLiteral(" takes a whole number") + RangeText(option) + shown;
    }
    case CliValue::Number: {
        const double number = value.toDouble(&ok);
        return ok && InRange(option, number)
                   ? QString()
                   : name + QStringLiteral(" takes a number") + RangeText(option) + shown;
    }
    case CliValue::Choice:
        return QString::fromLatin1(option.choices).split(QLatin1Char('|')).contains(value)
                   ? QString()
                   : name + QStringLiteral(" takes ") + ChoiceText(option.choices) + shown;
    default:
        return {};
    }
}

std::optional<CliArgs> CliArgs::Parse(CliContext& ctx, const CliCommand& command,
                                      const QString& title, const QStringList& args) {
    CliArgs parsed;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnd || !a.startsWith(QLatin1String("--"))) {
            const bool repeats = !command.arguments.empty() && command.arguments.back().repeated;
            if (parsed.m_arguments.size() >= qsizetype(command.arguments.size()) && !repeats) {
                UsageError(ctx, command, title, QStringLiteral("unexpected \"%1\"").arg(a));
                return std::nullopt;
            }
            parsed.m_arguments << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        const qsizetype equals = a.indexOf(QLatin1Char('='));
        const CliOption* option = FindOption(command, equals < 0 ? QStringView(a) : a.left(equals));
        if (!option || (equals >= 0 && option->value == CliValue::None)) {
            UsageError(ctx, command, title, QStringLiteral("unexpected \"%1\"").arg(a));
            return std::nullopt;
        }
        QString value;
        if (equals >= 0) {
            value = a.mid(equals + 1);
        } else if (option->value != CliValue::None) {
            if (i + 1 >= args.size()) {
                UsageError(ctx, command, title, QStringLiteral("%1 needs a value").arg(a));
                return std::nullopt;
            }
            value = args[++i];
        }
        if (const QString why = CheckOptionValue(*option, value); !why.isEmpty()) {
            ctx.err << "quorvane-cli " << title << ": " << why << Qt::endl;
            return std::nullopt;
        }
        parsed.m_values.emplace_back(option->name, value);
    }
    const auto required = std::count_if(command.arguments.begin(), command.arguments.end(),
                                        [](const CliArgument& a) { return !a.optional; });
    const bool optionMissing =
        std::any_of(command.options.begin(), command.options.end(),
                    [&](const CliOption& o) { return o.required && !parsed.Has(o.name); });
    if (parsed.m_arguments.size() < required || optionMissing) {
        UsageError(ctx, command, title, {});
        return std::nullopt;
    }
    if (const QString why = CheckGroups(command, parsed); !why.isEmpty()) {
        UsageError(ctx, command, title, why);
        return std::nullopt;
    }
    return parsed;
}

bool CliArgs::Has(std::string_view option) const {
    return std::any_of(m_values.begin(), m_values.end(),
                       [&](const auto& v) { return v.first == option; });
}

QString CliArgs::Value(std::string_view option, const QString& fallback) const {
    for (auto v = m_values.rbegin(); v != m_values.rend(); ++v) {
        if (v->first == option)
            return v->second;
    }
    return fallback;
}

int CliArgs::Integer(std::string_view option, int fallback) const {
    return Has(option) ? Value(option).toInt() : fallback;
}

double CliArgs::Number(std::string_view option, double fallback) const {
    return Has(option) ? Value(option).toDouble() : fallback;
}

QStringList CliArgs::Names(std::string_view option) const {
    return Value(option).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString UsageArguments(const CliCommand& command) {
    return UsageItems(command).join(QLatin1Char(' '));
}

QStringList UsageItems(const CliCommand& command) {
    QStringList items;
    for (const CliArgument& a : command.arguments)
        items << (a.optional ? QStringLiteral("[%1]").arg(QLatin1String(a.name))
                             : QString::fromLatin1(a.name));
    QList<int> groupsShown;
    for (const CliOption& o : command.options) {
        if (o.group != 0) {
            if (groupsShown.contains(o.group))
                continue;
            groupsShown << o.group;
            QStringList members;
            for (const CliOption& other : command.options) {
                if (other.group == o.group)
                    members << OptionUsage(other);
            }
            items << QStringLiteral("(%1)").arg(members.join(QStringLiteral(" | ")));
        } else {
            items << (o.required ? OptionUsage(o) : QStringLiteral("[%1]").arg(OptionUsage(o)));
        }
    }
    return items;
}
