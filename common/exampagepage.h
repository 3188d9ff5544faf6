#pragma once

#include <QWebPage>

// The web page of every window that shows an exam page: the page's script
// alerts go through the client's message dialog instead of WebKit's own box.
class ExamPagePage : public QWebPage
{
    Q_OBJECT
public:
    explicit ExamPagePage(QObject *parent = nullptr);

protected:
    void javaScriptAlert(QWebFrame *frame, const QString &message) override;
};
