/*
 * Builds the surroundings of a grading window test and takes them down again. The server comes
 * first because its URL goes into the settings that the client then loads.
 */
#include "support/gradingfixture.h"

#include "core/clientstate.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include <QWidget>

void GradingFixture::setUpGrading(const QMap<QString, QString> &settings, Role role)
{
    m_server = new TestHttpServer;
    QMap<QString, QString> keys = {{QStringLiteral("nameBrimol"), QStringLiteral("brimol")}};
    // The test's own values replace nameBrimol, but for a student url, id_user and group are
    // inserted afterwards and win over them.
    keys.insert(settings);
    if (role == Role::Supervisor) {
        TestSupport::useSupervisor(m_server->url(), keys);
    } else {
        keys.insert(QStringLiteral("url"), m_server->url());
        keys.insert(QStringLiteral("id_user"), QStringLiteral("17"));
        keys.insert(QStringLiteral("group"), QStringLiteral("no"));
        TestSupport::writeSettings(keys);
        TestSupport::resetClient();
    }
    clientState().instituteName = QStringLiteral("institute one\ncity");
    m_script = new DialogScript;
}

void GradingFixture::tearDownGrading(QWidget *window)
{
    if (window)
        window->close();
    // Script and server outlive the reset, so a dialog or request raised while the client shuts
    // down still meets them.
    TestSupport::flushDeletes();
    TestSupport::resetClient();
    delete m_script;
    m_script = nullptr;
    delete m_server;
    m_server = nullptr;
}
