#pragma once

#include <QString>

// Rebuilds an answered-exam text from a damaged one whose "<:>" separators
// were each reduced to ":", guided by the exam document it answers. Every
// position is bounds-checked; the rebuilding stops early, with what it holds,
// when the document runs out of fields.
QString repairAnswers(const QString &damaged, const QString &examDocument);
