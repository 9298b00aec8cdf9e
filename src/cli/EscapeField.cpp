#include "CliContext.h"

namespace {

// Other C0 and C1 control characters and DEL would let a text move the cursor or end a line on
// some terminals, so every control character is escaped, as is the escape character itself.
bool NeedsEscape(char16_t u) {
    return u < 0x20 || u == u'\\' || (u >= 0x7F && u <= 0x9F);
}

} // namespace

void AppendEscapedField(QString& out, QStringView text) {
    // Runs with nothing to escape go over whole: most fields have none.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!NeedsEscape(u))
            continue;
        out += text.sliced(plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        }
    }
    out += text.sliced(plainFrom);
}

QString EscapeField(QStringView text) {
    QString out;
    out.reserve(text.size());
    AppendEscapedField(out, text);
    return out;
}
