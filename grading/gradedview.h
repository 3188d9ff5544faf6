#pragma once

#include <QString>

class QWebView;

// Puts the grading into the page, shows it in the view (empty base URL) and
// warns about a total above 20; tellUngraded adds the ungraded message.
// Returns the shown page.
QString showGrades(QWebView *web, const QString &pageHtml, const QString &gradeText, bool tellUngraded);
