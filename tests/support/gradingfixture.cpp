#include "support/gradingfixture.h"

#include "core/clientstate.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include <QWidget>

void GradingFixture::setUpGrading(const QMap<QString, QString> &settings)
{
    m_server = new TestHttpServer;
    QMap<QString, QString> keys = {{QStringLiteral("url"), m_server->url()},
                                   {QStringLiteral("nameBrimol"), QStringLiteral("brimol")},
                                   {QStringLiteral("id_user"), QStringLiteral("17")},
                                   {QStringLiteral("group"), QStringLiteral("no")}};
    keys.insert(settings);
    TestSupport::writeSettings(keys);
    TestSupport::resetClient();
    clientState().instituteName = QStringLiteral("institute one\ncity");
    m_script = new DialogScript;
}

void GradingFixture::tearDownGrading(QWidget *window)
{
    if (window)
        window->close();
    TestSupport::flushDeletes();
    TestSupport::resetClient();
    delete m_script;
    m_script = nullptr;
    delete m_server;
    m_server = nullptr;
}
