#pragma once

#include <QDateTime>
#include <QPoint>
#include <QWidget>
#include <memory>

class DraftKeeper;
class QLabel;
class QMouseEvent;
class QUrl;
class QWebView;

namespace Ui {
class FrmWeb;
}

// The full-screen window in which a student answers one exam, with its time
// box and the on-screen Arabic keyboard.
class FrmWeb : public QWidget
{
    Q_OBJECT
public:
    explicit FrmWeb(QWidget *parent = nullptr);
    ~FrmWeb() override;

    int examId = 0;
    int cohortNumber = 0;
    int classNumber = 0;
    QString title;
    int minutes = 0;
    QDateTime startTime;
    QString document;
    bool dragging = false;
    bool shiftOn = false;
    QPoint dragOffset;

    void loadExam(int examId, int minutes, const QString &title, const QDateTime &startTime,
                  const QString &document, int cohortNumber, int classNumber);
    void showTimeLeft(const QString &text, int minutes);
    // The exam page with its four header blocks filled for this student.
    static QString examPage(const QString &document, const QString &title, int cohortNumber, int classNumber);
    // Reads the answers out of the page (ExamAnswers).
    QString collectAnswers();
    QWebView *webView() const;
    // True once loadExam has put an exam into the page; a window opened for
    // an exam without a document never holds answers.
    bool isLoaded() const { return m_loaded; }
    // Keeps the answers of the loaded exam on disk; none before loadExam.
    DraftKeeper *drafts() const { return m_drafts; }
    // Said when the window system asks to close the window of a running exam.
    static QString closeRefusedText();
    // A line over the page that tells how the answers are kept when that
    // needs telling, without stopping the exam; empty text takes it away.
    void showKeepingNotice(const QString &text);
    QString keepingNotice() const;

public slots:
    void mapkey(QMouseEvent *event);

private slots:
    void on_widget_mouseMove(QMouseEvent *event);
    void on_widget_mousePress(QMouseEvent *event);
    void on_widget_mouseRelease(QMouseEvent *event);
    void on_pushButton_clicked();
    void on_web_linkClicked(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Builds the 52 keys over the keyboard picture and connects them to mapkey.
    void setupKeyboard();
    bool fitTimeBox();
    void keepPageClearOfTimeBox();
    void openKeyboard();
    void focusFirstAnswer(bool ok);
    void placeKeepingNotice();

    std::unique_ptr<Ui::FrmWeb> m_ui;
    bool m_loaded = false;
    DraftKeeper *m_drafts = nullptr;
    bool m_closeRefusalShown = false;
    QLabel *m_notice = nullptr;
};
