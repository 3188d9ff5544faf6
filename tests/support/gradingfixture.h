#pragma once

#include <QMap>
#include <QString>

class DialogScript;
class QWidget;
class TestHttpServer;

// The set-up the tests of the grading windows share: a local server, the
// settings of member 17 on his own computer talking to it (plus the test's
// own keys), the institute on two lines, and a script answering every
// modal interaction.
class GradingFixture
{
protected:
    enum class Role { Student, Supervisor };
    // A supervisor is the one TestSupport::useSupervisor signs in.
    void setUpGrading(const QMap<QString, QString> &settings, Role role = Role::Student);
    // The window closes first: WebKit deletes the hidden line edits it keeps
    // for form controls with its page, and the client's reset must not
    // dispose of them a second time.
    void tearDownGrading(QWidget *window);

    TestHttpServer *m_server = nullptr;
    DialogScript *m_script = nullptr;
};
