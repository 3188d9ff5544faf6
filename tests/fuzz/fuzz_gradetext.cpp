// Grade texts from the server: the one reader, the note editing and the
// grading put into an answered page.
#include "core/exampage.h"
#include "core/gradetext.h"
#include "fuzzinput.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList in = Fuzz::texts(data, size, 3);
    const QString &gradeText = in.at(0);
    const QString &typed = in.at(1);

    const float total = GradeText::grade(gradeText);
    GradeText::gradeTotal(gradeText);
    GradeText::totalPartIsIntegerZero(gradeText);
    const bool perQuestion = GradeText::isPerQuestion(gradeText);
    const QStringList notes = GradeText::notes(gradeText);

    if (GradeText::isAcceptableNote(typed)) {
        const QString note = GradeText::storedNote(typed);
        Fuzz::check(!note.contains(QLatin1Char(':')) && !note.contains(QLatin1Char('|')),
                    "a stored note holds no separator");
        const QString appended = GradeText::appendNote(gradeText, note);
        Fuzz::check(GradeText::isPerQuestion(appended) || GradeText::totalPart(appended) != 0.0f,
                    "an appended note gives notes per question");
        // As the grading window writes them: "0::" and notes without separators.
        const bool wellFormed = gradeText.count(QLatin1String("::")) == 1
            && !gradeText.contains(QLatin1String(":::")) && !gradeText.endsWith(QLatin1Char(':'));
        if (perQuestion && wellFormed)
            Fuzz::check(GradeText::notes(appended).size() == notes.size() + 1, "one note more");
        for (int k : {0, 1, int(notes.size()), int(notes.size()) + 1}) {
            const QString replaced = GradeText::replaceNote(gradeText, k, note);
            Fuzz::check(GradeText::notes(replaced).size() == notes.size(), "as many notes as before");
        }
        const QString t = GradeText::totalText(typed);
        Fuzz::check(t.isEmpty() || GradeText::totalPart(t) > 0.0f, "a total text holds its total");
    }
    Fuzz::check(!std::isnan(total), "a grade is a number");

    // On a rendered answered exam (third part), as grading and results show it.
    const QString page = renderAnsweredExam(in.at(2));
    const GradedPage graded = applyGrades(page.isEmpty() ? in.at(2) : page, gradeText);
    Fuzz::check(graded.graded == !gradeText.isEmpty(), "graded unless the text is empty");
    return 0;
}
