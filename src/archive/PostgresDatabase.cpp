#include "PostgresDatabase.h"

#include <QUrl>
#include <QUrlQuery>
#include <libpq-fe.h>

namespace {

class PostgresRow : public SqlRow {
  public:
    explicit PostgresRow(const PGresult* result) : m_result(result) {}
    int64_t Int(int column) const override {
        return QByteArray(PQgetvalue(m_result, 0, column)).toLongLong();
    }
    QString Text(int column) const override {
        return QString::fromUtf8(PQgetvalue(m_result, 0, column), PQgetlength(m_result, 0, column));
    }

  private:
    const PGresult* m_result;
};

// The server's notices (an index that already exists, a conflict skipped) are no news to the
// operator.
void Quiet(void*, const char*) {}

QString OneLine(const char* text) {
    return QString::fromUtf8(text).trimmed().replace(QLatin1Char('\n'), QLatin1String("; "));
}

} // namespace

QString PostgresDatabase::Shown(const QString& uri) {
    QUrl url(uri);
    if (!url.isValid())
        return QStringLiteral("(a PostgreSQL URI that cannot be read)");
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString(QUrl::RemovePassword);
}

PostgresDatabase::PostgresDatabase(const QString& uri)
    : m_uri(uri.toUtf8()), m_location(Shown(uri)) {}

PostgresDatabase::~PostgresDatabase() {
    PQfinish(m_conn);
}

bool PostgresDatabase::FailConnection() {
    SetFailure(Failure::Gone, OneLine(PQerrorMessage(m_conn)));
    return false;
}

bool PostgresDatabase::FailResult(const PGresult* result) {
    if (PQstatus(m_conn) != CONNECTION_OK)
        return FailConnection();
    const QByteArray state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    Failure failure = Failure::Other;
    if (state == "40001" || state == "40P01")
        failure = Failure::Conflict;
    else if (state.startsWith("08") || state.startsWith("57P"))
        failure = Failure::Gone;
    else if (state == "25006" || state == "42501")
        failure = Failure::ReadOnly;
    SetFailure(failure, OneLine(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn)));
    return false;
}

bool PostgresDatabase::Connect() {
    ClearFailure();
    PQfinish(m_conn);
    // A server that does not answer must not hold an export for minutes; a timeout in the URI
    // itself still wins, as it comes later.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "quorvane", m_uri.constData(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn) {
        SetFailure(Failure::Gone, QStringLiteral("out of memory"));
        return false;
    }
    if (PQstatus(m_conn) != CONNECTION_OK)
        return FailConnection();
    PQsetNoticeProcessor(m_conn, Quiet, nullptr);
    PGresult* r = PQexec(m_conn, "SET client_encoding = 'UTF8'");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        FailResult(r);
    PQclear(r);
    return ok;
}

bool PostgresDatabase::Exec(const QString& sql, const std::vector<SqlValue>& params) {
    if (!params.empty())
        return Query(sql, params, {});
    ClearFailure();
    if (!m_conn)
        return FailConnection();
    // Without parameters several statements may go at once (a schema).
    PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        FailResult(r);
    PQclear(r);
    return ok;
}

bool PostgresDatabase::Query(const QString& sql, const std::vector<SqlValue>& params,
                             const RowCallback& row) {
    ClearFailure();
    if (!m_conn)
        return FailConnection();
    std::vector<QByteArray> texts(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        if (const auto* n = std::get_if<int64_t>(&params[i]))
            texts[i] = QByteArray::number(qlonglong(*n));
        else if (const auto* s = std::get_if<QString>(&params[i]))
            texts[i] = s->toUtf8();
        values[i] =
            std::holds_alternative<std::monostate>(params[i]) ? nullptr : texts[i].constData();
    }
    if (!PQsendQueryParams(m_conn, sql.toUtf8().constData(), int(params.size()), nullptr,
                           values.data(), nullptr, nullptr, 0))
        return FailConnection();
    // One row at a time: the first row of a long search reaches the caller at once.
    if (row)
        PQsetSingleRowMode(m_conn);
    bool ok = true;
    bool stopped = false;
    while (PGresult* r = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_SINGLE_TUPLE) {
            // The rest of a result nobody wants is read and dropped: a cancel would abort the
            // transaction it belongs to, and pages of a search are short.
            if (!stopped && !row(PostgresRow(r)))
                stopped = true;
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !stopped && ok) {
            ok = FailResult(r);
        }
        PQclear(r);
    }
    if (ok && PQstatus(m_conn) != CONNECTION_OK)
        return FailConnection();
    return ok;
}
