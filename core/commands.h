#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct ClientState;

// One item of a request's query; the server-URL item has no value.
struct QueryItem
{
    QString key;
    QString value;
    bool hasValue = true;
};
using Query = QList<QueryItem>;

// Values of a command's fields by name. Fields not given take their common
// value: cmd the command, id_user the member number, isgroup the group,
// user_admin and pwd the supervisor's; any other missing field is sent empty,
// except the optional "cmd2" which is sent only when given.
using CommandFields = QHash<QString, QString>;

namespace Commands {
// The field order of every command the client sends.
QStringList fieldOrder(const QString &command);
// The query: the server-URL item(s) of the state then the command's fields
// in order, the missing ones from the state.
Query buildQuery(const QString &command, const CommandFields &fields, const ClientState &state);
// The server URL read as a query string (one value-less item for a plain URL).
Query serverUrlItems(const QString &serverUrl);
} // namespace Commands

// The body of the POST: "?" then the items joined with "&". UTF-8; blanks as
// %20; "&", "=", "#", "+" and "%" inside keys and values always percent-encoded,
// so a standard form decoder gets every value back unchanged.
QByteArray encodeQueryBody(const Query &query);
