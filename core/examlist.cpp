#include "core/examlist.h"

#include <algorithm>

namespace ExamList {

namespace {
const QString listMarker = QStringLiteral("<|||>");
}

QDateTime readDateTime(const QString &text)
{
    // Date and time read apart and joined as UTC: a local reading would turn
    // a wall-clock time inside a daylight-saving gap into another hour.
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return QDateTime();
    const QDate date = QDate::fromString(text.left(blank), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(blank + 1), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

Parts splitPayload(const QString &payload)
{
    Parts parts;
    const int marker = payload.indexOf(listMarker);
    if (marker < 0) {
        parts.head = payload;
        parts.markerMissing = true;
        return parts;
    }
    // The server puts one separator character before the marker; at the very
    // start there is none and the whole payload counts as head.
    parts.head = marker == 0 ? payload : payload.left(marker - 1);
    parts.listText = payload.mid(marker + listMarker.size());
    return parts;
}

Head readHead(const QString &head)
{
    Head out;
    if (head.trimmed().isEmpty())
        return out;
    const QStringList fields = head.split(QStringLiteral("<>"));
    out.blank = false;
    out.status = fields.value(0);
    out.serverNow = fields.value(3);
    return out;
}

QList<Entry> readEntries(const QString &listText)
{
    QList<Entry> entries;
    for (const QString &text : listText.split(listMarker)) {
        const QStringList f = text.split(QStringLiteral("<||>"));
        Entry e;
        e.id = f.value(0);
        e.start = f.value(1);
        e.minutes = f.value(2);
        e.title = f.value(3);
        e.fifth = f.value(4);
        e.documents = f.mid(5);
        entries << e;
    }
    return entries;
}

qint64 secondsUntilEnd(int minutes, const QDateTime &start, const QString &serverNow)
{
    const QDateTime now = readDateTime(serverNow);
    if (!now.isValid() || !start.isValid())
        return 0;
    return now.secsTo(start.addSecs(qint64(minutes) * 60));
}

QList<Entry> acceptedEntries(const QList<Entry> &entries, const QString &serverNow)
{
    QList<Entry> accepted;
    for (const Entry &e : entries) {
        if (secondsUntilEnd(e.minutes.toInt(), readDateTime(e.start), serverNow) > 0)
            accepted << e;
    }
    std::stable_sort(accepted.begin(), accepted.end(), [](const Entry &a, const Entry &b) {
        return readDateTime(a.start) < readDateTime(b.start);
    });
    return accepted;
}

} // namespace ExamList
