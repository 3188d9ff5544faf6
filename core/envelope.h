#pragma once

#include <QByteArray>
#include <QString>

// The reply envelope: every payload stands between "debut|" and "|fin".
namespace Envelope {
// Body bytes as text: UTF-8, up to the first zero byte.
QString decodeReply(const QByteArray &body);
} // namespace Envelope

// The payload between the begin marker and the last end marker after it,
// lower-cased and without junk lines; empty when a marker is missing.
QString extractPayload(const QString &reply);

// Lower-cases the text and removes the lines made only of junk-line characters
// that stand between two CR LF (chunk-size lines of a chunked transfer).
QString filterPayload(const QString &text);
