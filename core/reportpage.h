#pragma once

#include <QString>
#include <QStringList>

// The page of the report viewer: the answered exam with the student, the
// configured institute, the title and the "not graded yet" line in its header.
struct ReportPage
{
    QString html;
    // The answers were not empty but could not be rendered.
    bool damaged = false;
};

ReportPage buildReportPage(const QStringList &fields, const QString &instituteName);
