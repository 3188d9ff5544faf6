/*
 * Merges the grades into an exam page, loads it into the view if one is given, and returns the
 * merged HTML.
 */
#include "grading/gradedview.h"

#include "common/dialogs.h"
#include "common/pageprint.h"
#include "core/constants.h"
#include "core/gradetext.h"

QString showGrades(QWebView *web, const QString &pageHtml, const QString &gradeText, bool tellUngraded)
{
    const GradedPage graded = applyGrades(pageHtml, gradeText);
    if (web)
        PagePrint::loadPage(web, graded.html);
    // An ungraded page does not reach the limit test, so at most one message appears.
    if (!graded.graded) {
        if (tellUngraded)
            showMessage(Vorlesk::titleProgram(), GradeMessages::ungraded());
    } else if (graded.overLimit()) {
        showMessage(Vorlesk::titleProgram(), GradeMessages::overLimit());
    }
    return graded.html;
}
