#pragma once

#include <QWebPage>

class QWebView;
class ExamPageLoad;

// The web page of every window that shows an exam page: the page's script
// alerts go through the client's message dialog instead of WebKit's own box.
class ExamPagePage : public QWebPage
{
    Q_OBJECT
public:
    explicit ExamPagePage(QObject *parent = nullptr);
    ~ExamPagePage() override;

    // Gives the view a page of this class, which then shows what the view
    // showed (the address its form set); the page is returned.
    static ExamPagePage *install(QWebView *view);
    // Lays the shown page out afresh, where it is scrolled to. A short page
    // of mixed runs (the grade sheet's heading) can still be drawn with its
    // runs over each other after its load, though it is placed right.
    static void layOutAfresh(QWebView *view);

private:
    friend class ExamPageLoad;
    // The body is kept out of the layout from the load's start until its
    // text is split (or the load ends).
    void hideBody();
    void showBody();

    ExamPageLoad *m_load;
    bool m_bodyHidden = false;

protected:
    void javaScriptAlert(QWebFrame *frame, const QString &message) override;
};
