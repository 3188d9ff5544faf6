#pragma once

#include "common/requestguard.h"
#include <QDateTime>

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCompleter;
class QStandardItemModel;

namespace Ui {
class FrmEntre;
}

// The exam composer: the header field by field, then the questions one by
// one, each step confirmed with Enter; the exam text and its preview are
// rebuilt after every stored question and choice.
class FrmEntre : public QWidget
{
    Q_OBJECT
public:
    // The clock that tells a past exam date (the computer's; tests set their own,
    // nullptr puts the computer's back).
    static void setClock(std::function<QDateTime()> clock);
    explicit FrmEntre(QWidget *parent = nullptr);
    ~FrmEntre() override;

    void rebuildExamText();
    void resetComposer();
    void finishQuestions();
    void showPreview(const QString &examText, const QString &cohortLabel);

    // The exam text as sending builds it: from the question list, not txt1.
    QString examText() const;
    // Teacher list ("listostad") and the completer's model.
    void loadTeacherList();
    void fillTeacherModel(const QStringList &entries);
    QStandardItemModel *teacherModel() const { return m_teacherModel; }
    QCompleter *teacherCompleter() const { return m_completer; }
    // "changetat": the flag and B_stat follow the server's answer.
    void changeExamDisplay(bool withheld);

    // Test access to the state of the question entry.
    const QStringList &questions() const { return m_questions; }
    int currentQuestion() const { return m_currentQuestion; }
    int currentChoice() const { return m_currentChoice; }
    bool requestPending() const { return m_requests.any(); }

private slots:
    void on_Tmada_returnPressed();
    void on_Tdate_editingFinished();
    void on_Tmoda_returnPressed();
    void on_Tcount_returnPressed();
    void on_Tostad_returnPressed();
    void on_Tfawj_returnPressed();
    void on_Tfasl_returnPressed();
    void on_Tsoal_returnPressed();
    void on_R1_clicked(bool checked);
    void on_R2_clicked(bool checked);
    void on_R3_clicked(bool checked);
    void on_R1_returnPressed();
    void on_R2_returnPressed();
    void on_R3_returnPressed();
    void on_Tcountchoix_returnPressed();
    void on_Tchoix_returnPressed();
    void on_pushButton_5_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_6_clicked();
    void on_B_stat_clicked();
    void on_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void chooseKind(bool freeText);
    void storeRecord(const QString &record);
    void applyExamDisplayButton();
    void openTeacherPopup();
    void scrollPreviewToEnd();
    int countNumber() const;
    bool confirmPastDate(const QDateTime &start, const QString &dateText);

    std::unique_ptr<Ui::FrmEntre> m_ui;
    QStringList m_questions;
    int m_currentQuestion = 0;
    int m_currentChoice = 0;
    int m_choiceCount = 0; // choices of the question being filled, fixed when it was stored
    QStandardItemModel *m_teacherModel = nullptr; // child of the window
    QCompleter *m_completer = nullptr;
    QAction *m_completeAction = nullptr;
    bool m_scrollToEndPending = false;
    // A close asked for while a request waits is carried out at its end.
    PendingRequests m_requests;
};
