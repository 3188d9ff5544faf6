/*
 * Builds the request a command sends, from its name to the encoded body. buildQuery() puts the
 * server URL's items first, then goes through fieldOrder() and fills each field from the caller's
 * values or from the ClientState. encodeQueryBody() then turns that list into bytes, in the same
 * order. Nothing is sent here, and the state is only read.
 */
#include "core/commands.h"

#include "core/clientstate.h"

namespace Commands {

namespace {
QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    out.reserve(int(list.size()));
    for (const char *name : list)
        out << QLatin1String(name);
    return out;
}
} // namespace

QStringList fieldOrder(const QString &command)
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("infousr"), names({"cmd", "id_user", "namegroup", "isgroup"})},
        {QStringLiteral("login4"), names({"cmd", "id_user", "isgroup"})},
        {QStringLiteral("getvorlesk"), names({"id_user", "cmd", "isgroup"})},
        {QStringLiteral("send"), names({"cmd", "cmd2", "id_user", "isgroup", "txt", "id", "titre"})},
        {QStringLiteral("infoadmin"), names({"id_user", "user_admin", "cmd", "isgroup", "pwd"})},
        {QStringLiteral("sendim"),
         names({"cmd", "isgroup", "id_user", "ostad", "fawj", "fasl", "user_admin", "pwd", "titre", "txt",
                "moda", "dateim"})},
        {QStringLiteral("listostad"), names({"cmd", "isgroup", "id_user", "user_admin", "pwd"})},
        {QStringLiteral("changetat"), names({"isgroup", "stat", "user_admin", "pwd", "id_user", "cmd"})},
        {QStringLiteral("listvorlesk"), names({"cmd", "id_user", "isgroup", "user_admin", "pwd"})},
        {QStringLiteral("vorleskuser"), names({"cmd", "id_user", "id", "isgroup", "user_admin", "pwd"})},
        {QStringLiteral("tankit"), names({"cmd", "id_user", "id", "txt", "isgroup", "user_admin", "pwd"})},
        {QStringLiteral("changeostad"),
         names({"cmd", "id_user", "id", "ostad", "isgroup", "user_admin", "pwd"})},
        {QStringLiteral("getvor"), names({"cmd", "id_user", "id"})},
    };
    // An unknown command gives an empty list, so its query would hold the server URL's items
    // alone, without even a cmd field.
    return table.value(command);
}

Query serverUrlItems(const QString &serverUrl)
{
    Query items;
    const QStringList parts = serverUrl.split(QLatin1Char('&'));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        QueryItem item;
        // Only the first "=" splits a part: "x?a=b=c&d" gives the key "x?a" with the value "b=c",
        // then "d" without a value.
        const int eq = part.indexOf(QLatin1Char('='));
        item.hasValue = eq >= 0;
        item.key = eq >= 0 ? part.left(eq) : part;
        item.value = eq >= 0 ? part.mid(eq + 1) : QString();
        items << item;
    }
    return items;
}

Query buildQuery(const QString &command, const CommandFields &fields, const ClientState &state)
{
    Query query = serverUrlItems(state.serverUrl);
    for (const QString &name : fieldOrder(command)) {
        QueryItem item;
        item.key = name;
        // A given field wins over the state, even when its value is empty. A name that no branch
        // below knows, such as titre, keeps an empty value and is still sent.
        if (fields.contains(name))
            item.value = fields.value(name);
        else if (name == QLatin1String("cmd2"))
            continue;
        else if (name == QLatin1String("cmd"))
            item.value = command;
        else if (name == QLatin1String("id_user"))
            item.value = QString::number(state.memberNumber);
        else if (name == QLatin1String("isgroup"))
            item.value = state.groupName;
        else if (name == QLatin1String("user_admin"))
            item.value = state.supervisorUser;
        else if (name == QLatin1String("pwd"))
            item.value = state.supervisorPassword;
        query << item;
    }
    return query;
}

} // namespace Commands

static void appendEncoded(QByteArray &out, const QString &text)
{
    static const QByteArray keep =
        QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$'()*,;:@/?");
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, a byte above 0x7F would be negative and index outside hex.
        // Example: é is the bytes C3 A9 in UTF-8 and becomes %C3%A9.
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x80 && keep.contains(ch)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xF]);
        }
    }
}

QByteArray encodeQueryBody(const Query &query)
{
    // Example: a value-less item x followed by login4's fields, for member 7 and group no, gives
    // "?x&cmd=login4&id_user=7&isgroup=no".
    QByteArray body("?");
    bool first = true;
    for (const QueryItem &item : query) {
        if (!first)
            body.append('&');
        first = false;
        appendEncoded(body, item.key);
        // An empty value keeps its "=", as in "titre="; only an item marked as value-less goes
        // without.
        if (item.hasValue) {
            body.append('=');
            appendEncoded(body, item.value);
        }
    }
    return body;
}
