/*
 * Takes the text between a reply's markers and strips transfer junk from it: extractPayload finds
 * the bounds and hands the middle to filterPayload, which also lower-cases it, so payloads come
 * out in lower case. Nothing is kept between calls.
 */
#include "core/envelope.h"

#include "core/constants.h"

namespace Envelope {
QString decodeReply(const QByteArray &body)
{
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}
} // namespace Envelope

QString extractPayload(const QString &reply)
{
    static const QString begin = QStringLiteral("debut|");
    static const QString end = QStringLiteral("|fin");
    const int start = reply.indexOf(begin);
    if (start < 0)
        return QString();
    // The last end marker, so that a question starting with "fin" cannot cut
    // the payload short; the search still starts one after the begin marker.
    const int stop = reply.lastIndexOf(end);
    if (stop < start + 1)
        return QString();
    const int from = start + begin.size();
    // In "debut|fin" both markers share the bar: stop is 5, from is 6 and length is -1, so
    // everything after the begin marker is taken.
    const int length = stop - from;
    return filterPayload(length < 0 ? reply.mid(from) : reply.mid(from, length));
}

QString filterPayload(const QString &input)
{
    static const QString crlf = QStringLiteral("\r\n");
    static const QString doubleCrlf = QStringLiteral("\r\n\r\n");
    const QString alphabet = Vorlesk::junkLineAlphabet();

    QString text = input.toLower();
    int p = 0;
    bool flag = false;
    for (;;) {
        const int c = text.indexOf(crlf, p);
        if (c < 0)
            break;
        const int e = text.indexOf(crlf, c + 2);
        if (e < 0)
            break;
        const int lineStart = c + 2;
        if (e == lineStart) {
            if (flag)
                text.remove(doubleCrlf);
            p = c + 1;
            continue;
        }
        bool junk = true;
        for (int i = lineStart; i < e; ++i) {
            if (!alphabet.contains(text.at(i))) {
                junk = false;
                break;
            }
        }
        if (junk) {
            flag = true;
            const QString block = text.mid(c, e + 2 - c);
            // Every copy of the block goes, not only this one, and the text on both sides is
            // joined.
            text.remove(block);
        } else {
            flag = false;
        }
        // One step only, so the CR LF that closed this line can open the next; p grows on each
        // pass, which ends the loop.
        p = c + 1;
    }
    return text;
}
